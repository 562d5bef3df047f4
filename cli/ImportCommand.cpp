// import: the controller's file images into a .cfg, as a read and a save would.
#include "Common.h"

#include "config/CfgFile.h"
#include "terminal/ConfigFile.h"
#include "terminal/Controller.h"
#include "terminal/StationOps.h"

#include <QDir>

#include <array>

namespace cli {

namespace {

// The byte counts 898 and 25600 are typed into this text, while the checks in RunImport use
// ConfigImage::Size and 16 * TTankTable::Bytes. A change to either constant has to be carried over
// here by hand.
QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli import --image IN [--tables IN] -o FILE.cfg\n"
                          "\n"
                          "Обратное к export: заполняет конфигурацию из образа файла \"config\" так же,\n"
                          "как чтение из контроллера, и сохраняет её в FILE.cfg так же, как окно.\n"
                          "  --image IN     образ файла \"config\", ровно 898 байт\n"
                          "  --tables IN    образ файла \"tanks.tbl\": таблицы используемых резервуаров, не\n"
                          "                 больше 25600 байт; без него резервуары сохраняются без таблиц.\n"
                          "                 Короче: недостающее сохраняется нулями, об этом строка на\n"
                          "                 стандартном потоке ошибок, код завершения 3\n"
                          "  -o, --output FILE.cfg   не может совпадать с входом; существующий должен\n"
                          "                 быть обычным файлом (иначе код завершения 2)\n");
}

} // namespace

// Arguments are checked first, then both inputs are read in full, and FILE.cfg is written last, so
// an image of the wrong size throws before WriteFileAtomically is reached. Notices about missing
// tables follow the write, because they describe what was saved.
int RunImport(const QStringList &args)
{
    CommandLine a(QStringLiteral("import"), help());
    a.addValueOption({QStringLiteral("image")});
    a.addValueOption({QStringLiteral("tables")});
    a.addValueOption({QStringLiteral("o"), QStringLiteral("output")});
    if (const auto done = a.parse(args, 0))
        return *done;
    if (!a.has(QStringLiteral("image")))
        a.usage(QStringLiteral("не указан --image"));
    if (!a.has(QStringLiteral("output")))
        a.usage(QStringLiteral("не указан -o FILE.cfg"));

    const QString imageFile = a.value(QStringLiteral("image"));
    const bool withTables = a.has(QStringLiteral("tables"));
    const QString tablesFile = a.value(QStringLiteral("tables"));
    const QString output = a.value(QStringLiteral("output"));
    // --tables joins the list only when it was given, so an absent option does not enter the
    // comparison as an empty path.
    QList<QPair<QString, QString>> files{{QStringLiteral("--image"), imageFile}};
    if (withTables)
        files.append({QStringLiteral("--tables"), tablesFile});
    files.append({QStringLiteral("-o"), output});
    checkDistinct(a, files);
    checkOutput(a, QStringLiteral("-o"), output);

    const QByteArray image = readInput(imageFile, ConfigImage::Size);
    if (image.isEmpty())
        throw TError(QStringLiteral("образ %1 пуст").arg(QDir::toNativeSeparators(imageFile)), {}, TErrorKind::Input);
    // An image over the limit is reported as "больше" plus the limit, not by its own length. With
    // the 898 bytes named in the help, 500 bytes reads "500 байт" and anything longer reads
    // "больше 898 байт".
    if (image.size() != ConfigImage::Size)
        throw TError(QStringLiteral("образ %1 не файл \"config\"").arg(QDir::toNativeSeparators(imageFile)),
                     QStringLiteral("в нём %1%2 байт, а файл \"config\" — ровно %3")
                         .arg(image.size() > ConfigImage::Size ? QStringLiteral("больше ") : QString())
                         .arg(image.size() > ConfigImage::Size ? ConfigImage::Size : image.size())
                         .arg(ConfigImage::Size), TErrorKind::Input);
    const TTerminalConfig config = ConfigFromImage(image);
    TTankTables tables;
    // Both branches below end in the same WriteCfg call, so the tables have to be in their reset
    // state even when no --tables file fills them.
    ResetTankTables(tables);
    std::array<bool, 16> withoutTable{};
    QList<int> unsaved;
    QStringList shortTables;
    if (a.has(QStringLiteral("tables"))) {
        // Each table as a read of its 1600 bytes at index * 1600 would fill it.
        constexpr int TablesSize = 16 * TTankTable::Bytes;
        const QByteArray all = readInput(tablesFile, TablesSize);
        if (all.size() > TablesSize)
            throw TError(QStringLiteral("образ %1 не файл \"tanks.tbl\"").arg(QDir::toNativeSeparators(tablesFile)),
                         QStringLiteral("в нём больше %1 байт: 16 таблиц по %2").arg(TablesSize).arg(TTankTable::Bytes),
                         TErrorKind::Input);
        // Tanks in use whose table the image does not cover whole: saved with zeros there.
        const std::array<int, 16> got = FillTablesFromFile(tables, all);
        // Only tanks the configuration uses are reported. With 1600-byte tables, a 4000-byte file
        // covers indexes 0 and 1, leaves 800 bytes for index 2 and nothing for later ones. Indexes
        // count from 0, while the messages show i + 1.
        for (int i : TablesInUse(config)) {
            if (got[size_t(i)] < TTankTable::Bytes)
                shortTables << (got[size_t(i)] == 0 ? QStringLiteral("резервуар %1: таблицы нет, сохранена нулевой").arg(i + 1)
                                                    : ShortTableText(i, got[size_t(i)]));
        }
    } else {
        // The same tanks are kept twice: as flags that tell WriteCfg which tables are absent, and
        // as a list for the notice after saving.
        unsaved = TablesInUse(config);
        for (int i : unsaved)
            withoutTable[size_t(i)] = true;
    }
    WriteFileAtomically(output, WriteCfg(config, tables, withoutTable));
    if (!unsaved.isEmpty())
        printErr(QStringLiteral("%1: без --tables: резервуары %2 сохранены без таблиц\n")
                     .arg(QLatin1String(Program), tankList(unsaved)));
    for (const QString &text : shortTables)
        warn(QStringLiteral("образ %1 короче 25600 байт: ").arg(QDir::toNativeSeparators(tablesFile))
             + oneLine(TError(text)));
    // Leaving out --tables is the caller's choice and still gives ExitOk. A table file that is too
    // short gives ExitIncomplete, although FILE.cfg has been written by then.
    return shortTables.isEmpty() ? ExitOk : ExitIncomplete;
}

} // namespace cli
