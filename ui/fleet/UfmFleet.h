#pragma once
// "Парк станций": the fleet's roster from the station library with when each
// station was last read and how it went (the sweep's record), filtered by
// group; "Опросить" sweeps the chosen stations, "Опросить все" those shown,
// their sessions side by side in threads of their own (Fleet::TFleetSweep),
// each row following its station, "Стоп" ending each session after its
// command on the line; a double-click (or Enter) on a station opens its
// newest revision in the pages, through OpenRevision. «Проверить по
// шаблону…» checks the chosen stations (all shown when none is chosen)
// against a template file, offline, from their newest revisions
// (Fleet::TFleetCheck): the table marks each, TfmTemplateCheck lists those
// that differ. «Записать шаблон…» writes a template to the chosen (or
// shown) stations in batches, and a station's context menu «Вернуть
// ревизию…» writes one of its revisions back, both through TfmFleetWrite
// (the preview, a question, the staged write), each row following its
// station's write. The dialog does not
// hold the window: it is shown beside it. Closing it during a sweep stops
// the sweep, which ends as "Стоп" ends it.
#include "config/Template.h"
#include "fleet/FleetSweep.h"
#include "fleet/FleetWrite.h"
#include "library/Library.h"
#include "library/Settings.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class TFleetTableModel;
class TfmFleetWrite;
class TfmTemplateCheck;

class TfmFleet : public QDialog {
    Q_OBJECT
public:
    // library: the station library the roster and the revisions are in, and
    // who signs the poll's commits; iniPath: the settings the links' defaults come from.
    TfmFleet(const Library::TSettings &library, const QString &iniPath, QWidget *parent = nullptr);
    ~TfmFleet() override;

    // Opens the station's revision in the pages; false when the user kept
    // what the pages hold (or they could not take it now), with why in
    // refused (empty: the user chose so). Set by the window.
    std::function<bool(const QString &station, const Library::TRevision &revision, QString &refused)> OpenRevision;

    // The roster and the sweep's record, read again; not while a sweep runs.
    void Reload();
    // Sessions side by side in a sweep.
    int Jobs = Fleet::TSweepOptions::DefaultJobs;
    // A sweep runs (until its record is committed).
    bool Sweeping() const { return m_sweep != nullptr; }

    QComboBox *cbGroup; // "Все группы", then each group
    QTableView *tvStations;
    QLabel *lblStatus;  // what the dialog last did or could not do
    QProgressBar *pbProgress;
    QPushButton *btnPoll, *btnPollAll, *btnStop, *btnCheck, *btnWrite, *btnClose;
    QMenu *mnStation;     // a station's context menu
    QAction *acRollback;  // «Вернуть ревизию…»
    TFleetTableModel *Model;
    QSortFilterProxyModel *Shown; // Model through the group filter
    TfmTemplateCheck *CheckResults; // shown beside this window by «Проверить по шаблону…»
    // The last template write or rollback, shown beside this window while it
    // is open; a new one replaces it once it is idle.
    QPointer<TfmFleetWrite> WriteDialog;
    // A template write or a rollback runs (its preview or its write).
    bool Writing() const;
    // A write runs, or its preview is open and not yet written or given up:
    // the stations are not polled meanwhile.
    bool WriteHeld() const;

    void done(int result) override;

signals:
    // A sweep ended and its record is committed (or failed to be).
    void sweepFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showRecord();
    void startSweep(const QStringList &keys);
    void stopSweep();
    void stationDone(const Fleet::TStationOutcome &outcome);
    void sweepEnded();
    void fillGroups();
    void filterByGroup();
    void openStation(const QModelIndex &shownIndex);
    void updateButtons();
    // The chosen stations' keys in the shown order; all shown when none is chosen.
    QStringList chosenOrShown() const;
    // A template file through the file dialog, starting in the folder of
    // the last one; empty when the user cancelled.
    QString chooseTemplate(const QString &title);
    void checkTemplate();
    // The template file chosen and read; nullopt (the refusal shown) when
    // it is refused or none is chosen.
    std::optional<TTemplate> loadTemplate(const QString &title, QString &name);
    void writeTemplate();
    void stationMenu(const QPoint &pos);
    void rollbackStation(const QString &key);
    // Shows a write's dialog and starts its preview; its rows follow the table.
    void startWrite(const Library::TRoster &stations, Fleet::TWriteTarget target, const QString &what);
    void writeStationDone(const Fleet::TFleetWriteOutcome &outcome);

    QString m_menuStation; // the station whose context menu is open
    Library::TSettings m_library;
    QString m_iniPath;
    Library::TRoster m_roster;
    // The sweep's own library object, touched from this thread only, and the sweep over it.
    std::unique_ptr<Library::TLibrary> m_sweepLibrary;
    std::unique_ptr<Fleet::TFleetSweep> m_sweep;
};
