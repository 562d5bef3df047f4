/*
 * Runs one command at a time as a state machine driven by the terminal's handlers and a silence
 * timer. Start resets the state and sends; DataReceived strips the echo, splits the lines and
 * recognises the prompt; a time-out, a close or an error records a reason and a kind. These
 * endings meet in Finish, which clears m_running and releases the event loop that Run waits in.
 * Run then turns the recorded kind into the words and details of a TError.
 */
#include "TerminalCommand.h"

#include "Terminal.h"
#include "config/Cp1251.h"
#include "config/Error.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

TTerminalCommand::TTerminalCommand(TTerminal *terminal)
    : m_link(new TTerminalLink), m_terminal(terminal), m_timer(new QTimer)
{
    m_link->OnClose = [this](TTerminal *) { PortClosed(); };
    m_link->OnError = [this](TTerminal *, const QString &text) { PortError(text); };
    m_link->OnReceive = [this](TTerminal *, const QByteArray &data) { DataReceived(data); };
    m_terminal->AddLink(m_link);
    m_timer->setSingleShot(true);
    // A coarse timer may fire 5 % early; the controller is given its full time.
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, [this] { TimerExpired(); });
}

// The terminal must outlive this object. The link is unregistered before it is deleted, so a
// fan-out under way finds it gone and skips it.
TTerminalCommand::~TTerminalCommand()
{
    m_terminal->RemoveLink(m_link);
    delete m_link;
    delete m_timer;
}

void TTerminalCommand::Start(const QString &command)
{
    if (m_running)
        throw TError(QStringLiteral("Терминал занят"));
    m_running = true;
    m_succeeded = false;
    m_reason.clear();
    m_kind = TErrorKind::General;
    m_lines = {QByteArray()};
    m_commandText = ToCp1251(command);
    m_echoBuffer.clear();
    m_echoPending = !m_commandText.isEmpty();
    m_promptWithoutEcho = false;
    startTimer();
    try {
        m_terminal->Send(m_commandText + '\r');
    } catch (const TError &e) {
        // PortError or PortClosed may already have run from inside Send; what they recorded is
        // kept, and the exception's words serve when there is nothing yet.
        if (m_reason.isEmpty()) {
            m_reason = e.Message();
            m_kind = e.Kind();
        }
        Finish();
        throw;
    }
    // The silence counts from when the command has left.
    if (m_running)
        startTimer();
}

void TTerminalCommand::startTimer()
{
    const std::chrono::milliseconds timeout = m_terminal->LinkSettings().CommandTimeout;
    m_deadline = QDeadlineTimer(timeout, Qt::PreciseTimer);
    m_timer->start(timeout);
}

void TTerminalCommand::Run(const QString &command)
{
    Start(command);
    // Handlers called during the send may have ended the command already; a loop entered then
    // would have nothing left to quit it.
    if (m_running) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    if (!m_succeeded)
        throw TError(failureWords(), {}, m_kind, failureDetails(command));
}

QString TTerminalCommand::failureWords() const
{
    switch (m_kind) {
    case TErrorKind::Timeout:
        return TimeoutText(m_terminal->LinkSettings().CommandTimeout);
    case TErrorKind::PortClosed:
        // The send's own words say more (the transfer's port closed before it).
        return m_reason == QStringLiteral("Порт закрыт")
            ? QStringLiteral("Порт %1 закрылся во время обмена").arg(m_terminal->PortTitle())
            : m_reason;
    case TErrorKind::PortFailed:
        // The system's own text is left to failureDetails, which adds it as a second line for this
        // kind.
        return QStringLiteral("Ошибка порта %1").arg(m_terminal->PortTitle());
    default:
        return m_reason;
    }
}

QString TTerminalCommand::TimeoutText(std::chrono::milliseconds timeout)
{
    return QStringLiteral("Контроллер не ответил за %1 с").arg(SecondsText(timeout));
}

