// tarn-conf-cli table: one tank's calibration table between a .cfg and a CSV,
// run as a script runs it.
#include "common/ToolRun.h"
#include "config/CfgFile.h"
#include "config/TerminalConfig.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

using Run = ToolRun;

Run run(const QStringList &args)
{
    return runTool(QStringLiteral(TARN_CLI_PATH), args);
}

} // namespace

class TestCliTable : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString cfg;

    QString path(const QString &name) const { return tmp.filePath(name); }

private slots:
    // A station with tank 1 in use, hmax 40 (five rows), its table all zeros.
    void init()
    {
        TTerminalConfig c = EmptyConfig();
        c.tanks[0].active = 1;
        c.tanks[0].fuel_idx = 0;
        const int16_t hmax = 40;
        c.tanks[0].hmax = hmax;
        TTankTables tables;
        ResetTankTables(tables);
        tables[0].Loaded = true;
        cfg = path(QStringLiteral("station.cfg"));
        QVERIFY(writeFile(cfg, WriteCfg(c, tables)));
    }

    void importThenExport()
    {
        // Points at uneven levels with a decimal comma. Worked by hand: 10: 20;
        // 20: 30 + 70.5 * 5/25 = 44.1; 30: 30 + 70.5 * 15/25 = 72.3; 40: 100.5 rounds up.
        QVERIFY(writeFile(path(QStringLiteral("in.csv")), "Уровень, мм;Объём, л\r\n0;0\r\n15;30\r\n40;100,5\r\n"));
        Run r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"),
                     QStringLiteral("1"), path(QStringLiteral("in.csv"))});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(readFile(cfg).contains("<item level=\"20\" volume=\"44\"/>"));

        r = run({QStringLiteral("table"), QStringLiteral("export"), cfg, QStringLiteral("--tank=1"), QStringLiteral("-o"),
                 path(QStringLiteral("out.csv"))});
        QVERIFY2(r.status == 0, r.err.constData());
        const QByteArray exported = readFile(path(QStringLiteral("out.csv")));
        QCOMPARE(exported, QByteArray("level;volume\r\n0;0\r\n10;20\r\n20;44\r\n30;72\r\n40;101\r\n"));

        // To standard output without -o.
        r = run({QStringLiteral("table"), QStringLiteral("export"), cfg, QStringLiteral("--tank"), QStringLiteral("1")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, exported);

        // The exported text imported again leaves the .cfg as it was.
        const QByteArray before = readFile(cfg);
        r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"), QStringLiteral("1"),
                 path(QStringLiteral("out.csv"))});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(readFile(cfg), before);
    }

    void extendOnRequest()
    {
        QVERIFY(writeFile(path(QStringLiteral("short.txt")), "0\t0\n20\t50\n"));
        const QByteArray before = readFile(cfg);
        Run r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"), QStringLiteral("1"),
                     path(QStringLiteral("short.txt"))});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("Строка 2: точки кончаются на уровне 20 мм"), r.err.constData());
        QCOMPARE(readFile(cfg), before);

        r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"), QStringLiteral("1"),
                 QStringLiteral("--extend"), path(QStringLiteral("short.txt"))});
        QVERIFY2(r.status == 0, r.err.constData());
        r = run({QStringLiteral("table"), QStringLiteral("export"), cfg, QStringLiteral("--tank"), QStringLiteral("1")});
        QCOMPARE(r.out, QByteArray("level;volume\r\n0;0\r\n10;25\r\n20;50\r\n30;75\r\n40;100\r\n"));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("falling volumes") << QStringList{"import", "@cfg", "--tank", "1", "@bad.csv"} << 1
                                         << QByteArray("bad.csv: Строка 3: объём 5 не больше объёма в строке 2 (10)");
        QTest::newRow("tank not in use") << QStringList{"import", "@cfg", "--tank", "2", "@bad.csv"} << 1
                                         << QByteArray("резервуар 2 не используется");
        QTest::newRow("no tank") << QStringList{"export", "@cfg"} << 2 << QByteArray("--tank");
        QTest::newRow("tank 17") << QStringList{"export", "@cfg", "--tank", "17"} << 2 << QByteArray("от 1 до 16");
        QTest::newRow("no subcommand") << QStringList{} << 2 << QByteArray("export или import");
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        QVERIFY(writeFile(path(QStringLiteral("bad.csv")), "0;0\n10;10\n20;5\n"));
        const QByteArray before = readFile(cfg);
        for (QString &a : args) {
            if (a == QLatin1String("@cfg"))
                a = cfg;
            else if (a.startsWith(u'@'))
                a = path(a.mid(1));
        }
        const Run r = run(QStringList{QStringLiteral("table")} + args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QCOMPARE(readFile(cfg), before);
    }
};

QTEST_GUILESS_MAIN(TestCliTable)
#include "tst_cli_table.moc"
