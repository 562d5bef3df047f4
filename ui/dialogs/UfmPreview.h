#pragma once
#include "config/ConfigCheck.h"
#include "config/ConfigDiff.h"
#include "config/FieldNames.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The list of differences between two configurations, field by field, as the
// pages name them. Before a write (WriteMode) it asks "Записать" or "Отмена";
// a comparison (CompareMode) only shows it. Warnings, when set, come first.
// A double click on a line closes the dialog (as "Отмена") and names the
// field the line points at, for the window to go to.
class TfmPreview : public QDialog {
    Q_OBJECT
public:
    enum TMode { WriteMode, CompareMode };
    explicit TfmPreview(TMode mode, QWidget *parent = nullptr);

    // Fills the list (hidden when empty). oldSide and newSide title the two
    // value columns ("В контроллере", "На страницах").
    void SetDifferences(const QList<TDifference> &differences, const QString &oldSide, const QString &newSide);
    // WriteMode: false when there is nothing to write; "Записать" goes and
    // "Отмена" reads "Закрыть".
    void SetCanWrite(bool canWrite);
    // The line above the list.
    void SetSummary(const QString &text);
    // The sentence saying where the backup of what the controller holds goes
    // (TStationWrite::BackupWillGo); empty: no backup.
    void SetBackupStatement(const QString &statement);
    // The findings of the whole-configuration check, listed above the
    // differences; none: the list is hidden. Writing stays possible.
    void SetWarnings(const TFindings &warnings);

    // The field of the line double-clicked, if the dialog closed that way.
    std::optional<TFieldRef> ChosenField() const { return m_chosen; }

    QLabel *lblSummary;
    QLabel *lblWarnings;
    QTreeWidget *lvWarnings;
    QTreeWidget *lvDifferences;
    QLabel *lblBackup;
    QPushButton *btnWrite;  // WriteMode only
    QPushButton *btnCancel; // "Отмена", or "Закрыть"

private:
    void itemDoubleClicked(QTreeWidgetItem *item);

    TMode m_mode;
    QList<TFieldRef> m_refs; // by the number each line carries
    std::optional<TFieldRef> m_chosen;
};
