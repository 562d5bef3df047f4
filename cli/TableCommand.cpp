// table: one tank's calibration table between a .cfg and a CSV or text file.
#include "Common.h"

#include "config/DeliveryFit.h"
#include "config/InputFile.h"
#include "config/TableText.h"
#include "config/TankShape.h"
#include "terminal/ConfigFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace cli {

namespace {

// One text serves all four subcommands: each hands it to its CommandLine, and RunTable prints it
// when no subcommand is given. Limits named here are enforced elsewhere, the 16 tanks in tankIndex
// for one, so the two change together.
QString help()
{
    return QStringLiteral(
        "Использование:\n"
        "  tarn-conf-cli table export FILE.cfg --tank N [-o OUT.csv]\n"
        "  tarn-conf-cli table import FILE.cfg --tank N [--extend] IN.csv\n"
        "  tarn-conf-cli table generate FILE.cfg --tank N --shape horizontal --diameter D --length L\n"
        "        [--ends flat|ellipsoidal|hemispherical|torispherical] [--head-depth A]\n"
        "        [--crown R] [--knuckle R] [--slope S | --end-heights H1,H2] [--gauge-offset G]\n"
        "        [--unit l|dl|ml] [--csv OUT.csv]\n"
        "  tarn-conf-cli table generate FILE.cfg --tank N --shape vertical --diameter D [--height H] ...\n"
        "  tarn-conf-cli table generate FILE.cfg --tank N --shape rectangular --length L --width W\n"
        "        [--height H] ...\n"
        "  tarn-conf-cli table fit FILE.cfg --tank N --deliveries D.csv --shape ... [параметры формы,\n"
        "        как у generate] [--zero Z] [--free tilt,zero,diameter,length] [--unit l|dl|ml]\n"
        "        [--apply] [--csv OUT.csv] [--json]\n"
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
        "generate рассчитывает таблицу по форме и внутренним размерам резервуара (мм) через\n"
        "10 мм от 0 до hmax резервуара N в FILE.cfg и сохраняет её в FILE.cfg, как import;\n"
        "с --csv пишет её в OUT.csv и не меняет FILE.cfg. Объёмы округляются до целых\n"
        "(половина - от нуля). Если резервуар заполняется ниже hmax, таблица обрезается на\n"
        "уровне, где он полон (строки выше - нули), и об этом выводится замечание.\n"
        "  --shape       horizontal (горизонтальный цилиндр), vertical (вертикальный\n"
        "                цилиндр с плоским дном), rectangular (прямоугольный)\n"
        "  --diameter D  внутренний диаметр\n"
        "  --length L    длина цилиндрической части (без днищ); длина прямоугольного\n"
        "  --width W     ширина прямоугольного\n"
        "  --height H    высота вертикального или прямоугольного (без неё - выше hmax)\n"
        "  --ends        днища горизонтального: flat (плоские, по умолчанию),\n"
        "                ellipsoidal (эллиптические, глубина D/4 или --head-depth),\n"
        "                hemispherical (полусферические), torispherical (торосферические:\n"
        "                сфера радиуса --crown, по умолчанию D, и отбортовка радиуса\n"
        "                --knuckle, по умолчанию 0,06 D)\n"
        "  --slope S     наклон вдоль оси, мм на метр (до 100); плюс - второй конец выше\n"
        "  --end-heights H1,H2  или высоты дна в начале и в конце цилиндрической части\n"
        "  --gauge-offset G  датчик уровня в G мм от середины, плюс - ко второму концу\n"
        "  --unit        единица объёма: l (литры, по умолчанию), dl, ml\n"
        "  --csv OUT.csv записать таблицу в файл \"уровень;объём\" вместо FILE.cfg\n"
        "\n"
        "fit уточняет форму резервуара N по заправкам: по каждой заправке известны уровни\n"
        "до и после (мм, по датчику) и объём по счётчику бензовоза. Подбираются параметры\n"
        "--free (по умолчанию tilt,zero для горизонтального, diameter для вертикального,\n"
        "length для прямоугольного) методом взвешенных наименьших квадратов; параметры\n"
        "формы задают номинальный резервуар и начальные значения. Выводятся параметры с\n"
        "погрешностью, невязка каждой заправки (л и %), сомнительные заправки (в подборе\n"
        "не участвуют) и наибольшее расхождение новой таблицы с текущей. Параметр, который\n"
        "заправки не определяют (например, наклон, если все заправки в средней трети\n"
        "высоты), остаётся начальным, и об этом говорится. Таблица - по показаниям датчика,\n"
        "как её использует контроллер; она записывается в FILE.cfg только с --apply, в\n"
        "файл - с --csv.\n"
        "  --deliveries D.csv  заправки, по одной в строке: уровень до, уровень после,\n"
        "                объём (л или по столбцу единицы: л, дл, мл, м3), необязательно\n"
        "                температура (°C) и дата; заголовок, разделители и дробная часть -\n"
        "                как у import\n"
        "  --free        подбираемые параметры через запятую: tilt (наклон, мм/м), zero\n"
        "                (высота нуля датчика над дном под датчиком, мм: датчик\n"
        "                показывает глубину минус её), diameter, length\n"
        "  --zero Z      начальная высота нуля датчика, мм (по умолчанию 0)\n"
        "  --apply       записать уточнённую таблицу в FILE.cfg\n"
        "  --json        вывести один объект JSON: params (value и sigma каждого\n"
        "                параметра), residuals (невязки заправок, л), outliers (строки\n"
        "                сомнительных заправок), undetermined (неопределённые параметры)\n"
        "\n"
        "  --tank N     резервуар, 1-16; он должен использоваться\n"
        "  --extend     продлить последний отрезок, если точки кончаются ниже hmax\n"
        "  -o, --output OUT.csv\n");
}

// Turns --tank into an index from 0 to 15: --tank 3 gives 2. The configuration must be loaded
// first, because an unused tank is refused, so the subcommands call this after loadCfg. The result
// then indexes both config.tanks and tables. usage() must not return, as n is used right after the
// range test.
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
    // A tank in use may still have no table in the file; that is reported as an error, not
    // exported as an empty file.
    if (!tables[size_t(i)].Loaded)
        throw TError(QStringLiteral("в файле %1 нет таблицы резервуара %2").arg(cfg).arg(i + 1), {}, TErrorKind::Input);
    // The height comes from the tank's record in the configuration, not from the HMax kept in the
    // table itself, and it sets how far the exported rows go.
    const int16_t hmax = config.tanks[i].hmax;
    const QByteArray text = WriteTableText(TableRows(tables[size_t(i)], hmax));
    if (a.has(QStringLiteral("output")))
        WriteFileAtomically(a.value(QStringLiteral("output")), text);
    else if (!printOut(text))
        throw TError(QStringLiteral("не удалось вывести таблицу на стандартный вывод"), {}, TErrorKind::File);
    return ExitOk;
}

