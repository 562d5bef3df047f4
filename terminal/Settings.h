#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

#include "Link.h"
#include "LinkSettings.h"

#include <chrono>
#include <optional>

// The INI file: section "conn", key "port" (the port number, default 1), key
// "timeout" (the command time-out in milliseconds, default 10000) and key
// "reconnect" (the window's interval between open attempts in milliseconds,
// default 5000); on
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
// [conn] timeout= in milliseconds; the default when missing or not a whole
// number above zero.
std::chrono::milliseconds LoadCommandTimeout(const QString &iniPath);
// [conn] reconnect= in milliseconds: how often the window tries to open a
// closed port; 5 s when missing or not a whole number above zero.
std::chrono::milliseconds LoadReconnectInterval(const QString &iniPath);
// [read] verify= (1, true or yes): every read that is kept or compared is made
// twice and compared (TLinkSettings::VerifyReads); off when missing.
bool LoadVerifyReads(const QString &iniPath);
// The link of port number portNo as the INI describes it: what [ports] maps
// it to, the TLS options, the command time-out, the reads' verification, the
// interval between open attempts.
TLinkSettings LoadLinkSettings(const QString &iniPath, int portNo);

// What the command line says of the link; what it leaves unset, the INI decides.
struct TLinkArguments {
    std::optional<int> PortNo;  // --port N
    QString Device;             // --device PATH or address; empty: not given
    std::optional<std::chrono::milliseconds> CommandTimeout; // --timeout MS
    bool VerifyReads = false;   // --verify: on whatever the INI says
};
// The link the arguments name: the device given (LinkSettingsForDevice), else
// port N, else the window's port ([conn] port=, raising as LoadPortNo does);
// the TLS options from the INI in every case; the command time-out given,
// else the INI's; the reads verified when asked or when the INI says so.
TLinkSettings LinkSettingsFromArguments(const QString &iniPath, const TLinkArguments &given);
// Raises TError when the file cannot be written.
void SavePortNo(const QString &iniPath, int portNo);
// [conn] timeout= in milliseconds; raises TError when the file cannot be written.
void SaveCommandTimeout(const QString &iniPath, std::chrono::milliseconds timeout);
// Maps port number n to a device in section "ports"; raises TError when the
// file cannot be written.
void SavePortDevice(const QString &iniPath, int n, const QString &device);

// The console's sent lines, newest first: section "console", key "history".
QStringList LoadConsoleHistory(const QString &iniPath);
// Raises TError when the file cannot be written.
void SaveConsoleHistory(const QString &iniPath, const QStringList &history);

} // namespace Settings
