#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// What the window's file dialogs remember in the INI file, section "files":
// the folder last used for each kind of file, and the .cfg files last opened
// or saved, newest first; and the names they offer for a new file.
namespace FileHistory {

// Each kind of file keeps a folder of its own.
enum class TKind {
    Config,      // .cfg files: open, save, compare
    TableText,   // a calibration table's text: import, export
    ConsoleLog,  // the console's log saved
    Capture,     // the console's log written to a file as it arrives
    CommandFile, // the console's command files
    Template,    // a fleet template: check, write
};

constexpr int MaxRecentFiles = 10;

// The folder of the file last chosen for this kind; empty when none was.
QString LastFolder(const QString &iniPath, TKind kind);
// Keeps the folder of fileName as the last one for this kind.
void RememberFolder(const QString &iniPath, TKind kind, const QString &fileName);

// A name to offer for a new file: base (a station's name, "terminal"), the
// date and, withTime, the hour and minute, then the suffix:
// "АЗС_7_2026-12-17.cfg", "terminal_2026-12-17_1643.log". What a file name
// cannot hold (a path's separators, "№", blanks) becomes one "_".
QString SuggestedName(const QString &base, const QDateTime &when, bool withTime, const QString &suffix);

QStringList RecentFiles(const QString &iniPath);
// Puts fileName first in the list (once, the oldest dropped beyond the
// maximum) and returns the list as it is now.
QStringList AddRecentFile(const QString &iniPath, const QString &fileName);

} // namespace FileHistory
