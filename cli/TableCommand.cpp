// table: one tank's calibration table between a .cfg and a CSV or text file.
#include "Common.h"

#include "config/TableText.h"
#include "terminal/ConfigFile.h"

namespace cli {

namespace {

QString help()
{
    return QStringLiteral(
        "Использование:\n"
        "  tarn-conf-cli table export FILE.cfg --tank N [-o OUT.csv]\n"
        "  tarn-conf-cli table import FILE.cfg --tank N [--extend] IN.csv\n"
        "\n"
        "export пишет градуировочную таблицу резервуара N (1-16) из FILE.cfg строками\n"
        "\"уровень;объём\" с заголовком, от 0 до hmax резервуара через 10 мм (без -o: на\n"
        "стандартный вывод).\n"
        "\n"
        "import читает таблицу из IN.csv и сохраняет её в FILE.cfg для резервуара N; файл\n"
        "заменяется только целиком записанным, как при сохранении в окне. IN.csv: CSV или\n"
        "текст, разделитель \";\", \",\" или табуляция, дробная часть через запятую или\n"
        "точку, необязательная строка заголовка, пустые строки пропускаются. Два столбца -\n"
        "точки \"уровень, мм; объём\" на любых уровнях: значения через 10 мм получаются\n"
        "линейной интерполяцией с округлением до целых. Один столбец - объёмы от уровня 0\n"
        "через 10 мм. Уровни и объёмы должны расти.\n"
        "  --tank N     резервуар, 1-16; он должен использоваться\n"
        "  --extend     продлить последний отрезок, если точки кончаются ниже hmax\n"
        "  -o, --output OUT.csv\n");
}

int tankIndex(const CommandLine &a, const TTerminalConfig &config)
{
    if (!a.has(QStringLiteral("tank")))
        a.usage(QStringLiteral("нужен --tank N"));
    const int n = a.positiveNumber(QStringLiteral("tank"));
    if (n > 16)
        a.usage(QStringLiteral("--tank: резервуары номеруются от 1 до 16"));
    if (config.tanks[n - 1].active == 0)
        throw TError(QStringLiteral("резервуар %1 не используется: файл .cfg хранит таблицы только "
                                    "используемых резервуаров").arg(n), {}, TErrorKind::Input);
    return n - 1;
}

int runExport(const QStringList &args)
{
    CommandLine a(QStringLiteral("table export"), help());
    a.addValueOption({QStringLiteral("tank")});
    a.addValueOption({QStringLiteral("o"), QStringLiteral("output")});
    if (const auto done = a.parse(args, 1))
        return *done;
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    const QString cfg = a.operands().first();
    loadCfg(cfg, config, tables);
    const int i = tankIndex(a, config);
    if (!tables[size_t(i)].Loaded)
        throw TError(QStringLiteral("в файле %1 нет таблицы резервуара %2").arg(cfg).arg(i + 1), {}, TErrorKind::Input);
    const int16_t hmax = config.tanks[i].hmax;
    const QByteArray text = WriteTableText(TableRows(tables[size_t(i)], hmax));
    if (a.has(QStringLiteral("output")))
        WriteFileAtomically(a.value(QStringLiteral("output")), text);
    else if (!printOut(text))
        throw TError(QStringLiteral("не удалось вывести таблицу на стандартный вывод"), {}, TErrorKind::File);
    return ExitOk;
}

int runImport(const QStringList &args)
{
    CommandLine a(QStringLiteral("table import"), help());
    a.addValueOption({QStringLiteral("tank")});
    a.addFlag(QStringLiteral("extend"));
    if (const auto done = a.parse(args, 2))
        return *done;
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    const QString cfg = a.operands().at(0);
    const QString in = a.operands().at(1);
    loadCfg(cfg, config, tables);
    const int i = tankIndex(a, config);
    const int16_t hmax = config.tanks[i].hmax;
    QVector<int32_t> rows;
    try {
        rows = PointsToTable(ReadTableText(ReadTableFile(in)), hmax, a.has(QStringLiteral("extend")));
    } catch (const TError &e) {
        throw TError(QStringLiteral("%1: %2").arg(in, e.Message()), e.Reason(), e.Kind());
    }
    TTankTable &table = tables[size_t(i)];
    table.Number = i + 1;
    table.HMax = hmax;
    StoreTableRows(table, rows);
    (void)SaveToFile(nullptr, config, tables, cfg);
    return ExitOk;
}

} // namespace

int RunTable(const QStringList &args)
{
    const QString sub = args.value(1);
    if (sub == QLatin1String("export"))
        return runExport(args.mid(1));
    if (sub == QLatin1String("import"))
        return runImport(args.mid(1));
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h")) {
        (void)printOut(help().toUtf8());
        return ExitOk;
    }
    throw UsageError{QStringLiteral("table: нужна подкоманда export или import")};
}

} // namespace cli