// Loads the whole configuration, replaces one tank's table and saves everything back to the same
// file. The points are read and converted before tables is changed, and the save comes last, so
// bad input leaves FILE.cfg as it was.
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
    TTableRows made;
    try {
        // hmax from the .cfg, not the last point, sets how far the table must reach. Points at 0
        // and 20 mm with volumes 0 and 100 give 50 at 10 mm. When the points end below hmax,
        // --extend lets the last segment be prolonged.
        made = PointsToTable(ReadTableText(ReadTableFile(in)), hmax, a.has(QStringLiteral("extend")));
    } catch (const TError &e) {
        // Thrown again to put the input file's name in front of the message; reason and kind are
        // passed on unchanged for whoever handles the error by its kind.
        throw TError(QStringLiteral("%1: %2").arg(in, e.Message()), e.Reason(), e.Kind());
    }
    for (const TTableWarning &w : made.Warnings)
        warn(QStringLiteral("%1: %2").arg(in, w.Text));
    // A reference into tables, so that the save below writes the new rows. Number counts from 1
    // while the index counts from 0.
    TTankTable &table = tables[size_t(i)];
    table.Number = i + 1;
    table.HMax = hmax;
    // The save that follows gets a null terminal: read passes a live one to fetch the tables from
    // the controller, while here they are already in memory.
    StoreTableRows(table, made.Rows);
    (void)SaveToFile(nullptr, config, tables, cfg);
    return ExitOk;
}

