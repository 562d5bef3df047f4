#pragma once
#include <QString>

#include <exception>

// A failure with a message the user reads. Reason, where known, says why a
// controller command failed ("Таймаут", "Порт закрыт", a port error text).
class TError : public std::exception {
public:
    explicit TError(QString message, QString reason = {})
        : m_message(std::move(message)), m_reason(std::move(reason)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const { return m_message; }
    const QString &Reason() const { return m_reason; }
    // The message with the reason on a second line, as the error box shows it.
    QString FullText() const { return m_reason.isEmpty() ? m_message : m_message + QLatin1Char('\n') + m_reason; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_reason;
    QByteArray m_utf8;
};
