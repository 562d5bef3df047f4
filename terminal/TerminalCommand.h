#pragma once
#include "config/Error.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <chrono>

class QEventLoop;
class QTimer;
class TTerminal;
struct TTerminalLink;

// One command on the controller's shell: sends the command and a CR, strips
// the controller's echo (the command, CR, CR, LF), collects the output lines
// and ends at the prompt ">" standing at the start of a line as the last byte
// received. It fails when the line stays silent for its terminal's
// command time-out (TLinkSettings), or when the port closes or fails. An
// answer whose echo never matched the command, though it ended with a prompt,
// fails at the time-out as a malformed reply (BadReply), not as a silence.
class TTerminalCommand {
public:
    explicit TTerminalCommand(TTerminal *terminal);
    ~TTerminalCommand();
    TTerminalCommand(const TTerminalCommand &) = delete;
    TTerminalCommand &operator=(const TTerminalCommand &) = delete;

    // Begins a transaction and returns at once.
    void Start(const QString &command);
    // Start, then wait (the event loop keeps running) until it ends. Raises
    // TError when the command did not end at the prompt: why in words
    // ("Контроллер не ответил за 10 с", "Ошибка порта COM1"), its kind, and
    // as details the command line and the port's own error text.
    void Run(const QString &command);

    const QList<QByteArray> &Lines() const { return m_lines; }
    bool Running() const { return m_running; }
    bool Succeeded() const { return m_succeeded; }
    // Why the last transaction failed: "Таймаут", "Порт закрыт" or the port error text.
    const QString &Reason() const { return m_reason; }
    // The kind of that failure: Timeout, PortClosed, PortFailed...
    TErrorKind Kind() const { return m_kind; }

    // How a time-out after timeout of silence is told: "Контроллер не ответил за 10 с".
    static QString TimeoutText(std::chrono::milliseconds timeout);

private:
    QString failureWords() const;
    QString failureDetails(const QString &command) const;
    void DataReceived(const QByteArray &data);
    void TimerExpired();
    void PortClosed();
    void PortError(const QString &text);
    void Finish();
    void startTimer();

    TTerminalLink *m_link;
    TTerminal *m_terminal;
    QTimer *m_timer;
    QDeadlineTimer m_deadline; // when the silence becomes a time-out
    QEventLoop *m_loop = nullptr;
    QList<QByteArray> m_lines;
    bool m_running = false;
    bool m_succeeded = false;
    bool m_atLineStart = false;
    QByteArray m_commandText;
    QByteArray m_echoBuffer;
    bool m_echoPending = false;
    bool m_promptWithoutEcho = false; // the bytes awaiting the echo end with a prompt
    QString m_reason;
    TErrorKind m_kind = TErrorKind::General;
};
