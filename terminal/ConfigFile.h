#pragma once
// Saving and loading ".cfg" files, shared by the window and the command-line tool.
#include "config/CfgFile.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>

#include <functional>

class TTerminal;

struct TSaveResult {
    // Tanks in use whose table could not be read from the controller: saved
    // without a `tbl`, so that a later load does not take zeros for the table.
    QList<int> TanksWithoutTable;
    QString Failure; // why, for the first of them
    // Tables read now whose reply was short: ShortTableText of each, in tank order.
    QStringList ShortTables;
};

// A configuration file is refused above this size: a station with every
// table filled is about 160 KB, so 2 MB is far above any real one while a
// runaway file is stopped before it fills the memory.
constexpr qint64 MaxCfgFileSize = 2 * 1024 * 1024;

// The tables of tanks in use that are not loaded, in tank order: what a save
// reads from the controller first, and what a check cannot judge.
QList<int> UnreadTablesInUse(const TTerminalConfig &config, const TTankTables &tables);

// Reads from the controller every table of a tank in use that is not loaded
// (after one failure the rest are not tried: the controller is not answering),
// then writes the document. The file is replaced only when the whole document
// is written; a failed save leaves the old file as it was.
// beforeTableRead, when set, is told of each table about to be read.
TSaveResult SaveToFile(TTerminal *terminal, const TTerminalConfig &config, TTankTables &tables,
                       const QString &fileName, const std::function<void(int index)> &beforeTableRead = {});

// Parses the file and, only when it is a configuration file, fills config and
// tables; a file that cannot be read or parsed raises and changes nothing.
// present, when given, gets the sections the file carries (for CheckConfig).
void LoadFromFile(const QString &fileName, TTerminalConfig &config, TTankTables &tables,
                  const QString &legacyOperPassword, TCfgSections *present = nullptr);

// What writing the file into a controller that holds `held` would leave
// there: the file's fields over held, so that what a .cfg does not carry (the
// printer's cut and copy settings) stays as held; tables gets the file's
// tables (the others reset: not known). Raises as LoadFromFile, and then
// changes nothing.
[[nodiscard]] TTerminalConfig LoadOverHeld(const QString &fileName, const TTerminalConfig &held, TTankTables &tables,
                                           const QString &legacyOperPassword, TCfgSections *present = nullptr);

// Writes bytes to fileName through a temporary file beside it. An existing
// fileName that is not a regular file (a device, a FIFO, a folder, a socket)
// is refused: the rename would replace it.
void WriteFileAtomically(const QString &fileName, const QByteArray &bytes);
// The same for several files: each goes to a temporary file beside it, and
// only once every one is written whole are they renamed into place (a rename
// that fails takes back those already made), so that either all are there or
// none is new. A full file system is named as such ("нет места на диске").
// With ownerOnly a new file is readable by its owner only (0600; a file
// replaced keeps its permissions).
void WriteFilesAtomically(const QList<QPair<QString, QByteArray>> &files, bool ownerOnly = false);

// Raises unless fileName can be written as WriteFileAtomically writes it: an
// existing file must be a regular one, and its folder must exist and take a
// new file (tried with a temporary file). For checking before the work.
void CheckOutputFile(const QString &fileName);

// True when the two names are one file (after links; a file that does not
// exist yet by its folder's real path and its name).
bool SameFile(const QString &a, const QString &b);