double length(const CommandLine &a, const QString &name)
{
    QString text = a.value(name).trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        a.usage(QStringLiteral("--%1 требует число (мм): \"%2\"").arg(name, a.value(name)));
    return v;
}

// The shape the options describe; options that the shape does not have are refused.
TTankShape shapeOf(const CommandLine &a)
{
    const QString kind = a.value(QStringLiteral("shape"));
    TTankShape s;
    QStringList needed;
    // Options in needed must be given, those in allowed may be. The initial list serves the
    // vertical and rectangular shapes; the horizontal branch replaces it, so --height is refused
    // there.
    QStringList allowed{QStringLiteral("height")};
    if (kind == QLatin1String("horizontal")) {
        s.Kind = TTankKind::Horizontal;
        needed = {QStringLiteral("diameter"), QStringLiteral("length")};
        allowed = {QStringLiteral("ends"),        QStringLiteral("head-depth"), QStringLiteral("crown"),
                   QStringLiteral("knuckle"),     QStringLiteral("slope"),      QStringLiteral("end-heights"),
                   QStringLiteral("gauge-offset")};
    } else if (kind == QLatin1String("vertical")) {
        s.Kind = TTankKind::Vertical;
        needed = {QStringLiteral("diameter")};
    } else if (kind == QLatin1String("rectangular")) {
        s.Kind = TTankKind::Rectangular;
        needed = {QStringLiteral("length"), QStringLiteral("width")};
    } else {
        // has() tells a missing --shape from a misspelt one, as both end in this branch.
        a.usage(a.has(QStringLiteral("shape"))
                    ? QStringLiteral("--shape: неизвестная форма \"%1\" (horizontal, vertical, rectangular)").arg(kind)
                    : QStringLiteral("нужен --shape horizontal, vertical или rectangular"));
    }
    for (const QString &name : needed) {
        if (!a.has(name))
            a.usage(QStringLiteral("для --shape %1 нужен --%2").arg(kind, name));
    }
    // Holds the shape options alone, so --tank or --unit do not trip the test, while --width with
    // a horizontal tank does. A new shape option belongs both in this list and in needed or
    // allowed; left out of this list, it would be accepted for any shape.
    for (const QString &name : {QStringLiteral("diameter"), QStringLiteral("length"), QStringLiteral("width"),
                                QStringLiteral("height"), QStringLiteral("ends"), QStringLiteral("head-depth"),
                                QStringLiteral("crown"), QStringLiteral("knuckle"), QStringLiteral("slope"),
                                QStringLiteral("end-heights"), QStringLiteral("gauge-offset")}) {
        if (a.has(name) && !needed.contains(name) && !allowed.contains(name))
            a.usage(QStringLiteral("--%1 не задаётся для --shape %2").arg(name, kind));
    }
    if (a.has(QStringLiteral("diameter")))
        s.Diameter = length(a, QStringLiteral("diameter"));
    if (a.has(QStringLiteral("length")))
        s.Length = length(a, QStringLiteral("length"));
    if (a.has(QStringLiteral("width")))
        s.Width = length(a, QStringLiteral("width"));
    if (a.has(QStringLiteral("height")))
        s.Height = length(a, QStringLiteral("height"));
    if (a.has(QStringLiteral("ends"))) {
        const QString ends = a.value(QStringLiteral("ends"));
        if (ends == QLatin1String("flat"))
            s.Ends = TTankEnds::Flat;
        else if (ends == QLatin1String("ellipsoidal"))
            s.Ends = TTankEnds::Ellipsoidal;
        else if (ends == QLatin1String("hemispherical"))
            s.Ends = TTankEnds::Hemispherical;
        else if (ends == QLatin1String("torispherical"))
            s.Ends = TTankEnds::Torispherical;
        else
            a.usage(QStringLiteral("--ends: неизвестные днища \"%1\" (flat, ellipsoidal, hemispherical, "
                                   "torispherical)").arg(ends));
    }
    // Depends on s.Ends, so --ends has to be handled first. Without --ends the default, flat,
    // stays, and --head-depth on its own is refused.
    if (a.has(QStringLiteral("head-depth"))) {
        if (s.Ends != TTankEnds::Ellipsoidal)
            a.usage(QStringLiteral("--head-depth задаётся только для --ends ellipsoidal"));
        s.HeadDepth = length(a, QStringLiteral("head-depth"));
        if (!(s.HeadDepth > 0))
            a.usage(QStringLiteral("--head-depth должна быть больше нуля"));
    }
    // The two radii share their checks; the conditional expression at the end of the loop picks
    // which member receives the value.
    for (const QString &name : {QStringLiteral("crown"), QStringLiteral("knuckle")}) {
        if (!a.has(name))
            continue;
        if (s.Ends != TTankEnds::Torispherical)
            a.usage(QStringLiteral("--%1 задаётся только для --ends torispherical").arg(name));
        const double v = length(a, name);
        if (!(v > 0))
            a.usage(QStringLiteral("--%1 должен быть больше нуля").arg(name));
        (name == QLatin1String("crown") ? s.CrownRadius : s.KnuckleRadius) = v;
    }
    // Both options end up in s.Slope, so giving both is refused instead of letting the later one
    // win.
    if (a.has(QStringLiteral("slope")) && a.has(QStringLiteral("end-heights")))
        a.usage(QStringLiteral("наклон задаётся либо --slope, либо --end-heights"));
    if (a.has(QStringLiteral("slope")))
        s.Slope = length(a, QStringLiteral("slope"));
    if (a.has(QStringLiteral("end-heights"))) {
        // "12;30" and "12,30" both mean 12 and 30: the split at the semicolon is kept when it
        // gives exactly two parts, otherwise the comma is tried. These numbers do not go through
        // length(), so a fraction is written with a point, as in "12.5,30".
        const QStringList parts = a.value(QStringLiteral("end-heights")).split(u';').size() == 2
            ? a.value(QStringLiteral("end-heights")).split(u';')
            : a.value(QStringLiteral("end-heights")).split(u',');
        bool ok1 = false;
        bool ok2 = false;
        // With any other number of parts both flags stay false and parts is not indexed; the test
        // below then reports the usage error.
        const double h1 = parts.size() == 2 ? QLocale::c().toDouble(parts[0].trimmed(), &ok1) : 0;
        const double h2 = parts.size() == 2 ? QLocale::c().toDouble(parts[1].trimmed(), &ok2) : 0;
        if (!ok1 || !ok2)
            a.usage(QStringLiteral("--end-heights требует две высоты в мм через запятую: H1,H2"));
        // Needs s.Length, which is already set: --end-heights is allowed for the horizontal shape
        // alone, and that shape requires --length. In mm per metre, heights 0 and 50 over 5000 mm
        // are a slope of 10.
        s.Slope = SlopeFromEndHeights(s.Length, h1, h2);
    }
    if (a.has(QStringLiteral("gauge-offset")))
        s.GaugeOffset = length(a, QStringLiteral("gauge-offset"));
    return s;
}

