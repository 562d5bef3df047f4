#include "CfgFiles.h"

#include "CfgFileDialog.h"
#include "FileHistory.h"
#include "config/CfgFile.h"

#include <QSettings>
#include <QWidget>

TCfgFiles::TCfgFiles(const QString &iniPath, QWidget *window) : QObject(window), m_iniPath(iniPath), m_window(window)
{
}

QString TCfgFiles::Choose(bool save)
{
    QString &last = save ? SaveDialogFile : OpenDialogFile;
    const QString fileName = ChooseFile ? ChooseFile(save) : ChooseCfgFileInDialog(m_window, save, m_iniPath, last);
    // The next dialog, for any .cfg command, starts in this file's folder.
    FileHistory::RememberFolder(m_iniPath, FileHistory::TKind::Config, fileName);
    if (!fileName.isEmpty())
        last = fileName;
    return fileName;
}

QStringList TCfgFiles::Recent() const
{
    return FileHistory::RecentFiles(m_iniPath);
}

void TCfgFiles::Remember(const QString &fileName)
{
    emit recentChanged(FileHistory::AddRecentFile(m_iniPath, fileName));
}

QString TCfgFiles::LegacyOperPassword() const
{
    return ::LegacyOperPassword(QSettings(m_iniPath, QSettings::IniFormat));
}
