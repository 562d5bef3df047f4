// Saving and loading ".cfg" files through the core, with tables read from tarn-emu.
#include "common/EmuProcess.h"
#include "common/ErrorKind.h"
#include "common/MissingDevice.h"
#include "config/Error.h"
#include "terminal/ConfigFile.h"
#include "terminal/Controller.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalCommand.h"

#include <QTemporaryDir>
#include <QTest>

// SaveToFile is checked with a live emulator, with a port that cannot be opened and with no
// terminal at all, and its files are read back through LoadFromFile or LoadOverHeld. A link
// failure comes back in the save result, while a file failure is thrown as TError. Loading is held
// to an all-or-nothing rule: a file that cannot be read leaves the caller's config and tables as
// they were. Files go to one temporary folder under different names, so the tests do not depend on
// each other's output.
class TstConfigFile : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    // Copies the raw memory of the struct, so a snapshot taken earlier does not follow later
    // changes and a single comparison covers all fields at once.
    static QByteArray bytesOf(const TTerminalConfig &c) { return QByteArray(reinterpret_cast<const char *>(&c), sizeof c); }

private slots:
    void saveReadsMissingTablesThenLoadGivesThemBack()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        TTerminal t;
        t.SetLinkSettings(TLinkSettings::ForPort(1, {{1, emu.device()}}));
        TTerminalConfig config = EmptyConfig();
        // Must come before the save: the config says which tanks are in use, and so which tables
        // SaveToFile has to fetch.
        ReadConfig(t, config);
        TTankTables tables;
        ResetTankTables(tables);
        QStringList announced;
        const QString file = tmp.filePath(QStringLiteral("a.cfg"));
        // The tables are still empty here, so the save has to read them over the link; the
        // callback gets the zero-based index of each tank whose table is read.
        const TSaveResult result = SaveToFile(&t, config, tables, file, [&](int i) { announced << QString::number(i); });
        QVERIFY(result.TanksWithoutTable.isEmpty());
        QCOMPARE(announced, QStringList({"0", "1", "2", "3"}));
        for (int i = 0; i < 4; ++i)
            QVERIFY(tables[i].Loaded);
        QVERIFY(!tables[4].Loaded); // not in use: not read

        // Fresh objects, so that whatever is found in them below can only have come from the file.
        TTerminalConfig loaded = EmptyConfig();
        TTankTables loadedTables;
        LoadFromFile(file, loaded, loadedTables, QStringLiteral("528064"));
        QCOMPARE(int16_t(loaded.tanks[2].hmax), int16_t(config.tanks[2].hmax));
        const QByteArray controllerTables = emu.file(QStringLiteral("tanks.tbl"));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(loadedTables[i].Loaded && loadedTables[i].Modified);
            // Entries above hmax are not in the file; the sample station keeps them zero.
            QCOMPARE(loadedTables[i].ToBytes(), controllerTables.mid(i * 1600, 1600));
        }
    }

    void saveWithoutControllerLeavesTablesOut()
    {
        TTerminalConfig config = EmptyConfig();
        ResetConfig(config);
        // Two tanks in use and no table for either, so the save must try the link, which leads to
        // a device that does not exist.
        config.tanks[1].active = 1;
        config.tanks[1].hmax = 100;
        config.tanks[6].active = 1;
        TTankTables tables;
        ResetTankTables(tables);
        TTerminal t;
        const QString missing = MissingDevice();
        t.SetLinkSettings(TLinkSettings::ForPort(2, {{2, missing}}));
        const QString file = tmp.filePath(QStringLiteral("b.cfg"));
        // The unreachable controller does not stop the save: the file is still written, and the
        // result lists the zero-based tanks left out and why.
        const TSaveResult result = SaveToFile(&t, config, tables, file);
        QCOMPARE(result.TanksWithoutTable, QList<int>({1, 6}));
        QVERIFY2(result.Failure.contains(QStringLiteral("COM2 (%1): ").arg(missing)), qPrintable(result.Failure));
        QVERIFY(!tables[1].Loaded);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray doc = f.readAll();
        // No table element at all may be written, not even one filled with zeros, because a later
        // load would take it for real data.
        QVERIFY(!doc.contains("<tbl"));
        // A later load does not take zeros for the controller's table.
        TTerminalConfig loaded = EmptyConfig();
        TTankTables loadedTables;
        LoadFromFile(file, loaded, loadedTables, QString());
        QVERIFY(!loadedTables[1].Loaded && !loadedTables[1].Modified);
        QCOMPARE(int16_t(loaded.tanks[1].hmax), int16_t(100));
    }

    void saveReplacesExistingFileWhole()
    {
        const QString file = tmp.filePath(QStringLiteral("c.cfg"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Much longer than the new document, so a save that wrote over the old bytes without
            // shortening the file would leave x's at the end. The enclosing block closes the file
            // before the save.
            f.write(QByteArray(100000, 'x'));
        }
        TTerminalConfig config = EmptyConfig();
        ResetConfig(config);
        TTankTables tables;
        ResetTankTables(tables);
        // A null terminal is accepted: the save then works only from the config and tables passed
        // in.
        SaveToFile(nullptr, config, tables, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray doc = f.readAll();
        QVERIFY(doc.startsWith("<?xml"));
        QVERIFY(!doc.contains("xxxx"));
        QVERIFY(doc.size() < 2000);
    }

    void failedSaveRaisesWithTheFileName()
    {
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        // The folder is never created, so the file cannot be opened for writing, and the error has
        // to name it.
        const QString file = tmp.filePath(QStringLiteral("no-such-folder/d.cfg"));
        try {
            SaveToFile(nullptr, config, tables, file);
            QFAIL("save succeeded");
        } catch (const TError &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("d.cfg")), qPrintable(e.Message()));
            QCOMPARE(e.Kind(), TErrorKind::File);
        }
    }

    void loadFailuresChangeNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // Empty content means that the test does not create the file.
        QTest::newRow("missing file") << "missing.cfg" << QByteArray();
        // The opening tags are well formed and the error shows only at the closing one, so a
        // loader that filled in the config while reading would already have changed it.
        QTest::newRow("malformed") << "bad.cfg" << QByteArray("<configure><fuels><item index=\"0\"></configure>");
        QTest::newRow("not xml") << "text.cfg" << QByteArray("hello");
    }
    void loadFailuresChangeNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString file = tmp.filePath(name);
        if (!content.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        TTerminalConfig config = EmptyConfig();
        // Fills every byte with a non-zero pattern, so that even resetting a field to zero would
        // show in the comparison.
        std::memset(&config, 0x42, sizeof config);
        const QByteArray before = bytesOf(config);
        TTankTables tables;
        ResetTankTables(tables);
        // Marks one table as edited by the user; a load that cleared the tables before it had
        // parsed the file would lose this.
        tables[2].Loaded = tables[2].Modified = true;
        tables[2].Volumes[3] = 33;
        QVERIFY_THROWS_EXCEPTION(TError, LoadFromFile(file, config, tables, QString()));
        QCOMPARE(bytesOf(config), before);
        QVERIFY(tables[2].Modified);
        QCOMPARE(tables[2].Volumes[3], 33);
        // The config comes back as a return value here, so the tables are what a failed call could
        // still damage.
        QVERIFY_THROWS_EXCEPTION(TError, (void)LoadOverHeld(file, config, tables, QString()));
        QVERIFY(tables[2].Modified);
        QCOMPARE(tables[2].Volumes[3], 33);
    }

    // A file over what the controller holds: what a .cfg does not carry stays as held.
    void loadOverHeldKeepsWhatTheFileDoesNotCarry()
    {
        TTerminalConfig saved = EmptyConfig();
        ResetConfig(saved);
        saved.tanks[0].active = 1;
        saved.tanks[0].hmax = 2000;
        saved.printer.baudrate = 9600;
        TTankTables savedTables;
        ResetTankTables(savedTables);
        // Without this flag the table would count as missing, and with no terminal there would be
        // no way to read it.
        savedTables[0].Loaded = true;
        savedTables[0].Volumes[1] = 40;
        const QString file = tmp.filePath(QStringLiteral("over.cfg"));
        SaveToFile(nullptr, saved, savedTables, file);

        TTerminalConfig held = EmptyConfig();
        ResetConfig(held);
        // hmax and baudrate differ from the saved values, so the result shows which side won: the
        // file's 2000 and 9600 replace 3000 and 19200. cut_type and copy_doc are not carried by
        // the file and must stay 2 and 1.
        held.tanks[0].hmax = 3000;
        held.printer.baudrate = 19200;
        held.printer.cut_type = 2;
        held.printer.copy_doc = 1;
        const QByteArray heldBytes = bytesOf(held);
        TTankTables tables;
        ResetTankTables(tables);
        tables[4].Loaded = true; // what the caller had: not the file's
        const TTerminalConfig over = LoadOverHeld(file, held, tables, QString());
        // The merge is made in the returned copy; the held config must not change.
        QCOMPARE(bytesOf(held), heldBytes);
        QCOMPARE(int16_t(over.tanks[0].hmax), int16_t(2000));
        QCOMPARE(over.printer.baudrate, int32_t(9600));
        QCOMPARE(over.printer.cut_type, uint8_t(2));
        QCOMPARE(over.printer.copy_doc, uint8_t(1));
        QVERIFY(tables[0].Loaded);
        QCOMPARE(tables[0].Volumes[1], 40);
        // Tables are not merged as the config is: they are replaced by the file's set, so a table
        // the caller had loaded does not survive if the file lacks it.
        QVERIFY(!tables[4].Loaded);
    }
};

QTEST_GUILESS_MAIN(TstConfigFile)
#include "tst_configfile.moc"
