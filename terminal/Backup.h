#pragma once
// Backups of what a controller held before a write: ".cfg" files written by
// the project's writer into a folder of the user's data, named by date, time
// and station, the newest ones kept.
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QDateTime>
#include <QString>

#include <array>

namespace Backup {

constexpr int Keep = 100;

// The window's QStandardPaths::AppDataLocation + "/backups" (on Linux
// ~/.local/share/tarn-conf/backups), the same for the command-line tool.
QString DefaultFolder();

// "2026-12-16_05-40-12_АЗС-1.cfg" in folder. The station name (azsinfo.name)
// is cut to 40 characters and every character other than a letter, a digit,
// '-' or '_' becomes '_', so no name can leave the folder or hide; an empty
// name gives "controller". When the name is taken, "-2", "-3"... follow the time.
QString FileName(const QString &folder, const TTerminalConfig &config, const QDateTime &when);

// Writes the configuration and the tables whose hasTable is set (the others
// go without their `tbl`) to fileName through a temporary file, creating the
// folder; then removes the oldest backups of the folder beyond Keep (files
// named as FileName names them, nothing else), never the one just saved. Raises TError with a message
// saying that nothing was written to the controller when the file cannot be saved.
// A ".cfg" does not carry every byte of "config" (unused records, the
// printer's cut and copy settings, spare bytes): image, when not empty, is
// kept byte for byte beside it (RawImageName), as "import --image" takes it.
void Save(const QString &fileName, const TTerminalConfig &config, const TTankTables &tables,
          const std::array<bool, 16> &hasTable, const QByteArray &image = {});

// The time in the name of a backup (a file name, or a path whose last part is
// named) as FileName names it; an invalid QDateTime for any other name.
QDateTime TimeInName(const QString &fileName);

// The raw image kept beside the backup fileName: "<name>.config" for "<name>.cfg".
QString RawImageName(const QString &fileName);

// Removes the oldest backups (by the time in their names) beyond keep, never
// `spare` (a name in folder: the backup just saved); returns how many it removed.
int Prune(const QString &folder, int keep = Keep, const QString &spare = {});

} // namespace Backup
