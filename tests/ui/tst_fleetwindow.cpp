// "Парк станций" in the real window: the fleet's roster from the station
// library, filtered by group; a station's newest revision opened in the
// pages by a double-click, asking first about unsaved edits.
#include "FleetTableModel.h"
#include "LibraryCommands.h"
#include "UfmFleet.h"
#include "common/LibraryStation.h"
#include "common/WindowOnEmulator.h"
#include "library/Events.h"
#include "library/Roster.h"

#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace {

Library::TRosterStation rosterStation(const QString &key, const QString &name, const QString &link,
                                      const QStringList &groups)
{
    Library::TRosterStation s;
    s.Key = key;
    s.Name = name;
    s.Link = link;
    s.Groups = groups;
    return s;
}

// The shown table's column of every row, top to bottom.
QStringList column(const TfmFleet *fleet, int col)
{
    QStringList out;
    const QAbstractItemModel *m = fleet->tvStations->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, col).data().toString();
    return out;
}

} // namespace

class TstFleetWindow : public QObject, public TWindowOnEmulator {
    Q_OBJECT

    // The window on its own emulator, its library holding roster.
    bool startWithRoster(const Library::TRoster &roster)
    {
        if (!start())
            return false;
        Library::TLibrary library(windowLibrary());
        return !Library::SaveRoster(library, roster, QStringLiteral("Парк станций")).isEmpty();
    }

    // "Парк станций…" on the tool bar: its window shows beside the main one
    // and takes the keyboard, as the window manager gives it.
    TfmFleet *openFleetFromToolBar()
    {
        User::click(w->Actions->ToolBar->widgetForAction(w->Actions->acFleet));
        return activeFleet();
    }

    TfmFleet *activeFleet()
    {
        auto *fleet = w->findChild<TfmFleet *>();
        if (!fleet || !QTest::qWaitFor([fleet] { return fleet->isVisible(); }, 5000))
            return nullptr;
        QApplication::setActiveWindow(fleet);
        return QTest::qWaitForWindowActive(fleet) ? fleet : nullptr;
    }

    // The row of the station shown with that key; -1 when it is not shown.
    static int shownRow(const TfmFleet *fleet, const QString &key)
    {
        return int(column(fleet, TFleetTableModel::ColStation).indexOf(key));
    }

    static void doubleClickStation(TfmFleet *fleet, const QString &key)
    {
        const int row = shownRow(fleet, key);
        QVERIFY2(row >= 0, qPrintable(key));
        const QRect cell = fleet->tvStations->visualRect(fleet->tvStations->model()->index(row, 0));
        User::doubleClick(fleet->tvStations->viewport(), cell.center());
    }

    // The group chosen as a user does: the list opened by a click, the group clicked in it.
    static void chooseGroup(TfmFleet *fleet, const QString &group)
    {
        User::click(fleet->cbGroup);
        QAbstractItemView *list = fleet->cbGroup->view();
        QVERIFY(QTest::qWaitFor([list] { return list->isVisible(); }, 5000));
        const int row = fleet->cbGroup->findText(group);
        QVERIFY2(row >= 0, qPrintable(group));
        User::click(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(fleet->cbGroup->currentText(), group);
    }

private slots:
    void initTestCase() { qputenv("GIT_CONFIG_NOSYSTEM", "1"); }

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
                                             "файл.\nРевизия станции azs7 от %1 («Правка») заменит их.")
                                  .arg(newest.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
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
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("azs7, ревизия от ")), qPrintable(w->windowTitle()));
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
};

QTEST_MAIN(TstFleetWindow)
#include "tst_fleetwindow.moc"