// A number as the tool prints it: a decimal comma, trailing zeros kept.
QString ru(double v, int decimals)
{
    return QString::number(v, 'f', decimals).replace(u'.', u',');
}

// Zero gets a plus, and a negative number brings its own minus: 3.14 with one decimal is "+3,1".
QString signedRu(double v, int decimals)
{
    return (v >= 0 ? QStringLiteral("+") : QString()) + ru(v, decimals);
}

// Builds the report for programs. A parameter the deliveries do not determine keeps its start, has
// null for value and sigma (a default QJsonValue is null) and is named again in undetermined.
// Residuals carry no outlier mark here, so a reader matches their line against outliers.
QJsonObject fitJson(const TDeliveryFit &fit, const std::optional<TTableDifference> &difference)
{
    QJsonObject params;
    QJsonArray undetermined;
    for (const TFittedParam &p : fit.Params) {
        QJsonObject o{{QStringLiteral("start"), p.Start}};
        o.insert(QStringLiteral("value"), p.Determined ? QJsonValue(p.Value) : QJsonValue());
        o.insert(QStringLiteral("sigma"), p.Determined ? QJsonValue(p.Sigma) : QJsonValue());
        params.insert(FitParamName(p.Param), o);
        if (!p.Determined)
            undetermined.append(FitParamName(p.Param));
    }
    QJsonArray residuals;
    for (const TDeliveryResidual &r : fit.Residuals)
        residuals.append(QJsonObject{{QStringLiteral("line"), r.Line},
                                     {QStringLiteral("metered"), r.Metered},
                                     {QStringLiteral("fitted"), r.Fitted},
                                     {QStringLiteral("litres"), r.Litres},
                                     {QStringLiteral("percent"), r.Percent}});
    QJsonArray outliers;
    for (int line : fit.Outliers)
        outliers.append(line);
    QJsonObject o{{QStringLiteral("params"), params},
                  {QStringLiteral("residuals"), residuals},
                  {QStringLiteral("outliers"), outliers},
                  {QStringLiteral("undetermined"), undetermined},
                  {QStringLiteral("tilt_sign_unknown"), fit.TiltSignUnknown}};
    // The key is left out, not set to null, when the tank had no table to compare with.
    if (difference)
        o.insert(QStringLiteral("table_difference"),
                 QJsonObject{{QStringLiteral("percent"), difference->Percent}, {QStringLiteral("level"), difference->Level}});
    return o;
}