QString TTerminalCommand::failureDetails(const QString &command) const
{
    QString details = QStringLiteral("Команда: %1").arg(command);
    if (m_kind == TErrorKind::PortFailed)
        details += QStringLiteral("\nСообщение системы: %1").arg(m_reason);
    return details;
}

void TTerminalCommand::DataReceived(const QByteArray &chunk)
{
    if (!m_running)
        return;
    m_timer->stop();
    QByteArray data = chunk;
    if (m_echoPending) {
        data.prepend(m_echoBuffer);
        // For "reload" this looks for "reload" CR CR LF. Whatever stands before the echo is
        // removed with it, so leftovers of an earlier answer do not reach the lines.
        const QByteArray echo = m_commandText + "\r\r\n";
        const qsizetype at = data.indexOf(echo);
        if (at >= 0) {
            data.remove(0, at + echo.size());
            m_echoBuffer.clear();
            m_echoPending = false;
            m_atLineStart = true;
        } else {
            // The bytes are kept because the echo may arrive split over several chunks.
            m_echoBuffer = data;
            data.clear();
            // Something that ends as an answer does (a prompt at the start of
            // a line, the last byte) came without the command's echo.
            const qsizetype n = m_echoBuffer.size();
            m_promptWithoutEcho = n >= 2 && m_echoBuffer.at(n - 1) == '>' && m_echoBuffer.at(n - 2) == '\n';
        }
    }
    QByteArray fragment;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c == '\r')
            continue;
        if (c == '\n') {
            m_lines.last().append(fragment);
            m_lines.append(QByteArray());
            fragment.clear();
            m_atLineStart = true;
        } else if (c == '>' && i == data.size() - 1 && m_atLineStart) {
            // The last line is the empty one opened by the final LF: "a\nb\n>" leaves "a" and "b".
            // A ">" inside a line, or with more bytes after it in the chunk, is stored as text.
            m_lines.removeLast();
            m_succeeded = true;
            Finish();
            return;
        } else {
            fragment.append(c);
            m_atLineStart = false;
        }
    }
    m_lines.last().append(fragment);
    // Each chunk that does not end the command restarts the full time, so a long answer fails for
    // silence and not for its length.
    startTimer();
}

void TTerminalCommand::TimerExpired()
{
    // Never before the full time: a timer rounds to milliseconds.
    if (m_running && !m_deadline.hasExpired()) {
        m_timer->start(std::chrono::milliseconds(m_deadline.remainingTime() + 1));
        return;
    }
    m_timer->stop();
    if (m_running && m_echoPending && m_promptWithoutEcho) {
        // It answered, but its answer does not start with the command: a
        // corrupted line, not a silent controller.
        m_reason = QStringLiteral("Ответ контроллера искажён: эхо команды не совпало с отправленной командой");
        m_kind = TErrorKind::BadReply;
    } else if (m_running) {
        m_reason = QStringLiteral("Таймаут");
        m_kind = TErrorKind::Timeout;
    }
    Finish();
}

void TTerminalCommand::PortClosed()
{
    if (m_running && m_reason.isEmpty() && m_terminal->Aborted()) {
        m_reason = QStringLiteral("Обмен с контроллером прерван");
        m_kind = TErrorKind::Stopped;
    } else if (m_running && m_reason.isEmpty()) {
        m_reason = QStringLiteral("Порт закрыт");
        m_kind = TErrorKind::PortClosed;
    }
    Finish();
}

// The terminal tells OnError before it closes, so the failure is recorded here first; the OnClose
// that follows finds the command ended and leaves the reason and kind alone.
void TTerminalCommand::PortError(const QString &text)
{
    if (m_running) {
        m_reason = text;
        m_kind = TErrorKind::PortFailed;
    }
    Finish();
}

void TTerminalCommand::Finish()
{
    // The first ending wins: a later one finds m_running cleared and does not touch the loop
    // again.
    if (!m_running)
        return;
    m_running = false;
    m_timer->stop();
    if (m_loop)
        m_loop->quit();
}
