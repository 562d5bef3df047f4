// tarn-conf-cli table: one tank's calibration table between a .cfg and a CSV,
// the command lines run in-process (cli::Run); a round trip through the
// program as a script runs it.
#include "common/CliRun.h"
#include "common/ToolRun.h"
#include "config/CfgFile.h"
#include "config/TableText.h"
#include "config/TankShape.h"
#include "config/TerminalConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

using Run = ToolRun;

// Drives the table subcommands export, import and generate on small .cfg files and checks the
// files as well as status and messages. init() rewrites the station before each test row, so an
// import in one row cannot reach the next. The import tests read their result back with export or
// look for an item in the .cfg; the generate tests compare with what the core computes for the
// same shape. Refusals share one pattern: read the .cfg, run the command, check status and
// message, then require the .cfg to be byte for byte the same. run() stays in this process, while
// runProgram() starts the built executable.
Run run(const QStringList &args)
{
    return runCli(args);
}

// Slower than run(), as it starts a process each time; used for the round trip only.
Run runProgram(const QStringList &args)
{
    return runTool(QStringLiteral(TARN_CLI_PATH), args);
}

} // namespace

// Lets a TTankShape travel in a QVariant, which addColumn() and QFETCH need. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TTankShape)

class TestCliTable : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Path of the station file. It is empty until the first init(), so the _data functions cannot
    // use it.
    QString cfg;

    QString path(const QString &name) const { return tmp.filePath(name); }

