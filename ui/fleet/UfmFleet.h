#pragma once
// "Парк станций": the fleet's roster from the station library with when each
// station was last read and how it went, filtered by group; a double-click
// (or Enter) on a station opens its newest revision in the pages, through
// OpenRevision. The dialog does not hold the window: it is shown beside it.
#include "library/Library.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class TFleetTableModel;

class TfmFleet : public QDialog {
    Q_OBJECT
public:
    // libraryPath: the station library the roster and the revisions are in.
    explicit TfmFleet(const QString &libraryPath, QWidget *parent = nullptr);
    ~TfmFleet() override;

    // Opens the station's revision in the pages; false when the user kept
    // what the pages hold (or they could not take it now), with why in
    // refused (empty: the user chose so). Set by the window.
    std::function<bool(const QString &station, const Library::TRevision &revision, QString &refused)> OpenRevision;

    // The roster and what the library says of each station, read again.
    void Reload();

    QComboBox *cbGroup; // "Все группы", then each group
    QTableView *tvStations;
    QLabel *lblStatus;  // what the dialog last did or could not do
    QProgressBar *pbProgress;
    QPushButton *btnPoll, *btnPollAll, *btnStop, *btnClose;
    TFleetTableModel *Model;
    QSortFilterProxyModel *Shown; // Model through the group filter

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillGroups();
    void filterByGroup();
    void openStation(const QModelIndex &shownIndex);
    void updateButtons();

    QString m_libraryPath;
};
