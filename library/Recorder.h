#pragma once
// Recording a station's events in the library: one function that opens the
// library from its settings, sets the author and records a read, the backup
// before a write, or a write. The window and the command-line tool reach it
// through the station's operations (terminal/StationOps), which take it as a
// TStationRecorder.
#include "config/StationRecorder.h"
#include "library/Settings.h"

namespace Library {

// Records event in the library that settings name. A failure stops nothing:
// it returns the words the user reads, empty when the event is recorded (or
// when settings name no library):
//   read:   "Библиотека станций: <why>"
//   backup: "Библиотека станций не приняла резервную копию (<why>)"
//   write:  "Библиотека станций: записанное не сохранено: <why>"
// The station's key: station when given (a key of the fleet's roster), else
// the roster's station whose link is link (the address the link opened),
// else the configuration's names (EventStationKey, Roster.h).
[[nodiscard]] QString RecordEvent(const TSettings &settings, const TStationEvent &event, const QString &link = {},
                                  const QString &station = {});

// The recorder the station's operations take: RecordEvent on settings, link
// and station, and how statements name the library. Empty when settings name
// no library.
TStationRecorder Recorder(const TSettings &settings, const QString &link = {}, const QString &station = {});

} // namespace Library
