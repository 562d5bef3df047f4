/*
 * Picks the .cfg file for a command and tracks it in two steps. Choose asks for a name and keeps
 * it separately for opening and saving; it leaves m_current alone. Remember, called once a file
 * was opened or saved, sets m_current and announces the new recent list. SaveSuggestion combines
 * m_current with the document given to Follow.
 */
#include "CfgFiles.h"

#include "CfgFileDialog.h"
#include "FileHistory.h"
#include "StationDocument.h"
#include "config/CfgFile.h"
#include "config/TerminalConfig.h"

#include <QSettings>
#include <QWidget>

TCfgFiles::TCfgFiles(const QString &iniPath, QWidget *window) : QObject(window), m_iniPath(iniPath), m_window(window)
{
}

QString TCfgFiles::Choose(bool save)
{
    QString &last = save ? SaveDialogFile : OpenDialogFile;
    const QString fileName = ChooseFile ? ChooseFile(save)
                                        : ChooseCfgFileInDialog(m_window, save, m_iniPath, save ? SaveSuggestion() : last);
    // The next dialog, for any .cfg command, starts in this file's folder.
    FileHistory::RememberFolder(m_iniPath, FileHistory::TKind::Config, fileName);
    // An empty name means nothing was chosen, so the earlier choice stays for the next dialog.
    if (!fileName.isEmpty())
        last = fileName;
    return fileName;
}

QStringList TCfgFiles::Recent() const
{
    return FileHistory::RecentFiles(m_iniPath);
}

void TCfgFiles::Follow(const TStationDocument &document)
{
    // Only the address is kept, so the document must stay alive while SaveSuggestion can still be
    // called.
    m_document = &document;
}

QString TCfgFiles::SaveSuggestion() const
{
    if (!m_document)
        return SaveDialogFile;
    // The pages still named after the file they came from or went to: that file again.
    if (!m_current.isEmpty() && m_document->Name() == TStationDocument::FileName(m_current))
        return m_current;
    return FileHistory::SuggestedName(FieldToStr(m_document->Config.azsinfo.name, int(sizeof m_document->Config.azsinfo.name)),
                                      QDateTime::currentDateTime(), false, QStringLiteral("cfg"));
}

void TCfgFiles::Remember(const QString &fileName)
{
    m_current = fileName;
    emit recentChanged(FileHistory::AddRecentFile(m_iniPath, fileName));
}

QString TCfgFiles::LegacyOperPassword() const
{
    return ::LegacyOperPassword(QSettings(m_iniPath, QSettings::IniFormat));
}
