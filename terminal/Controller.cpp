/*
 * Reads the configuration and the calibration tables from the controller's files, and puts into
 * words what arrived short or what an interrupted write left behind. ReadConfigImage takes
 * "config" whole, ReadTankTable one table's slice of "tanks.tbl". A short reply is not an error:
 * the reads give back the number of bytes received, from which ShortConfigText,
 * ConfigOverShortText and ShortTableText tell the user what is taken as zero. Failures of the
 * terminal are wrapped by OperationFailed with the sentence for the operation.
 */
#include "Controller.h"

#include "config/Error.h"
#include "config/FieldNames.h"

#include <algorithm>

namespace {

const QString ConfigFile = QStringLiteral("config");
const QString TablesFile = QStringLiteral("tanks.tbl");

// "резервуара 3" / "резервуаров 1, 2" after the right form of "таблица".
QString tablesPhrase(const QList<int> &tanks, const QString &one, const QString &many)
{
    QStringList numbers;
    for (int i : tanks)
        numbers << QString::number(i + 1);
    // Lists hold indices from 0 while the text counts tanks from 1. Callers check for an empty
    // list first, as it would leave a phrase without numbers.
    return (tanks.size() == 1 ? one : many).arg(numbers.join(QStringLiteral(", ")));
}

// The bytes of a page's record: up to the end of its last field.
int recordSize(TPage page)
{
    int size = 0;
    for (const TFieldInfo &field : PageFields(page)) {
        // The furthest end counts, not the last entry, so the order of the field list does not
        // matter: a field at offset 8 of width 4 gives at least 12. Entries with a negative offset
        // are left out.
        if (field.Offset >= 0)
            size = std::max(size, field.Offset + field.Width);
    }
    return size;
}

} // namespace

QString TWriteState::Holds() const
{
    const bool tablesTouched = !TablesWritten.isEmpty() || TableStopped >= 0;
    // When a configuration was due but never sent, the tables are not mentioned at all, so this
    // answer relies on tables being written after the configuration.
    if (!ConfigSent && (ConfigToWrite || !tablesTouched))
        return QStringLiteral("Конфигурация контроллера не изменена.");
    if (ConfigToWrite && !ConfigWritten) {
        // "Partly written" is stated as a fact only when some of it was done and some was still
        // unsent. With nothing confirmed the first bytes may or may not have arrived, and with all
        // of it sent the file may be whole, so both get "may".
        return ConfigDone > 0 && !ConfigAllSent
            ? QStringLiteral("Контроллер содержит частично записанный файл \"config\": повторите запись.")
            : QStringLiteral("Контроллер может содержать частично записанный файл \"config\": повторите запись.");
    }
    // From here the configuration was either not due or written whole. Example: accepted, tank 1
    // written, stopped with progress in tank 3, tank 4 pending gives four parts joined by "; ":
    // accepted, table 1 written, table 3 partly written, table 4 unchanged; then the advice to
    // repeat the write.
    QStringList parts;
    if (!ConfigToWrite)
        parts << QStringLiteral("Конфигурация контроллера не изменена");
    else if (Reloaded)
        parts << QStringLiteral("Конфигурация записана и принята в работу");
    else if (!ReloadSent) // the write stopped before it
        parts << QStringLiteral("Конфигурация записана, но \"reload\" не отправлен: контроллер не принял её в работу");
    else // the reply to "reload" may be what was lost
        parts << QStringLiteral("Конфигурация записана, но контроллер не подтвердил, что принял её в работу "
                                "(\"reload\")");
    if (!TablesWritten.isEmpty())
        parts << tablesPhrase(TablesWritten, QStringLiteral("записана таблица резервуара %1"),
                              QStringLiteral("записаны таблицы резервуаров %1"));
    if (TableStopped >= 0) {
        parts << (TableStoppedDone ? QStringLiteral("таблица резервуара %1 в файле \"tanks.tbl\" записана частично")
                                   : QStringLiteral("таблица резервуара %1 в файле \"tanks.tbl\" может быть "
                                                    "записана частично"))
                     .arg(TableStopped + 1);
    }
    if (!TablesPending.isEmpty())
        parts << tablesPhrase(TablesPending, QStringLiteral("таблица резервуара %1 не записана, в контроллере прежняя"),
                              QStringLiteral("таблицы резервуаров %1 не записаны, в контроллере прежние"));
    // Only a state with nothing left to do ends in a plain full stop; the others end in advice.
    const bool complete = (Reloaded || !ConfigToWrite) && TableStopped < 0 && TablesPending.isEmpty();
    if (complete)
        return parts.join(QStringLiteral("; ")) + QStringLiteral(".");
    // A missing "reload" takes precedence over unfinished tables when the advice is chosen, and
    // ReloadAdvice, when set, replaces the usual wording.
    if (ConfigToWrite && !Reloaded) {
        const QString advice = ReloadAdvice.isEmpty()
            ? QStringLiteral("повторите запись: она отправит \"reload\", даже если различий нет")
            : ReloadAdvice;
        return parts.join(QStringLiteral("; ")) + QStringLiteral(": ") + advice + QStringLiteral(".");
    }
    return parts.join(QStringLiteral("; ")) + QStringLiteral(": повторите запись.");
}

