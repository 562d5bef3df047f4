#pragma once
#include <QMap>
#include <QString>

// The INI file: section "conn", key "port" (the port number, default 1); on
// systems without COM names, section "ports" maps a port number to a device
// ("5=/dev/ttyUSB0").
namespace Settings {

// Beside the executable, with the extension ".ini"; where that folder cannot
// be written (an installed copy), the user's configuration folder.
QString DefaultIniPath();
// The same rule for another application of the suite, by its name: the
// command-line tool finds the window's "tarn-conf.ini" this way.
QString DefaultIniPath(const QString &appName);
int LoadPortNo(const QString &iniPath);
QMap<int, QString> LoadPortMap(const QString &iniPath);
// Raises TError when the file cannot be written.
void SavePortNo(const QString &iniPath, int portNo);

} // namespace Settings
