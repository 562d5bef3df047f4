#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

#include "Link.h"

// The INI file: section "conn", key "port" (the port number, default 1); on
// systems without COM names, section "ports" maps a port number to a device
// ("5=/dev/ttyUSB0").
namespace Settings {

// Beside the executable, with the extension ".ini"; for an installed copy the
// user's configuration folder. A copy is installed when the folder beside it
// cannot be written, or when its desktop entry lies in the share folder next
// to its bin folder (the package's layout: an administrator's writable
// /usr/bin is still no place for one user's settings).
QString DefaultIniPath();
// The same rule for another application of the suite, by its name: the
// command-line tool finds the window's "tarn-conf.ini" this way.
QString DefaultIniPath(const QString &appName);
// The rule for an executable in folder exeDir.
QString IniPathFor(const QString &exeDir, const QString &appName);
// The port of [conn] port= (1 when missing or not a number); a number below 1
// raises TError (kind Input) naming the file and the key: no device is made of it.
int LoadPortNo(const QString &iniPath);
QMap<int, QString> LoadPortMap(const QString &iniPath);
// Section "tls", key "ca": the file of the authorities a TLS server's
// certificate must come from (a relative path from the INI's folder).
TLinkOptions LoadLinkOptions(const QString &iniPath);
// Raises TError when the file cannot be written.
void SavePortNo(const QString &iniPath, int portNo);
// Maps port number n to a device in section "ports"; raises TError when the
// file cannot be written.
void SavePortDevice(const QString &iniPath, int n, const QString &device);

// The console's sent lines, newest first: section "console", key "history".
QStringList LoadConsoleHistory(const QString &iniPath);
// Raises TError when the file cannot be written.
void SaveConsoleHistory(const QString &iniPath, const QStringList &history);

} // namespace Settings
