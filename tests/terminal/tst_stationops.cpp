// The station's operations that the window and the command-line tool share:
// the owed "reload" kept per station in the user's data folder, and the
// controller's side read against tarn-emu with what was not read said once.
#include "common/EmuProcess.h"
#include "common/EmuTerminal.h"
#include "config/Error.h"
#include "terminal/StationOps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TstStationOps : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    }

    // Each station is owed its own "reload"; the file is rewritten whole, and
    // the folder holds nothing else.
    void owedReloadIsKeptPerStation()
    {
        const QString serial = QStringLiteral("/dev/ttyUSB0"), net = QStringLiteral("tcp://127.0.0.1:4001");
        QCOMPARE(OwedReloadsFile(), m_dir.filePath(QStringLiteral("data/tarn-conf/reload-owed")));
        QVERIFY(!IsReloadOwed(serial));
        SetReloadOwed(serial, true);
        SetReloadOwed(net, true);
        SetReloadOwed(serial, true); // once
        QVERIFY(IsReloadOwed(serial) && IsReloadOwed(net));
        SetReloadOwed(serial, false);
        QVERIFY(!IsReloadOwed(serial) && IsReloadOwed(net));
        QFile file(OwedReloadsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("tcp://127.0.0.1:4001\n"));
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("data/tarn-conf"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("reload-owed")});
        SetReloadOwed(net, false);
        QVERIFY(!IsReloadOwed(net));
        QVERIFY(!IsReloadOwed(QString()));
    }

    // A data folder that cannot be made: the failure says so, nothing is owed.
    void owedReloadWhereNoFolderCanBeMade()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toUtf8());
        try {
            SetReloadOwed(QStringLiteral("/dev/ttyS0"), true);
            QFAIL("kept");
        } catch (const TError &e) {
            QCOMPARE(e.Kind(), TErrorKind::File);
            QVERIFY2(e.Message().startsWith(QStringLiteral("Не удалось создать папку")), qPrintable(e.Message()));
        }
        QVERIFY(!IsReloadOwed(QStringLiteral("/dev/ttyS0")));
        qputenv("XDG_DATA_HOME", saved);
    }

    void notReadTexts_data()
    {
        QTest::addColumn<QList<int>>("tables");
        QTest::addColumn<QString>("compared");
        QTest::addColumn<QString>("checked");
        QTest::newRow("none") << QList<int>{} << QString() << QString();
        QTest::newRow("one") << QList<int>{2} << "Таблица резервуара 3 не прочитана и не сравнена"
                             << "Таблица резервуара 3 не прочитана и не проверена";
        QTest::newRow("several") << QList<int>{1, 2, 15} << "Таблицы резервуаров 2, 3, 16 не прочитаны и не сравнены"
                                 << "Таблицы резервуаров 2, 3, 16 не прочитаны и не проверены";
    }
    void notReadTexts()
    {
        QFETCH(QList<int>, tables);
        QFETCH(QString, compared);
        QFETCH(QString, checked);
        QCOMPARE(NotComparedText(tables), compared);
        QCOMPARE(NotCheckedText(tables), checked);
    }

    // The configuration and the tables in use; a table the controller cannot
    // send is no failure of the read: which were read, which not and why.
    void controllerSideSaysWhatWasNotRead()
    {
        // "config" and table 1 are answered; the controller hangs up on table 2.
        EmuProcess emu({QStringLiteral("--hangup-after"), QStringLiteral("2")});
        QVERIFY(emu.start());
        const auto terminal = OpenOnEmulator(emu);
        QList<int> asked;
        TControllerState state;
        const TControllerSide side =
            ReadControllerSide(*terminal, TablesInUse, &state, [&](int index) { asked << index; });
        QCOMPARE(side.Received, 898);
        QCOMPARE(TablesInUse(side.Config), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(asked, (QList<int>{0, 1}));
        QCOMPARE(side.TablesRead.Read, QList<int>{0});
        QCOMPARE(side.TablesRead.Unread, (QList<int>{1, 2, 3}));
        QVERIFY(!side.Complete());
        QCOMPARE(LoadedTables(side.Tables), QList<int>{0});
        QCOMPARE(side.TablesRead.Failure.Message(),
                 QStringLiteral("Не удалось прочитать градуировочную таблицу резервуара 2 из контроллера"));
        QVERIFY(state.ImageKnown && !state.Tables[0].isEmpty() && state.Tables[1].isEmpty());
        QCOMPARE(NotComparedText(side.TablesRead.Unread),
                 QStringLiteral("Таблицы резервуаров 2, 3, 4 не прочитаны и не сравнены"));
    }
};

QTEST_GUILESS_MAIN(TstStationOps)
#include "tst_stationops.moc"