QString ReadConfigFailure()
{
    return QStringLiteral("Не удалось прочитать конфигурацию из контроллера");
}

QString ReadTableFailure(int index)
{
    return QStringLiteral("Не удалось прочитать градуировочную таблицу резервуара %1 из контроллера").arg(index + 1);
}

QString WriteConfigFailure()
{
    return QStringLiteral("Не удалось записать конфигурацию в контроллер");
}

QString WriteTableFailure(int index)
{
    return QStringLiteral("Не удалось записать градуировочную таблицу резервуара %1 в контроллер").arg(index + 1);
}

QString VerifyConfigFailure()
{
    return QStringLiteral("Не удалось проверить конфигурацию, записанную в контроллер");
}

QString VerifyTableFailure(int index)
{
    return QStringLiteral("Не удалось проверить градуировочную таблицу резервуара %1, записанную в контроллер")
        .arg(index + 1);
}

int ReadConfigImage(TTerminal &terminal, TTerminalConfig &config, QByteArray *raw)
{
    QByteArray image;
    try {
        // Offset 0 and length 0 ask for the whole file. The bytes go to a local image, so a failed
        // read leaves config and raw as they were.
        terminal.ReadCheckedFile(ConfigFile, 0, 0, image, terminal.LinkSettings().VerifyReads);
    } catch (const TError &e) {
        throw OperationFailed(ReadConfigFailure(), e);
    }
    if (raw)
        *raw = image;
    // An empty reply leaves config unchanged and is no error here; ReadConfig is the variant that
    // raises for it.
    if (image.isEmpty())
        return 0;
    config = ConfigFromImage(image);
    // Capped at the image size, so a longer file counts as complete; raw still gets all its bytes.
    return int(std::min<qsizetype>(image.size(), ConfigImage::Size));
}

int ReadConfig(TTerminal &terminal, TTerminalConfig &config)
{
    const int bytes = ReadConfigImage(terminal, config);
    if (bytes == 0)
        throw NoConfigError();
    return bytes;
}

TError WithStatement(const TError &e, const QString &statement)
{
    // The statement becomes the last line of the reason; with no reason it stands alone, without
    // an empty line before it.
    return TError(e.Message(), (e.Reason().isEmpty() ? QString() : e.Reason() + QLatin1Char('\n')) + statement,
                  e.Kind(), e.Details());
}

TError NoConfigError()
{
    return TError(QStringLiteral("Контроллер не передал файл \"config\""),
                  QStringLiteral("Ответ на \"rdfile config 0 0\" пуст\n"
                                 "В контроллере нет конфигурации: откройте файл .cfg (например, резервную копию) "
                                 "и запишите его в контроллер."));
}

