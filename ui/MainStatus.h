#pragma once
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

    QLabel *PortStatus;

    // Shows the link's state and the runner's progress as they change.
    void Follow(const TStationLink &link, const TTransferRunner &runner);

    // The port's state, elided with "…" where it does not fit, whole in its
    // tool tip and in PortText.
    void SetPortStatus(const QString &text);
    QString PortText() const { return m_portText; }
    // A command running (total 0) or done of total.
    void ShowProgress(const QString &text, int done, int total);
    void HideProgress();
    QString ProgressText() const;
    // "Конфигурация записана и проверена"; empty: none shows.
    void ShowResult(const QString &text);
    QString ResultText() const;
    // What stays said until it is mended (a table the controller holds
    // partly written), in a dark red beside the result; empty: none shows.
    void ShowWarning(const QString &text);
    QString WarningText() const;

private:
    QString m_portText;
    QLabel *m_progressLabel;
    QProgressBar *m_progress;
    QLabel *m_result;
    QLabel *m_warning;
};
