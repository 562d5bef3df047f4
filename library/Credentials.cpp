/*
 * Gets a user name and password by running `git credential` as a child process and talking to it
 * through its pipes. A successful Fill keeps the request lines and the answered pair in members.
 * Approve or Reject then sends the same description back and clears the pair, so the order is
 * Fill, use of the pair, then one of the two.
 */
#include "Credentials.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

namespace Library {

namespace {

// The longest a helper may take: one that asks the user in a window of its own.
constexpr int HelperMs = 120000;

// Overwrites the bytes before letting them go, since clear alone would leave them readable in
// freed memory.
void wipe(QByteArray &bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// A value the credential protocol can carry: one line, no NUL.
bool plain(const QByteArray &value) { return !value.contains('\n') && !value.contains('\0'); }

} // namespace

TCredentialHelper::~TCredentialHelper() { forget(); }

void TCredentialHelper::forget()
{
    wipe(m_username);
    wipe(m_password);
    m_filled = false;
}

// Blocks the caller while the child works. True only on a normal exit with code 0; output is
// filled on a failing exit too, but left alone on a timeout.
bool TCredentialHelper::run(const char *action, const QByteArray &input, QByteArray *output) const
{
    QProcess git;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No question on a terminal the program may not have: the helpers answer or nothing does.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    git.setProcessEnvironment(env);
    git.start(QStringLiteral("git"), {QStringLiteral("credential"), QString::fromLatin1(action)});
    if (!git.waitForStarted(10000))
        return false;
    git.write(input);
    // Marks the end of the child's input once the pending bytes are written.
    git.closeWriteChannel();
    if (!git.waitForFinished(HelperMs)) {
        git.kill();
        git.waitForFinished(3000);
        return false;
    }
    if (output)
        *output = git.readAllStandardOutput();
    return git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

bool TCredentialHelper::Fill(const QString &url, const QString &user)
{
    // Goes first, so that a Fill that fails cannot leave the previous pair looking current.
    forget();
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    QByteArray host = u.host(QUrl::FullyEncoded).toUtf8();
    if (u.port() > 0)
        host += ':' + QByteArray::number(u.port());
    QByteArray path = u.path(QUrl::FullyEncoded).toUtf8();
    if (path.startsWith('/'))
        path.remove(0, 1);
    // A line break inside a value would start another protocol line, so such input is refused
    // before any text is built.
    if (!plain(host) || !plain(path) || !plain(user.toUtf8()))
        return false;
    m_request = "protocol=" + scheme.toLatin1() + "\nhost=" + host + '\n';
    if (!path.isEmpty())
        m_request += "path=" + path + '\n';
    QByteArray ask = m_request;
    if (!user.isEmpty())
        ask += "username=" + user.toUtf8() + '\n';
    ask += '\n';
    QByteArray answer;
    const bool ok = run("fill", ask, &answer);
    for (const QByteArray &line : answer.split('\n')) {
        // Both prefixes are 9 characters long, and the rest is taken whole, so a password with '='
        // in it survives.
        if (line.startsWith("username="))
            m_username = line.mid(9);
        else if (line.startsWith("password="))
            m_password = line.mid(9);
    }
    wipe(answer);
    // Half an answer counts as none: a name without a password is dropped.
    m_filled = ok && !m_username.isEmpty() && !m_password.isEmpty();
    if (!m_filled)
        forget();
    return m_filled;
}

QByteArray TCredentialHelper::description() const
{
    return m_request + "username=" + m_username + "\npassword=" + m_password + "\n\n";
}

void TCredentialHelper::Approve()
{
    // Approve and Reject both end in forget, so a second report after one Fill stops here.
    if (!m_filled)
        return;
    QByteArray text = description();
    run("approve", text, nullptr);
    wipe(text);
    forget();
}

void TCredentialHelper::Reject()
{
    if (!m_filled)
        return;
    QByteArray text = description();
    run("reject", text, nullptr);
    wipe(text);
    forget();
}

} // namespace Library
