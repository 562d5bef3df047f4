/*
 * Owns the link to the controller and turns its Qt signals into handler calls: an open, a close, a
 * failure and received bytes go through fanOut to the terminal's own handler and then to the
 * registered links. Send opens the port on demand and reports a failed write by throwing as well
 * as through OnError. TTransfer counts nested transfers in the terminal; while that count is above
 * zero, a lost port or a requested stop makes Send throw instead of going on.
 */
#include "Terminal.h"

#include "config/Error.h"

#include <QIODevice>
#include <QPointer>

TTerminal::TTerminal(QObject *parent) : QObject(parent)
{
}

TTerminal::~TTerminal()
{
    Close();
}

QString TTerminal::PortErrorText(const QString &systemText) const
{
    QString text = systemText;
    // Drops trailing spaces, control characters and dots, so "Access denied.\r\n" becomes "Access
    // denied".
    while (!text.isEmpty() && (text.back().unicode() <= 32 || text.back() == QLatin1Char('.')))
        text.chop(1);
    return QStringLiteral("%1: %2").arg(PortTitle(), text);
}

template <typename Own, typename Member, typename... Args>
void TTerminal::fanOut(const Own &own, Member member, const Args &...args)
{
    if (own)
        own(this, args...);
    // A handler may remove links (a transaction ending): call only those
    // still registered, in the order they were when the fan-out began.
    const QList<TTerminalLink *> links = m_links;
    for (TTerminalLink *link : links) {
        if (!m_links.contains(link))
            continue;
        const auto &handler = link->*member;
        if (handler)
            handler(this, args...);
    }
}

void TTerminal::Open()
{
    if (m_isOpen)
        return;
    if (m_opening)
        throw TError(PortErrorText(QStringLiteral("подключение ещё не установлено")), {}, TErrorKind::PortFailed);
    if (m_port) {
        // deleteLater leaves the old link alive until the event loop runs; disconnected, it can no
        // longer deliver bytes or a failure here.
        m_port->disconnect(this);
        m_port->Device()->disconnect(this);
        m_port->deleteLater();
        m_port = nullptr;
    }
    try {
        m_port = MakeLink(m_settings.Device, m_settings.Options, this);
    } catch (const TError &e) {
        throw TError(PortErrorText(e.Message()), {}, e.Kind());
    }
    connect(m_port->Device(), &QIODevice::readyRead, this, &TTerminal::onReadyRead);
    connect(m_port, &TLink::Failed, this, &TTerminal::onLinkFailed);
    m_opening = true;
    QPointer<TTerminal> self(this);
    try {
        m_port->Open();
    } catch (const TError &e) {
        if (self)
            m_opening = false;
        throw TError(self ? PortErrorText(e.Message()) : e.Message(), {}, e.Kind());
    }
    m_opening = false;
    m_isOpen = true;
    fanOut(OnOpen, &TTerminalLink::OnOpen);
}

void TTerminal::Close()
{
    if (m_opening && m_port)
        m_port->Close(); // the open under way gives up
    if (!m_isOpen)
        return;
    // Cleared before the link closes and the handlers run, so a Close or a failure signal arriving
    // from inside them returns at once.
    m_isOpen = false;
    if (m_transfers > 0)
        m_transferLost = true;
    m_port->Close();
    fanOut(OnClose, &TTerminalLink::OnClose);
}

void TTerminal::Send(const QByteArray &data)
{
    if (m_transfers > 0 && m_stopRequested)
        throw TError(QStringLiteral("Обмен с контроллером прерван"), {}, TErrorKind::Stopped);
    if (m_transfers > 0 && m_transferLost)
        throw TError(PortErrorText(QStringLiteral("порт закрылся во время обмена; обмен остановлен, "
                                                  "команды больше не отправлялись")),
                     {}, TErrorKind::PortClosed);
    if (!m_isOpen)
        Open();
    m_lastError.clear();
    const qint64 written = m_port->Device()->write(data);
    if (written > 0)
        m_bytesSent += quint64(written);
    // A short or failed write (-1) counts as not queued. The open state is tested again after
    // Flush because a failure seen there may already have closed the port.
    const bool queued = written == data.size();
    if (queued && m_isOpen)
        m_port->Flush(); // out now if the line takes it; the rest drains from the event loop
    if (queued && m_isOpen)
        return;
    // The port's error handler has already reported and closed when it saw the
    // failure; otherwise report it here.
    if (m_lastError.isEmpty()) {
        m_lastError = PortErrorText(m_port->ErrorText());
        fanOut(OnError, &TTerminalLink::OnError, m_lastError);
        Close();
    }
    throw TError(m_lastError, {}, TErrorKind::PortFailed);
}

void TTerminal::AddLink(TTerminalLink *link)
{
    if (link && !m_links.contains(link))
        m_links.append(link);
}

void TTerminal::RemoveLink(TTerminalLink *link)
{
    m_links.removeAll(link);
}

void TTerminal::onReadyRead()
{
    // Tested on each pass, since a handler may close the port while it takes a chunk.
    while (m_isOpen && m_port->Device()->bytesAvailable() > 0) {
        const QByteArray chunk = m_port->Device()->read(MaxChunk);
        if (chunk.isEmpty())
            break;
        fanOut(OnReceive, &TTerminalLink::OnReceive, chunk);
    }
}

void TTerminal::onLinkFailed(const QString &text)
{
    // The link reports once per open (a hung-up line repeats its error).
    if (!m_isOpen)
        return;
    // Kept so that a Send under way finds the text and throws it without reporting the failure
    // twice.
    m_lastError = PortErrorText(text);
    fanOut(OnError, &TTerminalLink::OnError, m_lastError);
    Close();
}

TTransfer::TTransfer(TTerminal &terminal) : m_terminal(terminal)
{
    // A nested transfer must not clear the mark, or a close since the outer one began would go
    // unnoticed.
    if (m_terminal.m_transfers++ == 0)
        m_terminal.m_transferLost = false;
}

TTransfer::~TTransfer()
{
    if (--m_terminal.m_transfers == 0) {
        m_terminal.m_transferLost = false;
        m_terminal.m_stopRequested = false;
    }
}
