// "Парк станций" in the real window: the fleet's roster from the station
// library, filtered by group; a station's newest revision opened in the
// pages by a double-click, asking first about unsaved edits; "Опросить" over
// loopback TCP to emulated stations (and an address where nothing listens),
// each row following its station, the library checked with `git`; "Стоп"
// and closing the window while the emulator's gate holds a reply.
#include "LibraryCommands.h"
#include "common/FleetWindow.h"
#include "config/Cp1251.h"
#include "library/Events.h"

#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>

using namespace FleetWindow;

class TstFleetWindow : public QObject, public TFleetWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("GIT_CONFIG_NOSYSTEM", "1"); }
    void cleanup() { m_stations.clear(); }

    // Through the menu "Контроллер": every station of the roster with its
    // name, groups and link, never read yet; the groups filter the list.
    void listAndFilterByGroup()
    {
        QVERIFY(startWithRoster({
            rosterStation("azs7", "ООО Тарн-Ойл, АЗС №7", "tcp://127.0.0.1:4007", {"north", "24h"}),
            rosterStation("azs9", "АЗС 9", "rfc2217://127.0.0.1:4009", {"north"}),
            rosterStation("depot", "Склад", "tcp://127.0.0.1:4010", {}),
            rosterStation("south2", "АЗС Юг-2", "tcp://127.0.0.1:4012", {"south", "24h"}),
        }));
        QMenuBar *bar = w->menuBar();
        User::click(bar, bar->actionGeometry(w->Actions->mnController->menuAction()).center());
        QTRY_VERIFY(w->Actions->mnController->isVisible());
        User::click(w->Actions->mnController,
                    w->Actions->mnController->actionGeometry(w->Actions->acFleet).center());
        TfmFleet *fleet = activeFleet();
        QVERIFY(fleet);
        QCOMPARE(fleet->windowTitle(), QStringLiteral("Парк станций"));
        QCOMPARE(column(fleet, TFleetTableModel::ColStation), QStringList({"azs7", "azs9", "depot", "south2"}));
        QCOMPARE(column(fleet, TFleetTableModel::ColName),
                 QStringList({"ООО Тарн-Ойл, АЗС №7", "АЗС 9", "Склад", "АЗС Юг-2"}));
        QCOMPARE(column(fleet, TFleetTableModel::ColGroups), QStringList({"north, 24h", "north", "", "south, 24h"}));
        QCOMPARE(column(fleet, TFleetTableModel::ColLink),
                 QStringList({"tcp://127.0.0.1:4007", "rfc2217://127.0.0.1:4009", "tcp://127.0.0.1:4010",
                              "tcp://127.0.0.1:4012"}));
        QCOMPARE(column(fleet, TFleetTableModel::ColLastRead), QStringList(4, QStringLiteral("никогда")));
        QCOMPARE(column(fleet, TFleetTableModel::ColResult), QStringList(4, QStringLiteral("не опрашивалась")));
        QStringList groups;
        for (int i = 0; i < fleet->cbGroup->count(); ++i)
            groups << fleet->cbGroup->itemText(i);
        QCOMPARE(groups, QStringList({"Все группы", "24h", "north", "south"}));

        chooseGroup(fleet, QStringLiteral("north"));
        QCOMPARE(column(fleet, TFleetTableModel::ColStation), QStringList({"azs7", "azs9"}));
        chooseGroup(fleet, QStringLiteral("24h"));
        QCOMPARE(column(fleet, TFleetTableModel::ColStation), QStringList({"azs7", "south2"}));
        chooseGroup(fleet, QStringLiteral("Все группы"));
        QCOMPARE(column(fleet, TFleetTableModel::ColStation).size(), 4);
        QVERIFY(fleet->btnPollAll->isEnabled());
        QVERIFY(!fleet->btnPoll->isEnabled()); // nothing chosen yet
        QVERIFY(!fleet->btnStop->isEnabled());
    }

    // A library without a roster says how to make one.
    void noRosterSaysHow()
    {
        QVERIFY(start());
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        QCOMPARE(fleet->tvStations->model()->rowCount(), 0);
        QVERIFY2(fleet->lblStatus->text().contains(QStringLiteral("нет парка станций")),
                 qPrintable(fleet->lblStatus->text()));
        QVERIFY(fleet->lblStatus->text().contains(QStringLiteral("tarn-conf-cli fleet import")));
        QVERIFY(!fleet->btnPollAll->isEnabled());
    }

    // A double-click opens the station's newest revision in the pages. With
    // unsaved edits the window asks first, naming the revision: "Отмена"
    // keeps the edits, "Не сохранять" opens it. A station never read says so.
    void doubleClickOpensNewestRevision()
    {
        QVERIFY(startWithRoster({rosterStation("azs7", "АЗС 7", "tcp://127.0.0.1:4007", {"north"}),
                                 rosterStation("azs9", "АЗС 9", "tcp://127.0.0.1:4009", {"north"})}));
        Library::TRevision newest;
        {
            Library::TLibrary library(windowLibrary());
            const TTankTables none = LibraryStation::noTables();
            Library::Record(library, QStringLiteral("azs7"),
                            Library::MakeSnapshot(LibraryStation::station("Тарн-Ойл", "Старая"), none, {}),
                            QStringLiteral("Чтение, tcp://127.0.0.1:4007"),
                            QDateTime::currentDateTime().addDays(-2));
            Library::Record(library, QStringLiteral("azs7"),
                            Library::MakeSnapshot(LibraryStation::station("Тарн-Ойл", "Новая"), none, {}),
                            QStringLiteral("Правка"), QDateTime::currentDateTime().addDays(-1));
            newest = library.Log(QStringLiteral("azs7")).first();
        }
        QCOMPARE(newest.Summary, QStringLiteral("Правка"));

        // Edits on the pages, not saved.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("Правка"));
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        User::click(w->pc->tabBar(), w->pc->tabBar()->tabRect(w->pc->indexOf(w->tsTerminal)).center());
        QCOMPARE(w->pc->currentWidget(), w->tsTerminal);

        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        TQuestionAnswers questions(w.get());
        const QString asked = QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены в "
                                             "файл.\nРевизия станции АЗС 7 (azs7) от %1 («Правка») заменит их.")
                                  .arg(newest.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Cancel);
        doubleClickStation(fleet, QStringLiteral("azs7"));
        QCOMPARE(questions.texts(TQuestionId::UnsavedEdits), QStringList{asked});
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Правка"));
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        QVERIFY(fleet->isVisible());

        questions.give(TQuestionId::UnsavedEdits, TAnswer::Discard);
        doubleClickStation(fleet, QStringLiteral("azs7"));
        QCOMPARE(questions.texts(TQuestionId::UnsavedEdits), (QStringList{asked, asked}));
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Новая"));
        QVERIFY(!w->tsConfig->HasUnsavedEdits());
        QCOMPARE(w->pc->currentWidget(), w->tsConfig);
        // The main window comes forward with the pages.
        QTRY_COMPARE(QApplication::activeWindow(), w.get());
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("АЗС 7 (azs7), ревизия «Правка» от ")), qPrintable(w->windowTitle()));
        QVERIFY2(fleet->lblStatus->text().startsWith(QStringLiteral("Открыта ревизия станции azs7")),
                 qPrintable(fleet->lblStatus->text()));

        // Never read: nothing to open, the pages stay, nothing asked.
        QApplication::setActiveWindow(fleet);
        QVERIFY(QTest::qWaitForWindowActive(fleet));
        doubleClickStation(fleet, QStringLiteral("azs9"));
        QVERIFY2(fleet->lblStatus->text().contains(QStringLiteral("нет ни одной ревизии станции azs9")),
                 qPrintable(fleet->lblStatus->text()));
        QCOMPARE(questions.asked.size(), 2);
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Новая"));

        // Enter on the chosen station opens it as a double-click does.
        User::reactivate(w.get());
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("Ещё правка"));
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        QApplication::setActiveWindow(fleet);
        QVERIFY(QTest::qWaitForWindowActive(fleet));
        const int row = shownRow(fleet, QStringLiteral("azs7"));
        User::click(fleet->tvStations->viewport(),
                    fleet->tvStations->visualRect(fleet->tvStations->model()->index(row, 1)).center());
        QCOMPARE(User::focus(), fleet->tvStations);
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Discard);
        User::key(Qt::Key_Return);
        QCOMPARE(questions.asked.size(), 3);
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Новая"));
    }

    // "Опросить все": each station read into the library (its bytes the
    // emulator's), the address where nothing listens failed with its
    // message, the progress counted; again over one group: unchanged, one
    // commit more (the record's); one station chosen after its controller
    // changed: changed outside the library. The window shows the record when
    // opened again.
    void pollShowsEachStation()
    {
        const QString l1 = listening(), l2 = listening(), l3 = listening(), dead = nothingListens();
        QVERIFY(!l1.isEmpty() && !l2.isEmpty() && !l3.isEmpty() && !dead.isEmpty());
        QVERIFY(startWithRoster({rosterStation("azs1", "АЗС 1", l1, {"north"}),
                                 rosterStation("azs2", "АЗС 2", l2, {"north"}),
                                 rosterStation("azs3", "АЗС 3", l3, {"south"}),
                                 rosterStation("dead", "Закрытая", dead, {"south"})}));
        const QString lib = windowLibrary();
        const int rosterOnly = commits(lib);
        w->LibrarySettings.Author = QStringLiteral("Инженер");
        w->LibrarySettings.Email = QStringLiteral("engineer@example.org");
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        QSignalSpy finished(fleet, &TfmFleet::sweepFinished);

        User::click(fleet->btnPollAll);
        QVERIFY(fleet->btnStop->isEnabled());
        QVERIFY(!fleet->btnPollAll->isEnabled());
        QVERIFY(fleet->pbProgress->isVisible());
        QVERIFY(finished.wait(60000));
        for (const char *key : {"azs1", "azs2", "azs3"}) {
            QCOMPARE(resultOf(fleet, key), QStringLiteral("прочитана: Новая станция"));
            QCOMPARE(toneOf(fleet, key), TFleetTableModel::TTone::Read);
            QVERIFY(cell(fleet, key, TFleetTableModel::ColLastRead) != QStringLiteral("никогда"));
        }
        const QString failure = resultOf(fleet, "dead");
        QVERIFY2(failure.startsWith(QStringLiteral("сбой: ")) && failure.contains(dead.mid(6)), qPrintable(failure));
        QCOMPARE(toneOf(fleet, "dead"), TFleetTableModel::TTone::Failed);
        QCOMPARE(cell(fleet, "dead", TFleetTableModel::ColLastRead), QStringLiteral("никогда"));
        // Colour: the failure's differs from a read's.
        const int deadRow = fleet->Model->RowOf("dead"), readRow = fleet->Model->RowOf("azs1");
        QVERIFY(fleet->Model->index(deadRow, TFleetTableModel::ColResult).data(Qt::BackgroundRole)
                != fleet->Model->index(readRow, TFleetTableModel::ColResult).data(Qt::BackgroundRole));
        QCOMPARE(fleet->lblStatus->text(), QStringLiteral("Опрос закончен: прочитано 3 из 4, сбоев: 1"));
        QCOMPARE(fleet->pbProgress->value(), 4);
        QCOMPARE(fleet->pbProgress->maximum(), 4);
        QVERIFY(fleet->btnPollAll->isEnabled());
        QVERIFY(!fleet->btnStop->isEnabled());
        // Three stations and the record.
        QCOMPARE(commits(lib), rosterOnly + 4);
        QCOMPARE(git(lib, {"log", "-1", "--format=%s"}),
                 QStringLiteral("Опрос парка: окно, 4 станции, прочитано 3, сбоев 1"));
        // Signed as the window's library settings say.
        QCOMPARE(git(lib, {"log", "-4", "--format=%an <%ae>"}).split('\n'),
                 QStringList(4, QStringLiteral("Инженер <engineer@example.org>")));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(runTool(QStringLiteral("git"), {"-C", lib, "show", QStringLiteral("main:stations/azs%1/config").arg(i + 1)}).out,
                     m_stations[size_t(i)]->file(QStringLiteral("config")));
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());

        // Again, the group "north" only: nothing changed, one commit (the record).
        chooseGroup(fleet, QStringLiteral("north"));
        User::click(fleet->btnPollAll);
        QVERIFY(finished.wait(60000));
        QCOMPARE(resultOf(fleet, "azs1"), QStringLiteral("без изменений"));
        QCOMPARE(resultOf(fleet, "azs2"), QStringLiteral("без изменений"));
        QCOMPARE(toneOf(fleet, "azs2"), TFleetTableModel::TTone::Unchanged);
        QCOMPARE(resultOf(fleet, "azs3"), QStringLiteral("прочитана: Новая станция")); // not polled
        QCOMPARE(fleet->lblStatus->text(), QStringLiteral("Опрос закончен: прочитано 2 из 2, сбоев: 0"));
        QCOMPARE(commits(lib), rosterOnly + 5);

        // Someone changed azs2 at the station: chosen and polled alone.
        EmuProcess &second = *m_stations[1];
        second.writeFile(QStringLiteral("config"), renamed(second.file(QStringLiteral("config")), ToCp1251(QStringLiteral("Чужая"))));
        clickRow(fleet, QStringLiteral("azs2"));
        QVERIFY(fleet->btnPoll->isEnabled());
        User::click(fleet->btnPoll);
        QVERIFY(finished.wait(60000));
        QCOMPARE(resultOf(fleet, "azs2"), QStringLiteral("изменена вне библиотеки: 1 изменение"));
        QCOMPARE(toneOf(fleet, "azs2"), TFleetTableModel::TTone::ChangedOutside);
        QVERIFY2(fleet->Model->index(fleet->Model->RowOf("azs2"), TFleetTableModel::ColResult)
                     .data(Qt::ToolTipRole).toString().contains(QStringLiteral("Чужая")),
                 qPrintable(fleet->Model->index(fleet->Model->RowOf("azs2"), TFleetTableModel::ColResult)
                                .data(Qt::ToolTipRole).toString()));
        QCOMPARE(fleet->lblStatus->text(), QStringLiteral("Опрос закончен: прочитано 1 из 1, сбоев: 0"));
        QCOMPARE(commits(lib), rosterOnly + 7);
        QCOMPARE(runTool(QStringLiteral("git"), {"-C", lib, "show", "main:stations/azs2/config"}).out,
                 second.file(QStringLiteral("config")));

        // Closed and opened again: what the record says of each.
        User::click(fleet->btnClose);
        QTRY_VERIFY(!fleet->isVisible());
        User::reactivate(w.get());
        QCOMPARE(openFleetFromToolBar(), fleet);
        QCOMPARE(fleet->cbGroup->currentText(), QStringLiteral("north"));
        chooseGroup(fleet, QStringLiteral("Все группы"));
        QCOMPARE(resultOf(fleet, "azs1"), QStringLiteral("без изменений"));
        QCOMPARE(resultOf(fleet, "azs2"), QStringLiteral("изменена вне библиотеки"));
        QCOMPARE(resultOf(fleet, "azs3"), QStringLiteral("прочитана"));
        QCOMPARE(resultOf(fleet, "dead"), failure);
        QCOMPARE(toneOf(fleet, "dead"), TFleetTableModel::TTone::Failed);
        QVERIFY(cell(fleet, "azs3", TFleetTableModel::ColLastRead) != QStringLiteral("никогда"));
    }

    // "Стоп" while the first station's reply is held by its emulator's gate,
    // one session at a time: the dialog answers meanwhile; the held command
    // ends, nothing more is sent to that station and nothing of it is
    // committed; the stations waiting never start.
    void stopInTheMiddle()
    {
        const QString gated = listening({QStringLiteral("--gate"), QStringLiteral("rdfile config")});
        const QString l2 = listening(), l3 = listening();
        QVERIFY(!gated.isEmpty() && !l2.isEmpty() && !l3.isEmpty());
        QVERIFY(startWithRoster({rosterStation("a-gated", "АЗС A", gated, {}), rosterStation("b", "АЗС B", l2, {}),
                                 rosterStation("c", "АЗС C", l3, {})}));
        const QString lib = windowLibrary();
        const int rosterOnly = commits(lib);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        fleet->Jobs = 1;
        QSignalSpy finished(fleet, &TfmFleet::sweepFinished);
        User::click(fleet->btnPollAll);
        const QByteArray held = m_stations[0]->waitForGate();
        QVERIFY2(held.startsWith("rdfile config"), held.constData());
        QCOMPARE(resultOf(fleet, "a-gated"), QStringLiteral("опрашивается…"));
        QCOMPARE(resultOf(fleet, "b"), QStringLiteral("в очереди"));
        QCOMPARE(fleet->lblStatus->text(), QStringLiteral("Опрошено 0 из 3, сбоев: 0"));

        User::click(fleet->btnStop);
        QVERIFY(!fleet->btnStop->isEnabled());
        QVERIFY(!fleet->btnPollAll->isEnabled());
        QVERIFY2(fleet->lblStatus->text().startsWith(QStringLiteral("Опрос останавливается")),
                 qPrintable(fleet->lblStatus->text()));
        QCOMPARE(finished.count(), 0); // the held command has not ended
        QVERIFY(m_stations[0]->releaseGate());
        QVERIFY(finished.wait(60000));
        QCOMPARE(resultOf(fleet, "a-gated"), QStringLiteral("не дочитана: опрос остановлен, ничего не записано"));
        QCOMPARE(resultOf(fleet, "b"), QStringLiteral("не опрошена: опрос остановлен"));
        QCOMPARE(resultOf(fleet, "c"), QStringLiteral("не опрошена: опрос остановлен"));
        QCOMPARE(fleet->lblStatus->text(),
                 QStringLiteral("Опрос остановлен: прочитано 0 из 3, сбоев: 0, не дочитано: 1, не начато: 2"));
        QCOMPARE(m_stations[0]->commands(), QList<QByteArray>{held});
        QVERIFY(m_stations[1]->commands().isEmpty());
        QCOMPARE(commits(lib), rosterOnly);
        QVERIFY(fleet->btnPollAll->isEnabled());
    }

    // Closed while a station's reply is held: the sweep stops as "Стоп"
    // stops it and ends unseen; the main window is not held meanwhile (a
    // read of its own controller runs); the stations read whole are committed.
    void closeDuringSweep()
    {
        const QString gated = listening({QStringLiteral("--gate"), QStringLiteral("rdfile config")});
        const QString l2 = listening();
        QVERIFY(!gated.isEmpty() && !l2.isEmpty());
        QVERIFY(startWithRoster({rosterStation("a-gated", "АЗС A", gated, {}), rosterStation("b", "АЗС B", l2, {})}));
        const QString lib = windowLibrary();
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        QSignalSpy finished(fleet, &TfmFleet::sweepFinished);
        User::click(fleet->btnPollAll);
        QVERIFY(m_stations[0]->waitForGate().startsWith("rdfile config"));
        QTRY_COMPARE(resultOf(fleet, "b"), QStringLiteral("прочитана: Новая станция"));

        User::click(fleet->btnClose);
        QTRY_VERIFY(!fleet->isVisible());
        QVERIFY(fleet->Sweeping());
        User::reactivate(w.get());
        readFromController();
        QCOMPARE(finished.count(), 0);
        QVERIFY(m_stations[0]->releaseGate());
        QVERIFY(finished.wait(60000));
        QVERIFY(!fleet->Sweeping());
        QCOMPARE(m_stations[0]->commands().size(), 1);
        QCOMPARE(git(lib, {"ls-tree", "--name-only", "main", "stations/"}).split('\n').contains("stations/a-gated"),
                 false);
        QVERIFY(git(lib, {"ls-tree", "--name-only", "main", "stations/"}).split('\n').contains("stations/b"));
        QCOMPARE(git(lib, {"log", "-1", "--format=%s"}), QStringLiteral("Опрос парка: окно, 1 станция, прочитано 1"));
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
    }
};

QTEST_MAIN(TstFleetWindow)
#include "tst_fleetwindow.moc"
