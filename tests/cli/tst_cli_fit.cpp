// tarn-conf-cli table fit: the calibration fit from a deliveries file, run
// in-process (cli::Run) and compared with the core's fit of the same data.
#include "common/CliRun.h"
#include "common/SyntheticDeliveries.h"
#include "config/CfgFile.h"
#include "config/DeliveryFit.h"
#include "config/TableText.h"
#include "config/TankShape.h"
#include "config/TerminalConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int16_t HMax = 2300;

// The drawing's tank: level, the gauge's zero at the bottom.
TTankShape nominal()
{
    TTankShape s = StandardFill().Tank;
    s.Slope = 0;
    return s;
}

const QStringList ShapeArgs{"--shape", "horizontal", "--diameter", "2400", "--length", "8000", "--ends", "ellipsoidal"};

} // namespace

class TestCliFit : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString cfg;
    QString deliveries;
    QVector<int32_t> currentRows;

    QString path(const QString &name) const { return tmp.filePath(name); }

    QStringList fitArgs(const QStringList &more) const
    {
        return QStringList{"table", "fit", cfg, "--tank", "1", "--deliveries", deliveries} + ShapeArgs + more;
    }

    QJsonObject fitJson(const QStringList &more = {})
    {
        const ToolRun r = runCli(fitArgs(QStringList{"--json"} + more));
        if (r.status != 0)
            qWarning("%s", r.err.constData());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("not JSON: %s", r.out.constData());
        return doc.object();
    }

