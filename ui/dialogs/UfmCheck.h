#pragma once
#include "config/ConfigCheck.h"

#include <QDockWidget>

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The findings of the whole-configuration check, docked under the pages. A
// double click (or Enter) on a finding asks the window to go to its page and
// cell; the list stays, so the engineer can work down it.
class TfmCheck : public QDockWidget {
    Q_OBJECT
public:
    enum Column { ColSeverity, ColPlace, ColText, ColId, ColumnCount };

    explicit TfmCheck(QWidget *parent = nullptr);

    // The check of config with its tables (CheckConfig), and the tables of
    // tanks in use it could not judge (not read), counted in the summary; a
    // table's finding from an earlier check of the same station stays while
    // its table is not read again, marked as such.
    // fileSections: those of the .cfg the pages hold (CheckConfig).
    // partlyWritten: tanks whose table a stopped or failed write left partly
    // written in the controller, each a warning until its table is whole.
    void Check(const TTerminalConfig &config, const TTankTables &tables,
               const TCfgSections &fileSections = AllCfgSections(), const QList<int> &partlyWritten = {});
    void ShowFindings(const TFindings &findings);
    const TFindings &Findings() const { return m_findings; }

    // What the check could not judge (tables not read), with the button that
    // reads them and checks again; empty: the line and button hide.
    void ShowUnchecked(const QString &text);

    // The list belongs to page, a tab of tabs: it hides while another tab
    // shows, and comes back with that tab.
    void StayWith(QTabWidget *tabs, QWidget *page);

    QLabel *lblCheckSummary;
    QTreeWidget *lvCheck;
    QLabel *lblUnchecked;
    QPushButton *btnReadAndCheck;

signals:
    void goToField(const TFieldRef &where);
    void readAndCheck();

private:
    void lvCheckActivated(QTreeWidgetItem *item);

    // A table's findings stay while its table is not read again (a read of
    // the configuration alone forgets the tables): what was judged, by tank.
    TFindings keptTableFindings(const TTerminalConfig &config, const TTankTables &tables) const;

    TFindings m_findings;
    QString m_station; // the station the findings are of (organisation and name)
    bool m_away = false; // hidden while another tab shows
};

// "Предупреждений: 2, замечаний: 1" or "Конфигурация проверена: замечаний
// нет"; with the count of tables in use that were not checked (not read).
QString FindingsSummary(const TFindings &findings, int uncheckedTables = 0);
