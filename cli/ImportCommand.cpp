// import: the controller's file images into a .cfg, as a read and a save would.
#include "Common.h"

#include "config/CfgFile.h"
#include "terminal/ConfigFile.h"

#include <QDir>

#include <array>

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli import --image IN [--tables IN] -o FILE.cfg\n"
                          "\n"
                          "Обратное к export: заполняет конфигурацию из образа файла \"config\" так же,\n"
                          "как чтение из контроллера, и сохраняет её в FILE.cfg так же, как окно.\n"
                          "  --image IN     образ файла \"config\" (не пустой)\n"
                          "  --tables IN    образ файла \"tanks.tbl\": таблицы используемых резервуаров;\n"
                          "                 без него резервуары сохраняются без таблиц\n"
                          "  -o, --output FILE.cfg\n");
}

} // namespace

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

    const QByteArray image = readWhole(a.value(QStringLiteral("image")));
    if (image.isEmpty())
        throw TError(QStringLiteral("образ %1 пуст").arg(QDir::toNativeSeparators(a.value(QStringLiteral("image")))));
    const TTerminalConfig config = ConfigFromImage(image);
    TTankTables tables;
    ResetTankTables(tables);
    std::array<bool, 16> withoutTable{};
    QList<int> unsaved;
    if (a.has(QStringLiteral("tables"))) {
        // Each table as a read of its 1600 bytes at index * 1600 would fill it.
        const QByteArray all = readWhole(a.value(QStringLiteral("tables")));
        for (int i = 0; i < 16; ++i) {
            tables[size_t(i)].FillFromBytes(all.mid(qsizetype(i) * TTankTable::Bytes, TTankTable::Bytes));
            tables[size_t(i)].Loaded = true;
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            withoutTable[size_t(i)] = config.tanks[i].active != 0;
            if (withoutTable[size_t(i)])
                unsaved << i;
        }
    }
    WriteFileAtomically(a.value(QStringLiteral("output")), WriteCfg(config, tables, withoutTable));
    if (!unsaved.isEmpty())
        printErr(QStringLiteral("%1: без --tables: резервуары %2 сохранены без таблиц\n")
                     .arg(QLatin1String(Program), tankList(unsaved)));
    return ExitOk;
}

} // namespace cli
