#pragma once
#include <QString>
#include <QStringList>

// What the window's file dialogs remember in the INI file, section "files":
// the folder last used for each kind of file, and the .cfg files last opened
// or saved, newest first.
namespace FileHistory {

enum class TKind {
    Config,     // .cfg files: open, save, compare
    TableText,  // a calibration table's text: import, export
    Template,   // a fleet template: check, write
};

constexpr int MaxRecentFiles = 10;

// The folder of the file last chosen for this kind; empty when none was.
QString LastFolder(const QString &iniPath, TKind kind);
// Keeps the folder of fileName as the last one for this kind.
void RememberFolder(const QString &iniPath, TKind kind, const QString &fileName);

QStringList RecentFiles(const QString &iniPath);
// Puts fileName first in the list (once, the oldest dropped beyond the
// maximum) and returns the list as it is now.
QStringList AddRecentFile(const QString &iniPath, const QString &fileName);

} // namespace FileHistory
