#pragma once
#include "ElidedLabel.h"

#include <QStatusBar>

class QLabel;
class TStationLink;
class TTransferRunner;
class QProgressBar;

// The main window's status bar: the port's state, the progress of a
// transfer, and the outcome of the last command until the next one.
class TMainStatus : public QStatusBar {
    Q_OBJECT
public:
    explicit TMainStatus(QWidget *parent = nullptr);

    TElidedLabel *PortStatus;

    // Shows the link's state and the runner's progress as they change.
    void Follow(const TStationLink &link, const TTransferRunner &runner);

    // The port's state: whole where the bar has room, else its middle
    // elided with "…"; whole in its tool tip and in PortText.
    void SetPortStatus(const QString &text);
    QString PortText() const { return m_portText; }
    // A command running (total 0) or done of total.
    void ShowProgress(const QString &text, int done, int total);
    void HideProgress();
    QString ProgressText() const;
    // "Конфигурация записана и проверена"; empty: none shows. Whole where the
    // bar has room, else elided in the middle; whole in its tool tip.
    void ShowResult(const QString &text);
    QString ResultText() const;
    // The words after a command that went well: a read of bytes from the
    // controller (under a note first: what the library could not keep),
    // the file saved or opened.
    void ShowRead(int bytes, const QString &note = {});
    void ShowSaved(const QString &fileName);
    void ShowOpened(const QString &fileName);
    // What stays said until it is mended (a table the controller holds
    // partly written), in a dark red beside the result; empty: none shows.
    void ShowWarning(const QString &text);
    QString WarningText() const;

private:
    QString m_portText;
    QLabel *m_progressLabel;
    QProgressBar *m_progress;
    TElidedLabel *m_result;
    QLabel *m_warning;
};