// Says in words what fitJson gives as data. unitName applies just to the difference between the
// tables: the residuals are in litres whatever --unit says.
QString fitText(const TDeliveryFit &fit, const std::optional<TTableDifference> &difference, const QString &unitName)
{
    QString t = QStringLiteral("Параметры:\n");
    for (const TFittedParam &p : fit.Params) {
        if (p.Determined)
            t += QStringLiteral("  %1: %2 ± %3 (начальное %4)\n")
                     .arg(FitParamTitle(p.Param), ru(p.Value, 2), ru(p.Sigma, 2), ru(p.Start, 2));
        else
            t += QStringLiteral("  %1: заправки его не определяют, оставлено начальное %2\n")
                     .arg(FitParamTitle(p.Param), ru(p.Start, 2));
    }
    if (fit.TiltSignUnknown)
        t += QStringLiteral("Датчик посередине резервуара: в какую сторону наклон, по заправкам не узнать, найдена "
                            "его величина.\n");
    t += QStringLiteral("Невязки заправок (по счётчику минус по уточнённой форме):\n");
    for (const TDeliveryResidual &r : fit.Residuals) {
        // The line number fills %1 in a call of its own, then five strings fill %2 to %6 in one
        // pass. The percent sign before the bracket stays as it is, because no digit follows it.
        t += QStringLiteral("  строка %1: %2 л, по форме %3 л, невязка %4 л (%5 %)%6\n")
                 .arg(r.Line)
                 .arg(ru(r.Metered, 1), ru(r.Fitted, 1), signedRu(r.Litres, 1), signedRu(r.Percent, 2),
                      r.Outlier ? QStringLiteral(" - сомнительная, в подборе не участвует") : QString());
    }
    if (!fit.Outliers.isEmpty()) {
        QStringList lines;
        for (int l : fit.Outliers)
            lines << QString::number(l);
        t += QStringLiteral("Сомнительные заправки (строки): %1\n").arg(lines.join(QStringLiteral(", ")));
    }
    if (difference)
        t += QStringLiteral("Наибольшее расхождение с текущей таблицей: %1 % полного объёма (%2 %3) на уровне %4 мм\n")
                 .arg(ru(difference->Percent, 2), signedRu(difference->Units, 0), unitName)
                 .arg(difference->Level);
    else
        t += QStringLiteral("Текущей таблицы резервуара нет: сравнить не с чем\n");
    return t;
}

