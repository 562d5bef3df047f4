// The station document without a window: a .cfg loaded and named, edits
// against what it was saved as, the names it goes by, and a read from
// tarn-emu that replaces it or, failing, leaves it cleared and holding no
// configuration.
#include "StationDocument.h"
#include "common/CleanStation.h"
#include "common/EmuProcess.h"
#include "common/EmuTerminal.h"
#include "common/ErrorKind.h"
#include "common/LinkSetup.h"
#include "config/CfgFile.h"
#include "config/Error.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class TstStationDocument : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    static bool holdsStation(const TStationDocument &doc)
    {
        return FieldToStr(doc.Config.azsinfo.name, 19) == QStringLiteral("АЗС №3") && doc.Tables[0].Loaded
            && doc.Tables[0].Volumes[100] == CleanTables()[0].Volumes[100] && !doc.Tables[3].Loaded;
    }

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file") << TStationDocument::FileName(QStringLiteral("/data/stations/azs3.cfg"))
                              << QStringLiteral("azs3.cfg");
        QTest::newRow("controller") << TStationDocument::ControllerName(7) << QStringLiteral("Контроллер COM7");
        QTest::newRow("revision") << TStationDocument::RevisionName(QStringLiteral("Тарн_АЗС_3"),
                                                                    QStringLiteral("0123456789abcdef0123"))
                                  << QStringLiteral("Тарн_АЗС_3 (0123456789)");
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(name, expected);
    }

    // A file loaded replaces what the document held and is what it is saved
    // as; an edit of a field or of a table's level differs from that until
    // the document is saved again.
    void loadEditSave()
    {
        const QString path = writeFile(QStringLiteral("azs3.cfg"), WriteCfg(CleanStation(), CleanTables()));
        TStationDocument doc;
        doc.SetHoldsNoConfig(true); // as after a failed read
        QSignalSpy cleared(&doc, &TStationDocument::cleared);
        QSignalSpy replaced(&doc, &TStationDocument::replaced);
        doc.LoadFile(path, {}, TStationDocument::FileName(path));
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(replaced.at(0).at(0).toString(), QStringLiteral("azs3.cfg"));
        QCOMPARE(doc.Name(), QStringLiteral("azs3.cfg"));
        QVERIFY(holdsStation(doc));
        QVERIFY(!doc.HoldsNoConfig());
        QVERIFY(!doc.HasUnsavedEdits());

        QSignalSpy changed(&doc, &TStationDocument::changed);
        StrToField(QStringLiteral("АЗС №4"), doc.Config.azsinfo.name, 19);
        doc.NoteEdited();
        QCOMPARE(changed.count(), 1);
        QVERIFY(doc.HasUnsavedEdits());
        doc.SetSaved(QStringLiteral("azs4.cfg"));
        QCOMPARE(doc.Name(), QStringLiteral("azs4.cfg"));
        QVERIFY(!doc.HasUnsavedEdits());

        // The pages as they store the configuration are what is compared.
        TTerminalConfig pages = doc.Config;
        StrToField(QStringLiteral("АЗС №5"), pages.azsinfo.name, 19);
        QVERIFY(doc.HasUnsavedEdits(pages));
        QVERIFY(!doc.HasUnsavedEdits(doc.Config));

        doc.Tables[1].Volumes[10] += 1;
        QVERIFY(doc.HasUnsavedEdits());
        doc.Tables[1].Volumes[10] -= 1;
        QVERIFY(!doc.HasUnsavedEdits());
    }

    // A file that cannot be parsed changes nothing: not the configuration,
    // not the name, and the view is told nothing.
    void unreadableFileChangesNothing()
    {
        const QString good = writeFile(QStringLiteral("good.cfg"), WriteCfg(CleanStation(), CleanTables()));
        const QString bad = writeFile(QStringLiteral("bad.cfg"), "this is no configuration");
        TStationDocument doc;
        doc.LoadFile(good, {}, QStringLiteral("good.cfg"));
        QSignalSpy cleared(&doc, &TStationDocument::cleared);
        QSignalSpy replaced(&doc, &TStationDocument::replaced);
        QVERIFY_THROWS_EXCEPTION(TError, doc.LoadFile(bad, {}, QStringLiteral("bad.cfg")));
        QCOMPARE(doc.Name(), QStringLiteral("good.cfg"));
        QVERIFY(holdsStation(doc));
        QVERIFY(!doc.HasUnsavedEdits());
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(replaced.count(), 0);
    }

    // Tables read from the controller after the save are no edits once adopted.
    void readTablesAreAdopted()
    {
        TStationDocument doc;
        doc.SetSaved(QStringLiteral("Контроллер COM1"));
        doc.Tables[2].Loaded = true; // read, not modified
        doc.Tables[2].Volumes[5] = 77;
        QVERIFY(doc.HasUnsavedEdits());
        doc.AdoptReadTables();
        QVERIFY(!doc.HasUnsavedEdits());
        doc.Tables[2].Modified = true;
        doc.Tables[2].Volumes[5] = 78;
        QVERIFY(doc.HasUnsavedEdits());
    }

    // A read from the controller replaces the document, named as given; it
    // keeps the controller's bytes for the write that follows.
    void readFromController()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        const std::unique_ptr<TTerminal> terminal = OpenOnEmulator(emu);
        const QString file = writeFile(QStringLiteral("azs3.cfg"), WriteCfg(CleanStation(), CleanTables()));
        TStationDocument doc;
        doc.LoadFile(file, {}, QStringLiteral("azs3.cfg"));
        QSignalSpy noConfig(&doc, &TStationDocument::noConfigChanged);
        QSignalSpy replaced(&doc, &TStationDocument::replaced);
        QCOMPARE(doc.ReadFromController(*terminal, TStationDocument::ControllerName(3)), 898);
        QCOMPARE(doc.Name(), QStringLiteral("Контроллер COM3"));
        QCOMPARE(replaced.count(), 1);
        // Held no configuration while the read ran, and holds one now.
        QCOMPARE(noConfig.count(), 2);
        QCOMPARE(noConfig.at(0).at(0).toBool(), true);
        QVERIFY(!doc.HoldsNoConfig());
        QCOMPARE(ConfigToImage(doc.Config), ConfigToImage(ConfigFromImage(emu.file(QStringLiteral("config")))));
        QCOMPARE(doc.ControllerState.Image, emu.file(QStringLiteral("config")));
        // The file's tables are forgotten: the controller's are not read yet.
        for (const TTankTable &t : doc.Tables)
            QVERIFY(!t.Loaded);
        QVERIFY(!doc.HasUnsavedEdits());
    }

    // A controller that does not answer: the document is left cleared,
    // unnamed and holding no configuration.
    void failedReadLeavesNoConfiguration()
    {
        EmuProcess emu({QStringLiteral("--silent-after"), QStringLiteral("0")});
        QVERIFY(emu.start());
        const std::unique_ptr<TTerminal> terminal = OpenOnEmulator(emu);
        SetCommandTimeout(*terminal, 300ms);
        const QString file = writeFile(QStringLiteral("azs3.cfg"), WriteCfg(CleanStation(), CleanTables()));
        TStationDocument doc;
        doc.LoadFile(file, {}, QStringLiteral("azs3.cfg"));
        try {
            (void)doc.ReadFromController(*terminal, TStationDocument::ControllerName(3));
            QFAIL("read");
        } catch (const TError &e) {
            QCOMPARE(e.Kind(), TErrorKind::Timeout);
        }
        QVERIFY(doc.HoldsNoConfig());
        QCOMPARE(doc.Name(), QString());
        for (const TTankTable &t : doc.Tables)
            QVERIFY(!t.Loaded);
        QVERIFY(!doc.HasUnsavedEdits());
    }
};

QTEST_GUILESS_MAIN(TstStationDocument)
#include "tst_stationdocument.moc"