private slots:
    // Tank 1 in use, hmax 2300, its table the drawing's; the deliveries of
    // the true tank's fill with one step metered 10 % wrong.
    void init()
    {
        TTerminalConfig c = EmptyConfig();
        c.tanks[0].active = 1;
        c.tanks[0].fuel_idx = 0;
        c.tanks[0].hmax = HMax;
        TTankTables tables;
        ResetTankTables(tables);
        currentRows = ShapeTableRows(ShapeTable(nominal(), HMax, TVolumeUnit::Litre));
        tables[0].HMax = HMax;
        StoreTableRows(tables[0], currentRows);
        cfg = path(QStringLiteral("station.cfg"));
        QVERIFY(writeFile(cfg, WriteCfg(c, tables)));
        TSyntheticFill fill = StandardFill();
        fill.WrongStep = 17;
        deliveries = path(QStringLiteral("deliveries.csv"));
        QVERIFY(writeFile(deliveries, SyntheticDeliveries(fill)));
    }

    // --json gives what the core's fit gives for the same file, to the last
    // digit; the .cfg is left as it was.
    void jsonEqualsTheCoresFit()
    {
        const QByteArray before = readFile(cfg);
        const QJsonObject o = fitJson();
        const TDeliveryFit fit = FitDeliveries(nominal(), 0, ReadDeliveries(readFile(deliveries)));

        const QJsonObject params = o.value(QStringLiteral("params")).toObject();
        QCOMPARE(params.keys(), (QStringList{"tilt", "zero"}));
        for (const TFittedParam &p : fit.Params) {
            const QJsonObject j = params.value(FitParamName(p.Param)).toObject();
            QVERIFY(p.Determined);
            QCOMPARE(j.value(QStringLiteral("value")).toDouble(), p.Value);
            QCOMPARE(j.value(QStringLiteral("sigma")).toDouble(), p.Sigma);
        }
        const QJsonArray residuals = o.value(QStringLiteral("residuals")).toArray();
        QCOMPARE(residuals.size(), fit.Residuals.size());
        for (int i = 0; i < residuals.size(); ++i) {
            const QJsonObject r = residuals[i].toObject();
            QCOMPARE(r.value(QStringLiteral("line")).toInt(), fit.Residuals[i].Line);
            QCOMPARE(r.value(QStringLiteral("litres")).toDouble(), fit.Residuals[i].Litres);
            QCOMPARE(r.value(QStringLiteral("percent")).toDouble(), fit.Residuals[i].Percent);
        }
        QCOMPARE(o.value(QStringLiteral("outliers")).toArray(), QJsonArray{SyntheticLine(17)});
        QCOMPARE(fit.Outliers, QVector<int>{SyntheticLine(17)});
        QCOMPARE(o.value(QStringLiteral("undetermined")).toArray(), QJsonArray());

        // The difference from the drawing's table, as the core computes it.
        const TShapeTable fitted = ShapeTable(fit.Shape, HMax, TVolumeUnit::Litre, fit.Zero);
        const auto d = LargestDifference(fitted.Rows, currentRows, FullVolume(fit.Shape) / 1e6);
        QVERIFY(d.has_value());
        const QJsonObject difference = o.value(QStringLiteral("table_difference")).toObject();
        QCOMPARE(difference.value(QStringLiteral("percent")).toDouble(), d->Percent);
        QCOMPARE(difference.value(QStringLiteral("level")).toInt(), d->Level);
        QVERIFY(d->Percent > 0.2); // a tilt of 20 mm/m and a zero of 15 mm are worth more than that

        QCOMPARE(readFile(cfg), before);
    }

    // --apply stores the fitted table (rows by the gauge's reading) in the
    // .cfg; --csv writes the same rows to a file and leaves the .cfg alone.
    void applyAndCsvWriteTheFittedTable()
    {
        const TDeliveryFit fit = FitDeliveries(nominal(), 0, ReadDeliveries(readFile(deliveries)));
        const QByteArray expected = WriteTableText(ShapeTable(fit.Shape, HMax, TVolumeUnit::Litre, fit.Zero).Rows);

        const QByteArray before = readFile(cfg);
        const QString csv = path(QStringLiteral("fitted.csv"));
        ToolRun r = runCli(fitArgs({"--csv", csv}));
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(readFile(csv), expected);
        QCOMPARE(readFile(cfg), before);

        r = runCli(fitArgs({"--apply"}));
        QVERIFY2(r.status == 0, r.err.constData());
        r = runCli({"table", "export", cfg, "--tank", "1"});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(r.out, expected);
    }

    // Without --json: the parameters with their uncertainty, each delivery's
    // residual, the distrusted one, the difference; and that nothing was written.
    void printsTheFit()
    {
        const QByteArray before = readFile(cfg);
        const ToolRun r = runCli(fitArgs({}));
        QVERIFY2(r.status == 0, r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        for (const QString &part : {QStringLiteral("Параметры:\n  наклон, мм/м: "),
                                    QStringLiteral("\n  ноль датчика над дном, мм: "),
                                    QStringLiteral("Датчик посередине резервуара"),
                                    QStringLiteral("  строка 2: "),
                                    QStringLiteral(" - сомнительная, в подборе не участвует\n"),
                                    QStringLiteral("Сомнительные заправки (строки): 19\n"),
                                    QStringLiteral("Наибольшее расхождение с текущей таблицей: ")})
            QVERIFY2(out.contains(part), qPrintable(out + QStringLiteral("\n— lacks —\n") + part));
        QCOMPARE(out.count(QStringLiteral("  строка ")), 36);
        QVERIFY2(r.err.contains("Таблица не записана: --apply"), r.err.constData());
        QCOMPARE(readFile(cfg), before);
    }

    // Deliveries all in the middle of the height: the tilt is named as not
    // determined, with no value.
    void middleFillLeavesTheTiltUndetermined()
    {
        TSyntheticFill fill = StandardFill();
        fill.From = 960;
        fill.To = 1440;
        QVERIFY(writeFile(deliveries, SyntheticDeliveries(fill)));
        const QJsonObject o = fitJson();
        QVERIFY(o.value(QStringLiteral("undetermined")).toArray().contains(QStringLiteral("tilt")));
        const QJsonObject tilt = o.value(QStringLiteral("params")).toObject().value(QStringLiteral("tilt")).toObject();
        QVERIFY(tilt.value(QStringLiteral("value")).isNull());
        QVERIFY(tilt.value(QStringLiteral("sigma")).isNull());

        const ToolRun r = runCli(fitArgs({}));
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.out.contains("наклон, мм/м: заправки его не определяют, оставлено начальное 0,00"), r.out.constData());
        QVERIFY2(!r.out.contains("Датчик посередине"), r.out.constData());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<QByteArray>("text"); // the deliveries file; empty: the good one
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("bad lines") << QStringList{} << QByteArray("до;после;объём\n100;350;1200\n350;200;900\n") << 1
                                   << QByteArray("deliveries.csv: Заправки не прочитаны: Строка 3: уровень после "
                                                 "(200 мм) не выше уровня до (350 мм)");
        QTest::newRow("unknown parameter") << QStringList{"--free", "tilt,width"} << QByteArray() << 2
                                           << QByteArray("--free: неизвестный параметр «width»");
        QTest::newRow("too few deliveries") << QStringList{"--free", "tilt,zero,diameter"}
                                            << QByteArray("100;350;1200\n350;600;1500\n600;900;1700\n") << 1
                                            << QByteArray("Заправок 3, а подбираемых параметров 3");
    }
    void refusals()
    {
        QFETCH(QStringList, more);
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        if (!text.isEmpty())
            QVERIFY(writeFile(deliveries, text));
        const QByteArray before = readFile(cfg);
        const ToolRun r = runCli(fitArgs(more + QStringList{"--apply"}));
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(readFile(cfg), before);
    }

    void needsTheDeliveries()
    {
        const ToolRun r = runCli(QStringList{"table", "fit", cfg, "--tank", "1"} + ShapeArgs);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("нужен --deliveries D.csv"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliFit)
#include "tst_cli_fit.moc"
