#pragma once
// The window's exchanges with the controller, one at a time, without
// widgets: busy while one runs, its progress, "Стоп" (Esc), and its end: the
// tables it read adopted as read, the controller's silence said, the box
// after "Стоп", and the window's close after the user abandoned it. When the
// port closes, what the session knew of the controller is forgotten and the
// port opens again, unless the user abandoned a transfer.
#include "terminal/SafeWrite.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class TStationDocument;
class TStationLink;

class TTransferRunner : public QObject {
    Q_OBJECT
public:
    TTransferRunner(TStationLink &link, TStationDocument &document, QObject *parent = nullptr);

    bool Busy() const { return m_busy; }

    // Runs work as one transfer that "Стоп" can end, busy meanwhile. True
    // when the work ran to its end; false when the user stopped it (stopped
    // says what the box says) or abandoned it. Any other failure raises once
    // the end is handled. A stop that came during the work's last command,
    // when nothing was left to stop: stopped says finishedBeforeStop, if given.
    bool Run(const std::function<void()> &work, const QString &finishedBeforeStop = {});
    // The same for a write: written follows what it has done, for the box
    // after "Стоп" and the statement when it is abandoned.
    bool RunWrite(const std::function<void(TWriteState &written)> &work);
    // "Стоп": the transfer ends after the command on the line.
    void Stop();

    // What closing the window now would abandon, as the question asks it.
    QString AbandonQuestion() const;
    // The user abandons the transfer to close the window: the port closes,
    // which ends the waiting command; once the transfer has ended, abandoned
    // is sent (after writeAbandoned, for a write).
    void Abandon();
    bool Abandoned() const { return m_abandoned; }
    // The abandoning is over (the window's close goes on); true when there was one.
    bool TakeAbandoned();

    // The progress: a command running (total 0) or done of total.
    void ShowProgress(const QString &text, int done = 0, int total = 0);
    void HideProgress();
    // A single command (a read, the backup) shows as running; a run of pieces counts up.
    void StepProgress(const QString &step, int done, int total);
    TStepProgress Steps();
    // Each table read's step and done-of-total; raises when the user stopped
    // the transfer, before the next table's command.
    std::function<void(int index)> TableReadProgress(const QList<int> &wanted);

signals:
    void busyChanged(bool busy);
    void progressChanged(const QString &text, int done, int total);
    void progressHidden();
    // "Стоп" ended a transfer: what the controller or the pages hold now; or
    // it came during the last command, and the transfer ended whole.
    void stopped(const QString &statement);
    // A write abandoned: what the controller holds now.
    void writeAbandoned(const QString &holds);
    void abandoned();

private:
    void end(bool succeeded, bool timedOut);
    // After an abandoned transfer has said its last (the write's statement
    // answered): the window's close goes on.
    void closeAfterAbandon();
    QString stoppedText() const;

    TStationLink &m_link;
    TStationDocument &m_document;
    bool m_busy = false;
    bool m_abandoned = false;
    bool m_writing = false;
    TWriteState m_written;
};
