#pragma once
#include <QString>

#include <exception>

// What kind of failure a TError is, set where it is raised: callers decide by
// the kind (the window's hint, the status bar's "не отвечает"), never by the
// message's text.
enum class TErrorKind {
    General,    // none of the kinds below
    Timeout,    // the controller did not answer in time
    PortClosed, // the port closed during the exchange
    PortFailed, // the port reported an error, or could not be opened
    PortBusy,   // another program holds the port
    NoRights,   // the user may not open the device
    BadReply,   // the controller's reply is not what a reply must be (not hexadecimal...)
    File,       // a file could not be read or written
    Input,      // bad input: a .cfg, a CSV, a value typed
    Stopped,    // the user stopped the transfer (SIGINT, the window's "Стоп")
};

// A failure with a message the user reads: what failed, in words. Reason,
// where known, says why, in words too ("Контроллер не ответил за 10 с"), and
// what the controller holds after it. Details are for the curious: the
// command line on the wire and the system's own text, often English.
class TError : public std::exception {
public:
    explicit TError(QString message, QString reason = {}, TErrorKind kind = TErrorKind::General, QString details = {})
        : m_message(std::move(message)), m_reason(std::move(reason)), m_kind(kind), m_details(std::move(details)),
          m_utf8(m_message.toUtf8())
    {
    }
    const QString &Message() const { return m_message; }
    const QString &Reason() const { return m_reason; }
    TErrorKind Kind() const { return m_kind; }
    const QString &Details() const { return m_details; }
    // The message with the reason on a second line, as the error box shows it.
    QString FullText() const { return m_reason.isEmpty() ? m_message : m_message + QLatin1Char('\n') + m_reason; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_reason;
    TErrorKind m_kind;
    QString m_details;
    QByteArray m_utf8;
};

// The failure e of a step, as the failure of the operation the user asked
// for: operation's words first ("Не удалось прочитать конфигурацию из
// контроллера"), e's message and reason as the reason; kind and details kept.
inline TError OperationFailed(const QString &operation, const TError &e)
{
    return TError(operation, e.FullText(), e.Kind(), e.Details());
}
