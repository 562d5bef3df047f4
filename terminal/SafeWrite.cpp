#include "SafeWrite.h"

#include "Backup.h"
#include "Controller.h"
#include "TerminalCommand.h"
#include "config/Error.h"

#include <QDateTime>

namespace {

const QString ConfigFile = QStringLiteral("config");
const QString TablesFile = QStringLiteral("tanks.tbl");
constexpr int Chunk = 32;

// Offsets (from the file's start) of the 32-byte pieces of `wanted` that
// `held` does not hold byte for byte; a piece past the end of held differs.
QList<int> differingChunks(const QByteArray &held, const QByteArray &wanted)
{
    QList<int> out;
    for (int at = 0; at < wanted.size(); at += Chunk)
        if (held.mid(at, Chunk) != wanted.mid(at, Chunk))
            out << at;
    return out;
}

QList<int> allChunks(int size)
{
    QList<int> out;
    for (int at = 0; at < size; at += Chunk)
        out << at;
    return out;
}

void report(const TStepProgress &progress, const QString &step, int done, int total)
{
    if (progress)
        progress(step, done, total);
}

// Sends the listed pieces of bytes to file at base + offset, runs of
// neighbouring pieces as one transfer. A failure once a piece has left says
// that the controller's file may be partly written.
int sendChunks(TTerminal &terminal, const QString &file, int base, const QByteArray &bytes, const QList<int> &chunks,
               const QString &what, const TStepProgress &progress, const QString &step)
{
    const int total = int(chunks.size());
    int done = 0;
    bool sent = false;
    try {
        for (qsizetype i = 0; i < chunks.size();) {
            qsizetype j = i;
            while (j + 1 < chunks.size() && chunks[j + 1] == chunks[j] + Chunk)
                ++j;
            const int from = chunks[i];
            const int length = chunks[j] + Chunk - from;
            const int before = done;
            sent = true;
            terminal.WriteRemoteFile(file, base + from, bytes.mid(from, length), [&](int d, int) {
                done = before + d;
                report(progress, step, done, total);
            });
            i = j + 1;
        }
    } catch (const TError &e) {
        if (!sent)
            throw;
        throw TError(e.Message(), (e.Reason().isEmpty() ? QString() : e.Reason() + QLatin1Char('\n'))
                                      + QStringLiteral("Контроллер может содержать частично записанный %1: "
                                                       "повторите запись.").arg(what));
    }
    return total;
}

void reload(TTerminal &terminal)
{
    TTerminalCommand command(&terminal);
    try {
        command.Run(QStringLiteral("reload"));
    } catch (const TError &e) {
        throw TError(e.Message(), (e.Reason().isEmpty() ? QString() : e.Reason() + QLatin1Char('\n'))
                                      + QStringLiteral("Конфигурация записана, но контроллер не подтвердил, "
                                                       "что принял её в работу (\"reload\")."));
    }
}

QByteArray readBack(TTerminal &terminal, const QString &file, int offset, int count, const TStepProgress &progress,
                    const QString &step)
{
    report(progress, step, 0, 1);
    QByteArray bytes;
    terminal.ReadRemoteFile(file, offset, count, bytes);
    report(progress, step, 1, 1);
    return bytes;
}

bool holds(const QByteArray &back, const QByteArray &wanted)
{
    return back.size() >= wanted.size() && back.left(wanted.size()) == wanted;
}

TTankTable tableFrom(const QByteArray &bytes, int index)
{
    TTankTable t;
    t.Number = index + 1;
    t.Loaded = true;
    t.FillFromBytes(bytes);
    return t;
}

// The table's levels that differ, as the difference list names them.
QStringList differingLevels(int index, const QByteArray &expected, const QByteArray &actual)
{
    TTankTables a, b;
    ResetTankTables(a);
    ResetTankTables(b);
    a[size_t(index)] = tableFrom(expected, index);
    b[size_t(index)] = tableFrom(actual, index);
    const TTerminalConfig c = EmptyConfig();
    QStringList out;
    for (const TDifference &d : CompareConfigs(c, a, c, b))
        out << QStringLiteral("%1, %2, %3").arg(d.Page, d.Row, d.Column);
    if (out.isEmpty()) // shorter than the table, equal as far as it goes
        out << QStringLiteral("%1, %2, Град. табл. (ответ короче таблицы)")
                   .arg(PageCaption(TPage::Tanks), RowCaption(TPage::Tanks, index));
    return out;
}

} // namespace

