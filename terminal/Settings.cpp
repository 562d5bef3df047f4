/*
 * Loads and saves the program's settings in an INI file whose path the caller passes in, after the
 * path functions have found it. Each function opens its own QSettings, so this code keeps no state
 * between calls. Missing or malformed values turn into defaults, while a port number below 1
 * raises. The saving functions share one order: set the value, sync, then check the outcome.
 * LoadLinkSettings gathers the separate loaders into one link description, and
 * LinkSettingsFromArguments lays the command line over it.
 */
#include "Settings.h"

#include "config/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <limits>

namespace Settings {

namespace {

// Call it after sync(): setValue() changes only the copy in memory, and a failed write shows in
// status() once the file has been written.
void checkSaved(const QSettings &ini, const QString &iniPath)
{
    if (ini.status() != QSettings::NoError)
        throw TError(QStringLiteral("Не удалось сохранить настройки в %1").arg(QDir::toNativeSeparators(iniPath)), {},
                     TErrorKind::File);
}

} // namespace

QString IniPathFor(const QString &exeDir, const QString &appName)
{
    const QString name = appName + QStringLiteral(".ini");
    const QDir dir(exeDir);
    // For exeDir "/usr/bin" and appName "x" this looks for
    // "/usr/bin/../share/applications/x.desktop", that is "/usr/share/applications/x.desktop".
    const bool installed =
        QFileInfo::exists(dir.filePath(QStringLiteral("../share/applications/%1.desktop").arg(appName)));
    // Both conditions are needed: a writable folder alone would send an administrator's run of an
    // installed copy to the folder of the executable.
    if (QFileInfo(dir.absolutePath()).isWritable() && !installed)
        return dir.absoluteFilePath(name);
    // Where QStandardPaths::AppConfigLocation points for an application called appName.
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The organization's folder is a level of the path only when a name is set; an empty one would
    // leave a doubled slash.
    if (!QCoreApplication::organizationName().isEmpty())
        config += QLatin1Char('/') + QCoreApplication::organizationName();
    config += QLatin1Char('/') + appName;
    // Asking for the path already creates the folder, also for a caller that will only read; an
    // existing folder is left as it is.
    QDir().mkpath(config);
    return QDir(config).filePath(name);
}

QString DefaultIniPath(const QString &appName)
{
    return IniPathFor(QCoreApplication::applicationDirPath(), appName);
}

QString DefaultIniPath()
{
    // completeBaseName() cuts only the last suffix: "tool.v2.exe" gives "tool.v2".
    return DefaultIniPath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

int LoadPortNo(const QString &iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    // Going through a trimmed string accepts " 5 ". An absent key, "abc" or a number too large for
    // int clears ok and gives port 1, whereas "0" and "-3" parse and reach the error below.
    const int port = ini.value(QStringLiteral("conn/port")).toString().trimmed().toInt(&ok);
    if (!ok)
        return 1;
    if (port < 1)
        throw TError(QStringLiteral("В настройках %1 указан порт [conn] port=%2: номер порта должен быть 1 или больше "
                                    "(1 — COM1, /dev/ttyS0)")
                         .arg(QDir::toNativeSeparators(iniPath))
                         .arg(port),
                     {}, TErrorKind::Input);
    return port;
}

QMap<int, QString> LoadPortMap(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    QMap<int, QString> map;
    ini.beginGroup(QStringLiteral("ports"));
    for (const QString &key : ini.childKeys()) {
        bool ok = false;
        const int n = key.toInt(&ok);
        // Keys that are not whole numbers are skipped. "5" and "05" both become 5, and the one met
        // later replaces the other.
        if (ok)
            map.insert(n, ini.value(key).toString());
    }
    return map;
}

TLinkOptions LoadLinkOptions(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    TLinkOptions options;
    const QString ca = ini.value(QStringLiteral("tls/ca")).toString().trimmed();
    // With the INI at /home/u/a.ini, "certs/ca.pem" becomes /home/u/certs/ca.pem, whatever the
    // working folder; an absolute path stays unchanged. An empty value leaves the option at its
    // default.
    if (!ca.isEmpty())
        options.TlsCaFile = QFileInfo(iniPath).absoluteDir().absoluteFilePath(ca);
    return options;
}

namespace {

// A whole number of milliseconds above zero under key, else fallback.
std::chrono::milliseconds loadMilliseconds(const QString &iniPath, const QString &key,
                                           std::chrono::milliseconds fallback)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    const qint64 ms = ini.value(key).toString().trimmed().toLongLong(&ok);
    // Parsing as 64 bits lets a number beyond int be seen and refused: 3000000000 parses but gives
    // the fallback, as do "2.5", "0" and an absent key.
    if (!ok || ms <= 0 || ms > std::numeric_limits<int>::max())
        return fallback;
    return std::chrono::milliseconds(ms);
}

} // namespace

std::chrono::milliseconds LoadCommandTimeout(const QString &iniPath)
{
    return loadMilliseconds(iniPath, QStringLiteral("conn/timeout"), TLinkSettings::DefaultCommandTimeout);
}

std::chrono::milliseconds LoadReconnectInterval(const QString &iniPath)
{
    return loadMilliseconds(iniPath, QStringLiteral("conn/reconnect"), TLinkSettings::DefaultReconnectInterval);
}

bool LoadVerifyReads(const QString &iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    const QString value = ini.value(QStringLiteral("read/verify")).toString().trimmed().toLower();
    // Any other word, "on" included, counts as off; the lower-casing above makes "TRUE" and "Yes"
    // work.
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes");
}

TLinkSettings LoadLinkSettings(const QString &iniPath, int portNo)
{
    // ForPort comes first because it makes the whole object; the lines after it overwrite single
    // fields, Options being replaced as a whole.
    TLinkSettings s = TLinkSettings::ForPort(portNo, LoadPortMap(iniPath));
    s.Options = LoadLinkOptions(iniPath);
    s.CommandTimeout = LoadCommandTimeout(iniPath);
    s.VerifyReads = LoadVerifyReads(iniPath);
    s.ReconnectInterval = LoadReconnectInterval(iniPath);
    return s;
}

TLinkSettings LinkSettingsFromArguments(const QString &iniPath, const TLinkArguments &given)
{
    TLinkSettings s;
    if (!given.Device.isEmpty()) {
        // On this path [conn] port= is not read, so a bad number there cannot stop a run that
        // names its device.
        s = LinkSettingsForDevice(given.Device);
        s.Options = LoadLinkOptions(iniPath); // [tls] ca= also for a device given
        s.CommandTimeout = LoadCommandTimeout(iniPath);
        s.VerifyReads = LoadVerifyReads(iniPath);
    } else {
        // LoadPortNo runs only when no number was given, so its error cannot arise for a caller
        // who passes one.
        s = LoadLinkSettings(iniPath, given.PortNo ? *given.PortNo : LoadPortNo(iniPath));
    }
    // Applied after both branches, so that the argument wins over the INI's value.
    if (given.CommandTimeout)
        s.CommandTimeout = *given.CommandTimeout;
    // The argument can switch verification on but not off: false leaves what the INI said.
    if (given.VerifyReads)
        s.VerifyReads = true;
    return s;
}

// Pass 1 or more: a lower number is stored without complaint, but LoadPortNo raises on it at the
// next load.
void SavePortNo(const QString &iniPath, int portNo)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(QStringLiteral("conn/port"), portNo);
    // Without this the file would be written later, after checkSaved has already looked at the
    // status.
    ini.sync();
    checkSaved(ini, iniPath);
}

void SaveCommandTimeout(const QString &iniPath, std::chrono::milliseconds timeout)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    // A value of zero or below would be stored, yet LoadCommandTimeout would answer with the
    // default.
    ini.setValue(QStringLiteral("conn/timeout"), qint64(timeout.count()));
    ini.sync();
    checkSaved(ini, iniPath);
}

void SavePortDevice(const QString &iniPath, int n, const QString &device)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(QStringLiteral("ports/%1").arg(n), device);
    ini.sync();
    checkSaved(ini, iniPath);
}

QStringList LoadConsoleHistory(const QString &iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    // An absent key gives an empty list, and a single line stored as a plain string comes back as
    // a list of one.
    return ini.value(QStringLiteral("console/history")).toStringList();
}

void SaveConsoleHistory(const QString &iniPath, const QStringList &history)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    // Replaces the whole stored list, so the caller passes the complete history, not just the new
    // lines.
    ini.setValue(QStringLiteral("console/history"), history);
    ini.sync();
    checkSaved(ini, iniPath);
}

} // namespace Settings
