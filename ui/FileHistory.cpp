#include "FileHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace FileHistory {

namespace {

QString folderKey(TKind kind)
{
    switch (kind) {
    case TKind::Config:
        return QStringLiteral("files/ConfigFolder");
    case TKind::TableText:
        return QStringLiteral("files/TableFolder");
    case TKind::Template:
        break;
    }
    return QStringLiteral("files/TemplateFolder");
}

const QString recentKey = QStringLiteral("files/Recent");

} // namespace

QString LastFolder(const QString &iniPath, TKind kind)
{
    const QSettings settings(iniPath, QSettings::IniFormat);
    return settings.value(folderKey(kind)).toString();
}

void RememberFolder(const QString &iniPath, TKind kind, const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(folderKey(kind), QFileInfo(fileName).absolutePath());
}

QStringList RecentFiles(const QString &iniPath)
{
    const QSettings settings(iniPath, QSettings::IniFormat);
    QStringList files = settings.value(recentKey).toStringList();
    files.removeAll(QString());
    return files.mid(0, MaxRecentFiles);
}

QStringList AddRecentFile(const QString &iniPath, const QString &fileName)
{
    const QString path = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    QStringList files = RecentFiles(iniPath);
    files.removeAll(path);
    files.prepend(path);
    files = files.mid(0, MaxRecentFiles);
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(recentKey, files);
    return files;
}

} // namespace FileHistory
