#include "Settings.h"

#include "config/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Settings {

QString DefaultIniPath(const QString &appName)
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString name = appName + QStringLiteral(".ini");
    const QFileInfo dir(exe.absolutePath());
    if (dir.isWritable())
        return exe.absoluteDir().filePath(name);
    // Where QStandardPaths::AppConfigLocation points for an application called appName.
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!QCoreApplication::organizationName().isEmpty())
        config += QLatin1Char('/') + QCoreApplication::organizationName();
    config += QLatin1Char('/') + appName;
    QDir().mkpath(config);
    return QDir(config).filePath(name);
}

QString DefaultIniPath()
{
    return DefaultIniPath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

int LoadPortNo(const QString &iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    const int port = ini.value(QStringLiteral("conn/port")).toString().trimmed().toInt(&ok);
    return ok ? port : 1;
}

QMap<int, QString> LoadPortMap(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    QMap<int, QString> map;
    ini.beginGroup(QStringLiteral("ports"));
    for (const QString &key : ini.childKeys()) {
        bool ok = false;
        const int n = key.toInt(&ok);
        if (ok)
            map.insert(n, ini.value(key).toString());
    }
    return map;
}

void SavePortNo(const QString &iniPath, int portNo)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(QStringLiteral("conn/port"), portNo);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw TError(QStringLiteral("Не удалось сохранить настройки в %1").arg(QDir::toNativeSeparators(iniPath)));
}

} // namespace Settings