QString ShortConfigText(int bytes)
{
    if (bytes >= ConfigImage::Size)
        return {};
    QStringList missing;
    for (int p = 0; p < PageCount; ++p) {
        const TPage page = TPage(p);
        // PageRows is 0 for a page that is a single record; it still needs one pass.
        const int rows = std::max(1, PageRows(page));
        const int size = recordSize(page);
        int firstShort = -1;
        bool partly = false;
        for (int row = 0; row < rows; ++row) {
            const int start = RecordImageOffset(page, row);
            // For a record of 20 bytes at 100, 120 bytes received make it whole, 110 make it
            // partly received and 100 leave it out entirely.
            if (start + size <= bytes)
                continue;
            firstShort = row;
            partly = start < bytes;
            // The first short row is enough: later rows lie further on in the image, so the range
            // named below runs to the last row.
            break;
        }
        if (firstShort < 0)
            continue;
        QString text = PageCaption(page);
        // A page missing from its first byte is named by its caption alone; rows are given only
        // when some part of the page arrived.
        if (PageRows(page) > 0 && (firstShort > 0 || partly))
            text += QStringLiteral(" (строки %1–%2)").arg(RowCaption(page, firstShort), RowCaption(page, rows - 1));
        else if (PageRows(page) == 0 && partly)
            text += QStringLiteral(" (частично)");
        missing << text;
    }
    return QStringLiteral("Контроллер передал %1 байт файла \"config\" из %2; не переданы и считаются нулями: %3.")
        .arg(bytes)
        .arg(ConfigImage::Size)
        .arg(missing.join(QStringLiteral(", ")));
}

QString ConfigOverShortText(int received, const TTerminalConfig &config)
{
    if (received >= ConfigImage::Size)
        return {};
    QString text = received == 0 ? QStringLiteral("В контроллере нет файла \"config\": он будет записан целиком.")
                                 : ShortConfigText(received);
    // A .cfg does not carry these: at 0 where the controller sent nothing, they take their default.
    const QByteArray image = ConfigToImage(config);
    QStringList defaulted;
    for (const char *name : {"cut_type", "copy_doc"}) {
        const QString key = QLatin1String(name);
        // Both names must be keys in the Printer page's field table, since the result is used
        // directly.
        const TFieldInfo *field = FindField(TPage::Printer, key);
        const int at = RecordImageOffset(TPage::Printer) + field->Offset;
        // Named only if its last byte did not arrive and the value about to be written is all
        // zeros. A one-byte field at 500 is missing with 500 bytes received and present with 501.
        if (at + field->Width > received && image.mid(at, field->Width).count('\0') == field->Width)
            defaulted << QStringLiteral("«%1»").arg(FieldCaption(TPage::Printer, key));
    }
    if (defaulted.size() == 1)
        text += QStringLiteral("\nПоле принтера %1, которого нет в файле, записывается по умолчанию (0).")
                    .arg(defaulted.first());
    else if (!defaulted.isEmpty())
        text += QStringLiteral("\nПоля принтера %1, которых нет в файле, записываются по умолчанию (0).")
                    .arg(defaulted.join(QStringLiteral(" и ")));
    return text;
}

QString ShortTableText(int index, int bytes)
{
    if (bytes >= TTankTable::Bytes)
        return {};
    // Each volume takes 4 bytes and stands for a step of 10 in level. With 402 bytes, 402 / 4
    // gives 100 whole volumes, so zeros start at level 1000; the division comes first to drop the
    // incomplete volume.
    return QStringLiteral("Резервуар %1: контроллер передал %2 байт градуировочной таблицы из %3; объёмы от уровня %4 "
                          "считаются нулями.")
        .arg(index + 1)
        .arg(bytes)
        .arg(TTankTable::Bytes)
        .arg(bytes / 4 * 10);
}

bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, QString *failure, int *received)
{
    // Only a placeholder to be filled by the other overload; on success it is dropped and failure
    // keeps what it held.
    TError error{QString()};
    const bool read = ReadTankTable(terminal, tables, index, error, received);
    if (!read && failure)
        *failure = error.FullText();
    return read;
}

bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, TError &failure, int *received)
{
    TTankTable &table = tables.at(size_t(index));
    try {
        QByteArray data;
        // Tables lie one after another in the file at a fixed size, so index 2 starts at twice
        // TTankTable::Bytes.
        terminal.ReadCheckedFile(TablesFile, index * TTankTable::Bytes, TTankTable::Bytes, data,
                                 terminal.LinkSettings().VerifyReads);
        table.FillFromBytes(data);
        table.Loaded = true;
        // A short reply still counts as a successful read; this number is how the caller learns of
        // it.
        if (received)
            *received = int(std::min<qsizetype>(data.size(), TTankTable::Bytes));
        return true;
    } catch (const TError &e) {
        std::fill(std::begin(table.Volumes), std::end(table.Volumes), 0);
        // Handed back instead of raised, so the caller decides whether to go on with other tanks.
        failure = OperationFailed(ReadTableFailure(index), e);
        return false;
    }
}
