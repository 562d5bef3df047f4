// export: a .cfg into the controller's file images "config" and "tanks.tbl".
#include "Common.h"

#include "terminal/ConfigFile.h"

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli export FILE.cfg --image OUT [--tables OUT]\n"
                          "\n"
                          "Строит образы файлов контроллера в точности такими, какими их отправляет запись:\n"
                          "  --image OUT    файл \"config\", 898 байт\n"
                          "  --tables OUT   файл \"tanks.tbl\", 25600 байт: 16 таблиц по 1600 байт;\n"
                          "                 таблицы, которых нет в FILE.cfg, нулевые\n"
                          "Отрезки чека и копии документа в .cfg нет: в образе они нулевые (write\n"
                          "оставляет их такими, какие в контроллере).\n");
}

} // namespace

int RunExport(const QStringList &args)
{
    CommandLine a(QStringLiteral("export"), help());
    a.addValueOption({QStringLiteral("image")});
    a.addValueOption({QStringLiteral("tables")});
    if (const auto done = a.parse(args, 1))
        return *done;
    if (!a.has(QStringLiteral("image")))
        a.usage(QStringLiteral("не указан --image"));

    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(a.operands().first(), config, tables);
    WriteFileAtomically(a.value(QStringLiteral("image")), ConfigToImage(config));
    if (a.has(QStringLiteral("tables"))) {
        QByteArray image;
        for (const TTankTable &table : tables)
            image += table.ToBytes();
        WriteFileAtomically(a.value(QStringLiteral("tables")), image);
    }
    return ExitOk;
}

} // namespace cli
