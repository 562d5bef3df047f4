#pragma once
// Names and passwords for an https library remote from the user's own git
// credential helpers, through `git credential fill|approve|reject`: the tool
// keeps none. What is asked goes on the helper's standard input, never on a
// command line; a password is never written to a log or an error text.
#include <QByteArray>
#include <QString>

namespace Library {

class TCredentialHelper {
public:
    ~TCredentialHelper();

    // Asks the helpers for url (http or https); user is the name in the URL
    // or from the server, empty when none. False when nothing came (no git,
    // no helper, no stored entry, the helper failed).
    bool Fill(const QString &url, const QString &user);
    bool Filled() const { return m_filled; }
    const QByteArray &Username() const { return m_username; }
    const QByteArray &Password() const { return m_password; }

    // Tells the helpers that what Fill gave was accepted (they may store it)
    // or refused (they forget it). Each at most once after a Fill.
    void Approve();
    void Reject();

private:
    bool run(const char *action, const QByteArray &input, QByteArray *output) const;
    QByteArray description() const; // protocol, host, path, username and password lines
    void forget();

    QByteArray m_request; // protocol, host and path lines
    QByteArray m_username;
    QByteArray m_password;
    bool m_filled = false;
};

} // namespace Library
