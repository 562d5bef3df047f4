/*
 * Reads the library's settings from an INI file and falls back, value by value, on what the system
 * knows of the user. LoadSettings settles each value on its own, so a file that is missing or half
 * filled still yields a folder, an author and an e-mail. Nothing is written back: the fallbacks
 * are worked out anew on each call.
 */
#include "Settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace Library {

namespace {

QString fullUserName()
{
#ifdef Q_OS_UNIX
    if (const passwd *pw = getpwuid(getuid())) {
        // Only the text before the first comma is the name: "Operator,12,555" gives "Operator".
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(QLatin1Char(','), 0, 0);
        if (!gecos.trimmed().isEmpty())
            return gecos.trimmed();
        return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    // Reached without a passwd entry or off Unix; USERNAME, when set, wins over USER.
    const QString user = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    return user.isEmpty() ? QStringLiteral("tarn-conf") : user;
}

QString loginName()
{
#ifdef Q_OS_UNIX
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    return qEnvironmentVariable("USERNAME", QStringLiteral("tarn-conf"));
}

} // namespace

QString DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarn-conf/library");
}

TSettings LoadSettings(const QString &iniPath, const QString &pathOverride)
{
    TSettings s;
    const QSettings ini(iniPath, QSettings::IniFormat);
    s.Path = !pathOverride.isEmpty() ? pathOverride : ini.value(QStringLiteral("library/path")).toString();
    if (s.Path.isEmpty())
        s.Path = DefaultPath();
    s.Author = ini.value(QStringLiteral("library/author")).toString().trimmed();
    if (s.Author.isEmpty())
        s.Author = fullUserName();
    s.Email = ini.value(QStringLiteral("library/email")).toString().trimmed();
    if (s.Email.isEmpty())
        s.Email = loginName() + QLatin1Char('@') + QSysInfo::machineHostName();
    // Remote alone has no fallback.
    s.Remote = ini.value(QStringLiteral("library/remote")).toString().trimmed();
    return s;
}

} // namespace Library
