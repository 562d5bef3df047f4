#pragma once
// The fixture of the «Парк станций» window tests: the real window on its own
// emulator, its library holding a roster; emulated stations behind loopback
// ports of their own; and what a user does in the fleet's window (open it
// from the tool bar, choose a group, click a station) and reads there.
// A test class derives from QObject first, then from this.
#include "FleetTableModel.h"
#include "UfmFleet.h"
#include "common/EmuProcess.h"
#include "common/LibraryStation.h"
#include "common/ToolRun.h"
#include "common/WindowOnEmulator.h"
#include "library/Roster.h"

#include <QComboBox>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace FleetWindow {

inline Library::TRosterStation rosterStation(const QString &key, const QString &name, const QString &link,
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
inline QStringList column(const TfmFleet *fleet, int col)
{
    QStringList out;
    const QAbstractItemModel *m = fleet->tvStations->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, col).data().toString();
    return out;
}

inline QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

inline int commits(const QString &lib)
{
    return git(lib, {"rev-list", "--count", "main"}).toInt();
}

// The controller's "config" with another station name (a length byte at 40,
// the letters in code page 1251 from 41: tests/common/ImageLayout.h).
inline QByteArray renamed(QByteArray config, const QByteArray &name)
{
    config[40] = char(name.size());
    config.replace(41, name.size(), name);
    return config;
}

class TFleetWindowFixture : public TWindowOnEmulator {
protected:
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

    std::vector<std::unique_ptr<EmuProcess>> m_stations;

    // An emulated station behind a loopback port of its own; its link as the roster names it.
    QString listening(const QStringList &args = {})
    {
        auto emu = std::make_unique<EmuProcess>(args);
        if (!emu->startListening())
            return {};
        const QString link = QStringLiteral("tcp://%1").arg(emu->address());
        m_stations.push_back(std::move(emu));
        return link;
    }

    // An address where nothing listens: a loopback port a server held and let go.
    static QString nothingListens()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return {};
        return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    }

    static void clickRow(TfmFleet *fleet, const QString &key)
    {
        const int row = shownRow(fleet, key);
        QVERIFY2(row >= 0, qPrintable(key));
        User::click(fleet->tvStations->viewport(),
                    fleet->tvStations->visualRect(fleet->tvStations->model()->index(row, 1)).center());
    }

    static QString resultOf(const TfmFleet *fleet, const QString &key)
    {
        return fleet->Model->ResultText(fleet->Model->RowOf(key));
    }
    static TFleetTableModel::TTone toneOf(const TfmFleet *fleet, const QString &key)
    {
        return fleet->Model->Tone(fleet->Model->RowOf(key));
    }
    static QString cell(const TfmFleet *fleet, const QString &key, int col)
    {
        return fleet->Model->index(fleet->Model->RowOf(key), col).data().toString();
    }
};

} // namespace FleetWindow
