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

// A failure with a message the user reads. Reason, where known, says why a
// controller command failed ("Таймаут", "Порт закрыт", a port error text).
class TError : public std::exception {
public:
    explicit TError(QString message, QString reason = {}, TErrorKind kind = TErrorKind::General)
        : m_message(std::move(message)), m_reason(std::move(reason)), m_kind(kind), m_utf8(m_message.toUtf8())
    {
    }
    const QString &Message() const { return m_message; }
    const QString &Reason() const { return m_reason; }
    TErrorKind Kind() const { return m_kind; }
    // The message with the reason on a second line, as the error box shows it.
    QString FullText() const { return m_reason.isEmpty() ? m_message : m_message + QLatin1Char('\n') + m_reason; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_reason;
    TErrorKind m_kind;
    QByteArray m_utf8;
};
