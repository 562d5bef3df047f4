#pragma once
// Two revisions of a station compared so that nothing that differs goes
// unsaid: the fields and the tables' levels (CompareConfigs), a tank's table
// held on one side and not on the other, and whatever else differs in the
// station's files (a table kept in tanks.tbl but not in station.cfg, bytes
// of the image no page shows, the file's own form). An empty list means the
// files are the same, byte for byte, as `git diff` sees them.
#include "Snapshot.h"
#include "config/ConfigDiff.h"

#include <QList>

namespace Library {

// The configurations' differences and each tank's table present on one side only.
QList<TDifference> CompareStations(const TTerminalConfig &before, const TTankTables &beforeTables,
                                   const TTerminalConfig &after, const TTankTables &afterTables);

// The station's files at two revisions: CompareStations of what they hold,
// then, for each file whose bytes differ with nothing said of it yet, that
// file ("Файлы станции, station.cfg: 1 144 строки → 1 447 строк").
QList<TDifference> CompareSnapshots(const TSnapshot &before, const TSnapshot &after);

} // namespace Library