// Fits a shape to measured deliveries, computes its table and prints the result. The shape and fit
// options are checked before the .cfg is loaded, but --tank after it, as it needs the
// configuration. The report is printed before the CSV or the .cfg is written, so a failure on the
// way leaves both as they were.
int runFit(const QStringList &args)
{
    CommandLine a(QStringLiteral("table fit"), help());
    // The options of generate and three more. shapeOf asks for the options of all shapes, so they
    // are declared whichever shape is chosen.
    for (const char *name : {"tank", "shape", "diameter", "length", "width", "height", "ends", "head-depth", "crown",
                             "knuckle", "slope", "end-heights", "gauge-offset", "unit", "csv", "deliveries", "free",
                             "zero"})
        a.addValueOption({QString::fromLatin1(name)});
    a.addFlag(QStringLiteral("apply"));
    a.addFlag(QStringLiteral("json"));
    if (const auto done = a.parse(args, 1))
        return *done;
    TVolumeUnit unit = TVolumeUnit::Litre;
    if (a.has(QStringLiteral("unit")) && !ParseVolumeUnit(a.value(QStringLiteral("unit")), unit))
        a.usage(QStringLiteral("--unit: l, dl или ml, а не \"%1\"").arg(a.value(QStringLiteral("unit"))));
    if (!a.has(QStringLiteral("deliveries")))
        a.usage(QStringLiteral("нужен --deliveries D.csv"));
    const TTankShape shape = shapeOf(a);
    TFitOptions options;
    // The default parameters depend on the kind of shape, so shapeOf has to run first; --free is
    // then parsed into the same field.
    options.Free = DefaultFitParams(shape.Kind);
    if (a.has(QStringLiteral("free"))) {
        QString why;
        if (!ParseFitParams(a.value(QStringLiteral("free")), options.Free, &why))
            a.usage(QStringLiteral("--free: %1").arg(why));
    }
    const double zero = a.has(QStringLiteral("zero")) ? length(a, QStringLiteral("zero")) : 0;
    const QString cfg = a.operands().at(0);
    if (a.has(QStringLiteral("csv"))) {
        checkOutput(a, QStringLiteral("--csv"), a.value(QStringLiteral("csv")));
        // A CSV written to the path of the .cfg would replace the configuration with the table's
        // text.
        checkDistinct(a, {{QStringLiteral("FILE.cfg"), cfg}, {QStringLiteral("--csv"), a.value(QStringLiteral("csv"))}});
    }
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(cfg, config, tables);
    const int i = tankIndex(a, config);
    const int16_t hmax = config.tanks[i].hmax;
    const QString in = a.value(QStringLiteral("deliveries"));
    QVector<TDelivery> deliveries;
    try {
        constexpr qint64 MaxBytes = 4 * 1024 * 1024;
        const QByteArray bytes = ReadInputFile(in, MaxBytes);
        // Exactly 4194304 bytes are accepted, one more is refused.
        if (bytes.size() > MaxBytes)
            throw TError(QStringLiteral("файл больше 4 МБ: это не список заправок"), {}, TErrorKind::Input);
        deliveries = ReadDeliveries(bytes);
    } catch (const TError &e) {
        // Adds the file's name, which ReadDeliveries cannot give as it receives bytes alone.
        // Reason and kind stay the same.
        throw TError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(in), e.Message()), e.Reason(), e.Kind());
    }
    // The shape and zero from the options are starting values; the table is computed from
    // fit.Shape and fit.Zero. Its levels are therefore gauge readings: with a zero of 20 mm, a
    // reading of 100 stands for a depth of 120 mm under the gauge.
    const TDeliveryFit fit = FitDeliveries(shape, zero, deliveries, options);
    const TShapeTable computed = ShapeTable(fit.Shape, hmax, unit, fit.Zero);
    if (!computed.Note.isEmpty())
        warn(computed.Note);
    TTankTable &table = tables[size_t(i)];
    std::optional<TTableDifference> difference;
    // Has to come before the rows are stored below, since table refers to the tank's current
    // table. The division puts the full volume into the unit of the rows: 10 cubic metres are
    // 10000 in litres and 100000 in decilitres.
    if (table.Loaded)
        difference = LargestDifference(computed.Rows, TableRows(table, hmax), FullVolume(fit.Shape) / UnitVolume(unit));
    // Compact JSON has no line breaks of its own, so with --json the result is one object on one
    // line.
    const QByteArray report = a.has(QStringLiteral("json"))
        ? QJsonDocument(fitJson(fit, difference)).toJson(QJsonDocument::Compact) + '\n'
        : fitText(fit, difference, UnitName(unit)).toUtf8();
    if (!printOut(report))
        throw TError(QStringLiteral("не удалось вывести результат на стандартный вывод"), {}, TErrorKind::File);
    // The CSV takes computed.Rows as they are, while the .cfg below takes them through
    // ShapeTableRows.
    if (a.has(QStringLiteral("csv")))
        WriteFileAtomically(a.value(QStringLiteral("csv")), WriteTableText(computed.Rows));
    // Independent of --csv: both may be given and both files are then written, unlike in generate,
    // where --csv takes the place of the save.
    if (a.has(QStringLiteral("apply"))) {
        table.Number = i + 1;
        table.HMax = hmax;
        StoreTableRows(table, ShapeTableRows(computed));
        (void)SaveToFile(nullptr, config, tables, cfg);
    } else if (!a.has(QStringLiteral("csv")) && !a.has(QStringLiteral("json"))) {
        // Said when the new table went nowhere; a run with --json stays quiet about it.
        warn(QStringLiteral("Таблица не записана: --apply записывает её в %1, --csv OUT.csv - в файл").arg(cfg));
    }
    return ExitOk;
}