private slots:
    // A station with tank 1 in use, hmax 40 (five rows), its table all zeros.
    void init()
    {
        // Qt Test calls init() before every row of every test, so each starts from this same file.
        TTerminalConfig c = EmptyConfig();
        c.tanks[0].active = 1;
        c.tanks[0].fuel_idx = 0;
        // Rows are 10 mm apart from level 0, so 40 gives 40 / 10 + 1 = 5 rows: 0, 10, 20, 30 and
        // 40.
        const int16_t hmax = 40;
        c.tanks[0].hmax = hmax;
        TTankTables tables;
        ResetTankTables(tables);
        // Marks the table as present although its volumes are all 0.
        tables[0].Loaded = true;
        cfg = path(QStringLiteral("station.cfg"));
        QVERIFY(writeFile(cfg, WriteCfg(c, tables)));
    }

    void importThenExport()
    {
        // Points at uneven levels with a decimal comma. Worked by hand: 10: 20;
        // 20: 30 + 70.5 * 5/25 = 44.1; 30: 30 + 70.5 * 15/25 = 72.3; 40: 100.5 rounds up.
        QVERIFY(writeFile(path(QStringLiteral("in.csv")), "Уровень, мм;Объём, л\r\n0;0\r\n15;30\r\n40;100,5\r\n"));
        Run r = runProgram({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"),
                     QStringLiteral("1"), path(QStringLiteral("in.csv"))});
        QVERIFY2(r.status == 0, r.err.constData());
        // Volumes are stored as whole numbers: 44.1 is saved as 44.
        QVERIFY(readFile(cfg).contains("<item level=\"20\" volume=\"44\"/>"));

        // The tank is given as --tank=1 here and as two arguments elsewhere; both forms must work.
        r = runProgram({QStringLiteral("table"), QStringLiteral("export"), cfg, QStringLiteral("--tank=1"), QStringLiteral("-o"),
                 path(QStringLiteral("out.csv"))});
        QVERIFY2(r.status == 0, r.err.constData());
        const QByteArray exported = readFile(path(QStringLiteral("out.csv")));
        // The export has its own heading, semicolons and CRLF line ends, whatever the imported
        // file looked like.
        QCOMPARE(exported, QByteArray("level;volume\r\n0;0\r\n10;20\r\n20;44\r\n30;72\r\n40;101\r\n"));

        // To standard output without -o.
        r = runProgram({QStringLiteral("table"), QStringLiteral("export"), cfg, QStringLiteral("--tank"), QStringLiteral("1")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, exported);

        // The exported text imported again leaves the .cfg as it was.
        const QByteArray before = readFile(cfg);
        // The exported points lie exactly on the table's levels and are already whole, so nothing
        // is interpolated or rounded a second time and the .cfg must come out identical.
        r = runProgram({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"), QStringLiteral("1"),
                 path(QStringLiteral("out.csv"))});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(readFile(cfg), before);
    }

    void extendOnRequest()
    {
        // Tabs between the columns and no heading line. The points end at 20 mm while the table
        // goes up to 40.
        QVERIFY(writeFile(path(QStringLiteral("short.txt")), "0\t0\n20\t50\n"));
        const QByteArray before = readFile(cfg);
        Run r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"), QStringLiteral("1"),
                     path(QStringLiteral("short.txt"))});
        // Without --extend a table that would be short at the top is refused, and the message
        // names the line of the last point.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("Строка 2: точки кончаются на уровне 20 мм"), r.err.constData());
        QCOMPARE(readFile(cfg), before);

        r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"), QStringLiteral("1"),
                 QStringLiteral("--extend"), path(QStringLiteral("short.txt"))});
        QVERIFY2(r.status == 0, r.err.constData());
        r = run({QStringLiteral("table"), QStringLiteral("export"), cfg, QStringLiteral("--tank"), QStringLiteral("1")});
        // --extend carries the last segment on: 50 l over 20 mm is 25 l a row, so 30 gets 75 and
        // 40 gets 100.
        QCOMPARE(r.out, QByteArray("level;volume\r\n0;0\r\n10;25\r\n20;50\r\n30;75\r\n40;100\r\n"));
    }

    // What the table leaves out is said on standard error, one line each; the
    // table is saved all the same (exit 0) and standard output stays empty.
    void importWarnings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("exported");
        QTest::addColumn<QStringList>("warnings");
        // No heading line here, so the first line is already a point. From 0 to 40 mm the volume
        // rises by 100, which is 25 a row.
        QTest::newRow("points within the table")
            << QByteArray("0;0\n40;100\n") << QByteArray("level;volume\r\n0;0\r\n10;25\r\n20;50\r\n30;75\r\n40;100\r\n")
            << QStringList{};
        // Level 0 from the segment -10..10: 50.
        QTest::newRow("below zero and above hmax")
            << QByteArray("Уровень, мм;Объём, л\n-10;0\n10;100\n40;250\n50;300\n60;350\n")
            << QByteArray("level;volume\r\n0;50\r\n10;100\r\n20;150\r\n30;200\r\n40;250\r\n")
            << QStringList{"Строка 2: точка на уровне -10 мм ниже нуля, а таблица начинается с уровня 0: проверьте, "
                           "от какого нуля отсчитаны уровни в файле",
                           "Строки 5–6: точки на уровнях от 50 до 60 мм выше верхней строки таблицы (40 мм при hmax "
                           "40) и в таблицу не вошли"};
    }

    void importWarnings()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, exported);
        QFETCH(QStringList, warnings);
        const QString in = path(QStringLiteral("points.csv"));
        QVERIFY(writeFile(in, text));
        Run r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"),
                     QStringLiteral("1"), in});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray());
        QStringList expected;
        // Both places are filled by one arg() call, so a percent sign in the path is not taken for
        // a place to fill.
        for (const QString &w : warnings)
            expected << QStringLiteral("tarn-conf-cli: %1: %2").arg(in, w);
        // Empty parts are dropped, so a row without warnings compares an empty list with an empty
        // list.
        QCOMPARE(QString::fromUtf8(r.err).split(u'\n', Qt::SkipEmptyParts), expected);
        r = run({QStringLiteral("table"), QStringLiteral("export"), cfg, QStringLiteral("--tank"), QStringLiteral("1")});
        QCOMPARE(r.out, exported);
    }

    // generate: the table the core computes for the shape, saved as import
    // saves it, or written as text with --csv.
    void generate_data()
    {
        // Each row gives a shape twice, as command-line options and as the TTankShape they should
        // amount to. The cut column says whether the table ends below hmax.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<TTankShape>("shape");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("hmax");
        QTest::addColumn<bool>("cut");

        // Base for the other horizontal shapes, which copy it and change a few fields. Fields not
        // set here keep the defaults of TTankShape, as options left off the command line should.
        TTankShape tori;
        tori.Diameter = 2400;
        tori.Length = 6000;
        tori.Ends = TTankEnds::Torispherical;
        QTest::newRow("horizontal, torispherical")
            << QStringList{"--shape", "horizontal", "--diameter", "2400", "--length", "6000", "--ends", "torispherical"}
            << tori << int(TVolumeUnit::Litre) << 2400 << false;
        // A tilt of 5 mm per metre over an offset of 1.5 m gives the 7.5 mm below. The tank is
        // full at about 2408 mm, so with hmax 2500 the last rows cannot be computed.
        TTankShape tilted = tori;
        tilted.Slope = 5;
        tilted.GaugeOffset = 1500;
        // Full below hmax: the gauge 1500 short of the higher end reads the top at 2400 + 7.5.
        QTest::newRow("tilted, in decilitres")
            << QStringList{"--shape=horizontal", "--diameter=2400", "--length=6000", "--ends=torispherical", "--slope=5",
                           "--gauge-offset=1500", "--unit=dl"}
            << tilted << int(TVolumeUnit::Decilitre) << 2500 << true;
        // The knuckle radius is typed with a decimal comma, 250,5, and must arrive as 250.5.
        TTankShape given = tori;
        given.CrownRadius = 2000;
        given.KnuckleRadius = 250.5;
        QTest::newRow("torispherical, radii given")
            << QStringList{"--shape", "horizontal", "--diameter", "2400", "--length", "6000", "--ends", "torispherical",
                           "--crown", "2000", "--knuckle", "250,5"}
            << given << int(TVolumeUnit::Litre) << 2400 << false;
        TTankShape ends = tori;
        ends.Ends = TTankEnds::Ellipsoidal;
        ends.HeadDepth = 500;
        // The same heights as in the arguments, turned into a slope by the core. They differ by 30
        // mm over 6 m, a tilt of 5 mm per metre.
        ends.Slope = SlopeFromEndHeights(6000, 120, 90);
        QTest::newRow("ellipsoidal, end heights")
            << QStringList{"--shape", "horizontal", "--diameter", "2400", "--length", "6000", "--ends", "ellipsoidal",
                           "--head-depth", "500", "--end-heights", "120,90"}
            << ends << int(TVolumeUnit::Litre) << 2400 << false;
        // No height is given, so this table runs all the way to hmax and is not cut.
        TTankShape vertical;
        vertical.Kind = TTankKind::Vertical;
        vertical.Diameter = 1800;
        QTest::newRow("vertical, millilitres")
            << QStringList{"--shape", "vertical", "--diameter", "1800", "--unit", "ml"} << vertical
            << int(TVolumeUnit::Millilitre) << 3000 << false;
        // The box is 2000 high and hmax is 2500, so the levels above its top have no computed
        // rows.
        TTankShape box;
        box.Kind = TTankKind::Rectangular;
        box.Length = 3000;
        box.Width = 1500;
        box.Height = 2000;
        QTest::newRow("rectangular, cut at its height")
            << QStringList{"--shape", "rectangular", "--length", "3000", "--width", "1500", "--height", "2000"} << box
            << int(TVolumeUnit::Litre) << 2500 << true;
    }

    void generate()
    {
        QFETCH(QStringList, args);
        QFETCH(TTankShape, shape);
        QFETCH(int, unit);
        QFETCH(int, hmax);
        QFETCH(bool, cut);
        TTerminalConfig c = EmptyConfig();
        // Index 2 is the tank that the command line calls --tank 3.
        c.tanks[2].active = 1;
        c.tanks[2].hmax = int16_t(hmax);
        TTankTables tables;
        ResetTankTables(tables);
        const QString file = path(QStringLiteral("big.cfg"));
        QVERIFY(writeFile(file, WriteCfg(c, tables)));
        // Computed by the core directly, so this test covers the reading of options and the saving
        // of rows; it does not check the geometry itself.
        const TShapeTable expected = ShapeTable(shape, hmax, TVolumeUnit(unit));

        // --csv: the table as text; the .cfg stays as it was.
        const QByteArray before = readFile(file);
        const QString csv = path(QStringLiteral("gen.csv"));
        // The .cfg is needed even when the result goes to a CSV, since hmax is not among the
        // options and comes from the tank.
        Run r = run(QStringList{"table", "generate", file, "--tank", "3", "--csv", csv} + args);
        QVERIFY2(r.status == 0, r.err.constData());
        // The text holds the computed rows only: after a cut it simply ends early.
        QCOMPARE(readFile(csv), WriteTableText(expected.Rows));
        QCOMPARE(readFile(file), before);
        // A cut is said on standard error.
        QCOMPARE(r.err.contains("обрезана"), !expected.Note.isEmpty());

        // Into the .cfg: what export reads back is the core's table, with the
        // rows above a cut 0, as the editor saves them.
        r = run(QStringList{"table", "generate", file, "--tank", "3"} + args);
        QVERIFY2(r.status == 0, r.err.constData());
        r = run({"table", "export", file, "--tank", "3"});
        QVERIFY2(r.status == 0, r.err.constData());
        // Unlike the CSV above, the saved table has a row for every level up to hmax, so the
        // expected rows come from ShapeTableRows().
        QCOMPARE(r.out, WriteTableText(ShapeTableRows(expected)));
        // Guards the rows of data themselves: a full table has hmax / 10 + 1 rows, 251 for hmax
        // 2500, and only the shapes marked as cut may have fewer.
        QCOMPARE(expected.Rows.size() < hmax / 10 + 1, cut);
    }

    void generateRefusals_data()
    {
        // Status 2 is for options that are missing, unknown or contradict each other; status 1 is
        // for a well-formed command that the shape's limits or the station rule out.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        // A complete command for a horizontal tank. The rows that add to it contain a single
        // mistake each, so the message can be about nothing else.
        const QStringList h{"generate", "@cfg", "--tank", "1", "--shape", "horizontal", "--diameter", "2000", "--length",
                            "5000"};
        QTest::newRow("no shape") << QStringList{"generate", "@cfg", "--tank", "1"} << 2 << QByteArray("--shape");
        QTest::newRow("unknown shape") << QStringList{"generate", "@cfg", "--tank", "1", "--shape", "sphere"} << 2
                                       << QByteArray("sphere");
        QTest::newRow("no length") << QStringList{"generate", "@cfg", "--tank", "1", "--shape", "horizontal",
                                                  "--diameter", "2000"}
                                   << 2 << QByteArray("--length");
        // A known option that does not belong to the chosen shape is refused and not ignored.
        QTest::newRow("width of a cylinder") << h + QStringList{"--width", "10"} << 2 << QByteArray("--width");
        QTest::newRow("unknown ends") << h + QStringList{"--ends", "conical"} << 2 << QByteArray("conical");
        // No --ends is given, so the message has to name the kind of ends that a knuckle radius
        // needs.
        QTest::newRow("knuckle of flat ends") << h + QStringList{"--knuckle", "100"} << 2
                                              << QByteArray("--ends torispherical");
        // Slope and end heights are two ways to state the same tilt, so only one may be given.
        QTest::newRow("two tilts") << h + QStringList{"--slope", "5", "--end-heights", "0,30"} << 2
                                   << QByteArray("либо");
        QTest::newRow("not a number") << h + QStringList{"--slope", "five"} << 2 << QByteArray("five");
        QTest::newRow("unknown unit") << h + QStringList{"--unit", "m3"} << 2 << QByteArray("m3");
        // The number itself is valid, but 150 is over the limit of 100 mm per metre, hence status
        // 1 and not 2.
        QTest::newRow("too steep") << h + QStringList{"--slope", "150"} << 1 << QByteArray("100 мм/м");
        QTest::newRow("gauge off the cylinder") << h + QStringList{"--gauge-offset", "-3000"} << 1
                                                << QByteArray("цилиндрической части");
        // init() puts only tank 1 in use.
        QTest::newRow("tank not in use") << QStringList{"generate", "@cfg", "--tank", "2", "--shape", "vertical",
                                                        "--diameter", "2000"}
                                         << 1 << QByteArray("резервуар 2 не используется");
        // hmax 40 of tank 1: 12 ml every 10 mm rounds to 0 l.
        QTest::newRow("unit too coarse") << QStringList{"generate", "@cfg", "--tank", "1", "--shape", "rectangular",
                                                        "--length", "40", "--width", "30"}
                                         << 1 << QByteArray("единицу мельче");
    }

    void generateRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        const QByteArray before = readFile(cfg);
        // Qt Test builds the rows before init() has set cfg, so they carry the placeholder @cfg,
        // which is replaced here. args is a local copy, so the stored row does not change.
        for (QString &a : args) {
            if (a == QLatin1String("@cfg"))
                a = cfg;
        }
        const Run r = run(QStringList{QStringLiteral("table")} + args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // A refused command must not have written to the .cfg, not even the same values in another
        // form.
        QCOMPARE(readFile(cfg), before);
    }

    // The import's size bound to the byte: a text of exactly 4 MB is read
    // (blank lines after its points), one byte more is refused whole, the
    // .cfg left as it was.
    void sizeBoundToTheByte_data()
    {
        // Bytes added beyond 4 MB.
        QTest::addColumn<int>("over");
        QTest::newRow("exactly 4 MB") << 0;
        QTest::newRow("one byte more") << 1;
    }
    void sizeBoundToTheByte()
    {
        QFETCH(int, over);
        const QByteArray points = "0;0\r\n10;20\r\n20;44\r\n30;72\r\n40;101\r\n";
        // 4 * 1024 * 1024 = 4194304 bytes, the largest size accepted.
        const qsizetype size = 4 * 1024 * 1024 + over;
        // The points take 34 bytes and newlines fill the rest. Empty lines add no points, so only
        // the size can decide the result.
        QVERIFY(writeFile(path(QStringLiteral("big.csv")), points + QByteArray(size - points.size(), '\n')));
        // Checks the size on disk, as one byte gained or lost in writing would make both rows
        // meaningless.
        QCOMPARE(QFileInfo(path(QStringLiteral("big.csv"))).size(), size);
        const QByteArray before = readFile(cfg);
        const Run r = run({QStringLiteral("table"), QStringLiteral("import"), cfg, QStringLiteral("--tank"),
                           QStringLiteral("1"), path(QStringLiteral("big.csv"))});
        if (over == 0) {
            QVERIFY2(r.status == 0, r.err.constData());
            // The init() table is all zeros, so this item shows that the points were really
            // imported.
            QVERIFY(readFile(cfg).contains("<item level=\"20\" volume=\"44\"/>"));
        } else {
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains("больше 4 МБ: это не градуировочная таблица"), r.err.constData());
            QCOMPARE(readFile(cfg), before);
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("falling volumes") << QStringList{"import", "@cfg", "--tank", "1", "@bad.csv"} << 1
                                         << QByteArray("bad.csv: Строка 3: объём 5 не больше объёма в строке 2 (10)");
        // The file has falling volumes too, but the message must still name the unused tank.
        QTest::newRow("tank not in use") << QStringList{"import", "@cfg", "--tank", "2", "@bad.csv"} << 1
                                         << QByteArray("резервуар 2 не используется");
        QTest::newRow("no tank") << QStringList{"export", "@cfg"} << 2 << QByteArray("--tank");
        // Tanks are numbered from 1 to 16 on the command line, so 17 is a usage error whatever the
        // .cfg holds.
        QTest::newRow("tank 17") << QStringList{"export", "@cfg", "--tank", "17"} << 2 << QByteArray("от 1 до 16");
        // An empty list leaves the bare word table on the command line; the answer lists the
        // subcommands.
        QTest::newRow("no subcommand") << QStringList{} << 2 << QByteArray("export, import или generate");
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        // Written for every row, including those that do not import it.
        QVERIFY(writeFile(path(QStringLiteral("bad.csv")), "0;0\n10;10\n20;5\n"));
        const QByteArray before = readFile(cfg);
        // @cfg is tested first because other words with @ become files in the temporary folder:
        // @bad.csv turns into the path of bad.csv, and @cfg would turn into a file named cfg.
        for (QString &a : args) {
            if (a == QLatin1String("@cfg"))
                a = cfg;
            else if (a.startsWith(u'@'))
                a = path(a.mid(1));
        }
        const Run r = run(QStringList{QStringLiteral("table")} + args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // Holds for exports and usage errors as well as for the refused imports.
        QCOMPARE(readFile(cfg), before);
    }
};

// Builds main() without a GUI. The .moc include must come after the class, whose Q_OBJECT code it
// supplies.
QTEST_GUILESS_MAIN(TestCliTable)
#include "tst_cli_table.moc"