void ReadConfig(TTerminal &terminal, TTerminalConfig &config, TControllerState &state)
{
    QByteArray image;
    terminal.ReadRemoteFile(ConfigFile, 0, 0, image);
    if (image.isEmpty())
        throw TError(QStringLiteral("Контроллер не передал файл \"config\""),
                     QStringLiteral("Ответ на \"rdfile config 0 0\" пуст"));
    config = ConfigFromImage(image);
    state.Image = image;
}

bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, TControllerState &state, QString *failure)
{
    if (!ReadTankTable(terminal, tables, index, failure))
        return false;
    state.Tables.at(size_t(index)) = tables.at(size_t(index)).ToBytes();
    return true;
}

bool TWritePlan::NothingDiffers() const
{
    return ConfigChunks.isEmpty() && Differences.isEmpty();
}

QStringList DifferingFields(const QByteArray &expected, const QByteArray &actual)
{
    QStringList out;
    const qsizetype size = std::max(expected.size(), actual.size());
    for (qsizetype i = 0; i < size; ++i) {
        if (i < expected.size() && i < actual.size() && expected[i] == actual[i])
            continue;
        const TFieldRef ref = FieldAtImageOffset(int(i));
        const QString name = ref.Field.isEmpty() ? QStringLiteral("резерв (байт %1)").arg(i) : DescribeRef(ref);
        if (!out.contains(name))
            out << name;
    }
    return out;
}

TWritePlan PlanWrite(TTerminal &terminal, TControllerState &state, const TTerminalConfig &config,
                     const TTankTables &tables, const TSafeWriteOptions &options, const TStepProgress &progress)
{
    TWritePlan plan;
    plan.Config = config;
    plan.Tables = tables;
    if (state.Image.isEmpty()) {
        const QString step = QStringLiteral("Чтение конфигурации");
        report(progress, step, 0, 1);
        TTerminalConfig read;
        ReadConfig(terminal, read, state);
        report(progress, step, 1, 1);
    }
    plan.BeforeImage = state.Image;
    plan.Before = ConfigFromImage(state.Image);
    plan.ConfigChunks = differingChunks(state.Image, ConfigToImage(config));

    ResetTankTables(plan.BeforeTables);
    TTankTables after = tables;
    for (int i = 0; i < int(tables.size()); ++i) {
        const bool write = tables[size_t(i)].Modified;
        after[size_t(i)].Loaded = write;
        if (write) {
            plan.TablesToWrite << i;
            if (state.Tables[size_t(i)].isEmpty()) {
                const QString step = QStringLiteral("Чтение резервуара %1").arg(i + 1);
                report(progress, step, 0, 1);
                QByteArray bytes;
                terminal.ReadRemoteFile(TablesFile, i * TTankTable::Bytes, TTankTable::Bytes, bytes);
                state.Tables[size_t(i)] = bytes;
                report(progress, step, 1, 1);
            }
        }
        if (!state.Tables[size_t(i)].isEmpty()) {
            plan.BeforeTables[size_t(i)] = tableFrom(state.Tables[size_t(i)], i);
            plan.BeforeTables[size_t(i)].HMax = plan.Before.tanks[i].hmax;
        }
    }
    plan.Differences = CompareConfigs(plan.Before, plan.BeforeTables, config, after);
    if (options.Backup && !plan.NothingDiffers()) {
        const QString folder = options.BackupFolder.isEmpty() ? Backup::DefaultFolder() : options.BackupFolder;
        plan.BackupFile = Backup::FileName(folder, plan.Before, QDateTime::currentDateTime());
    }
    return plan;
}