// Computes a table straight from the shape options, without deliveries. The .cfg is loaded even
// when the result goes to a CSV, because the tank's hmax sets the number of rows: 2500 mm in steps
// of 10 makes 251 levels, counting 0.
int runGenerate(const QStringList &args)
{
    CommandLine a(QStringLiteral("table generate"), help());
    for (const char *name : {"tank", "shape", "diameter", "length", "width", "height", "ends", "head-depth", "crown",
                             "knuckle", "slope", "end-heights", "gauge-offset", "unit", "csv"})
        a.addValueOption({QString::fromLatin1(name)});
    if (const auto done = a.parse(args, 1))
        return *done;
    TVolumeUnit unit = TVolumeUnit::Litre;
    if (a.has(QStringLiteral("unit")) && !ParseVolumeUnit(a.value(QStringLiteral("unit")), unit))
        a.usage(QStringLiteral("--unit: l, dl или ml, а не \"%1\"").arg(a.value(QStringLiteral("unit"))));
    const TTankShape shape = shapeOf(a);
    const QString cfg = a.operands().at(0);
    if (a.has(QStringLiteral("csv"))) {
        checkOutput(a, QStringLiteral("--csv"), a.value(QStringLiteral("csv")));
        checkDistinct(a, {{QStringLiteral("FILE.cfg"), cfg}, {QStringLiteral("--csv"), a.value(QStringLiteral("csv"))}});
    }
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(cfg, config, tables);
    const int i = tankIndex(a, config);
    const int16_t hmax = config.tanks[i].hmax;
    const TShapeTable computed = ShapeTable(shape, hmax, unit);
    if (!computed.Note.isEmpty())
        warn(computed.Note);
    // Returns before the tank's table is touched, so with --csv the .cfg stays unchanged.
    if (a.has(QStringLiteral("csv"))) {
        WriteFileAtomically(a.value(QStringLiteral("csv")), WriteTableText(computed.Rows));
        return ExitOk;
    }
    TTankTable &table = tables[size_t(i)];
    table.Number = i + 1;
    table.HMax = hmax;
    StoreTableRows(table, ShapeTableRows(computed));
    (void)SaveToFile(nullptr, config, tables, cfg);
    return ExitOk;
}

} // namespace

// args starts with the word "table", so the subcommand is at 1. value(1) gives an empty string
// when it is missing, which falls through to the usage error at the end. mid(1) drops "table", so
// that the subcommand stands where a command's own name would.
int RunTable(const QStringList &args)
{
    const QString sub = args.value(1);
    if (sub == QLatin1String("export"))
        return runExport(args.mid(1));
    if (sub == QLatin1String("import"))
        return runImport(args.mid(1));
    if (sub == QLatin1String("generate"))
        return runGenerate(args.mid(1));
    if (sub == QLatin1String("fit"))
        return runFit(args.mid(1));
    // Handled here because no CommandLine exists until a subcommand is chosen.
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h")) {
        (void)printOut(help().toUtf8());
        return ExitOk;
    }
    throw UsageError{
        QStringLiteral("table: нужна подкоманда export, import или generate (или fit — уточнение таблицы по заправкам)")};
}

} // namespace cli
