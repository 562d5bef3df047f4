// export: a .cfg into the controller's file images "config" and "tanks.tbl".
#include "Common.h"

#include "terminal/ConfigFile.h"

#include <QDir>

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
                          "оставляет их такими, какие в контроллере).\n"
                          "Выход не может совпадать с FILE.cfg или с другим выходом, а существующий выход\n"
                          "должен быть обычным файлом: иначе ничего не записывается, код завершения 2.\n");
}

} // namespace

// Checks every path first, then loads the .cfg, then writes the configuration image and last the
// tables. A wrong output path or an unreadable .cfg therefore leaves both outputs untouched.
int RunExport(const QStringList &args)
{
    CommandLine a(QStringLiteral("export"), help());
    a.addValueOption({QStringLiteral("image")});
    a.addValueOption({QStringLiteral("tables")});
    if (const auto done = a.parse(args, 1))
        return *done;
    // To the parser --image is an option like the others, so that it is required has to be checked
    // here.
    if (!a.has(QStringLiteral("image")))
        a.usage(QStringLiteral("не указан --image"));

    const QString cfg = a.operands().first();
    const QString imageFile = a.value(QStringLiteral("image"));
    const bool withTables = a.has(QStringLiteral("tables"));
    const QString tablesFile = a.value(QStringLiteral("tables"));
    // Before anything is written: no output over the input or over the other output.
    QList<QPair<QString, QString>> files{{QStringLiteral("FILE.cfg"), cfg}, {QStringLiteral("--image"), imageFile}};
    // Added when given, since without --tables the path is an empty string and names no file to
    // compare.
    if (withTables)
        files.append({QStringLiteral("--tables"), tablesFile});
    checkDistinct(a, files);
    // Both outputs are checked before the first is written; otherwise a bad --tables path would be
    // noticed with the image already replaced.
    checkOutput(a, QStringLiteral("--image"), imageFile);
    if (withTables)
        checkOutput(a, QStringLiteral("--tables"), tablesFile);

    // Fields the .cfg does not carry keep their EmptyConfig() values in the image.
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(cfg, config, tables);
    // An error here leaves the function before the tables are touched, so its message needs no
    // word about them.
    WriteFileAtomically(imageFile, ConfigToImage(config));
    if (withTables) {
        QByteArray image;
        // Tables are joined in index order with nothing between them, so the table of index N
        // starts at N * 1600 bytes: index 2 at 3200, and 16 tables make 25600.
        for (const TTankTable &table : tables)
            image += table.ToBytes();
        // The two files are written one after the other, not as one unit. When the second fails
        // the first is already in place, and the message has to say so.
        try {
            WriteFileAtomically(tablesFile, image);
        } catch (const TError &e) {
            fail(QStringLiteral("образ %1 записан, образ таблиц не записан").arg(QDir::toNativeSeparators(imageFile)), e);
        }
    }
    return ExitOk;
}

} // namespace cli