TWriteResult ExecuteWrite(TTerminal &terminal, const TWritePlan &plan, TTankTables &tables, TControllerState &state,
                          const TSafeWriteOptions &options, const TStepProgress &progress)
{
    TWriteResult result;
    if (options.Backup && !plan.BackupFile.isEmpty()) {
        report(progress, QStringLiteral("Резервная копия"), 0, 1);
        std::array<bool, 16> hasTable{};
        for (size_t i = 0; i < hasTable.size(); ++i)
            hasTable[i] = plan.BeforeTables[i].Loaded;
        Backup::Save(plan.BackupFile, plan.Before, plan.BeforeTables, hasTable);
        result.BackupFile = plan.BackupFile;
        report(progress, QStringLiteral("Резервная копия"), 1, 1);
    }

    // The configuration image.
    const QByteArray image = ConfigToImage(plan.Config);
    const QString configWhat = QStringLiteral("файл \"config\"");
    const QString writeStep = QStringLiteral("Запись конфигурации");
    const QString checkStep = QStringLiteral("Проверка конфигурации");
    if (!plan.ConfigChunks.isEmpty()) {
        state.Image.clear(); // not known until read back
        result.Commands += sendChunks(terminal, ConfigFile, 0, image, plan.ConfigChunks, configWhat, progress, writeStep);
        reload(terminal);
        if (!options.Verify)
            state.Image = image;
    }
    // Only what was written is read back: the rest is as the state says.
    if (options.Verify && !plan.ConfigChunks.isEmpty()) {
        QByteArray back = readBack(terminal, ConfigFile, 0, 0, progress, checkStep);
        if (!holds(back, image)) {
            state.Image.clear();
            result.Rewritten = true;
            result.Commands += sendChunks(terminal, ConfigFile, 0, image, allChunks(int(image.size())), configWhat,
                                          progress, writeStep);
            reload(terminal);
            back = readBack(terminal, ConfigFile, 0, 0, progress, checkStep);
            if (!holds(back, image))
                throw TError(QStringLiteral("Контроллер хранит не то, что записано в файл \"config\": "
                                            "запись проверена дважды"),
                             QStringLiteral("Не совпадают: %1")
                                 .arg(DifferingFields(image, back.left(image.size())).join(QStringLiteral("; "))));
        }
        state.Image = back;
    }

    // The tables.
    for (int i : plan.TablesToWrite) {
        const QByteArray bytes = plan.Tables[size_t(i)].ToBytes();
        const QString what = QStringLiteral("файл \"tanks.tbl\" (резервуар %1)").arg(i + 1);
        const QString tableWrite = QStringLiteral("Запись резервуара %1").arg(i + 1);
        const QString tableCheck = QStringLiteral("Проверка резервуара %1").arg(i + 1);
        const int base = i * TTankTable::Bytes;
        const QList<int> chunks = differingChunks(state.Tables[size_t(i)], bytes);
        if (!chunks.isEmpty()) {
            state.Tables[size_t(i)].clear();
            result.Commands += sendChunks(terminal, TablesFile, base, bytes, chunks, what, progress, tableWrite);
            if (!options.Verify)
                state.Tables[size_t(i)] = bytes;
        }
        if (options.Verify && !chunks.isEmpty()) {
            QByteArray back = readBack(terminal, TablesFile, base, TTankTable::Bytes, progress, tableCheck);
            if (!holds(back, bytes)) {
                state.Tables[size_t(i)].clear();
                result.Rewritten = true;
                result.Commands += sendChunks(terminal, TablesFile, base, bytes, allChunks(TTankTable::Bytes), what,
                                              progress, tableWrite);
                back = readBack(terminal, TablesFile, base, TTankTable::Bytes, progress, tableCheck);
                if (!holds(back, bytes))
                    throw TError(QStringLiteral("Контроллер хранит не ту таблицу резервуара %1, что записана: "
                                                "запись проверена дважды").arg(i + 1),
                                 QStringLiteral("Не совпадают: %1")
                                     .arg(differingLevels(i, bytes, back.left(bytes.size())).join(QStringLiteral("; "))));
            }
            state.Tables[size_t(i)] = back.left(bytes.size());
        }
        tables[size_t(i)].Modified = false;
    }

    if (result.Commands == 0)
        result.Message = QStringLiteral("Различий нет: в контроллер ничего не записано");
    else if (options.Verify)
        result.Message = QStringLiteral("Конфигурация записана и проверена");
    else
        result.Message = QStringLiteral("Конфигурация записана без проверки");
    return result;
}
