#pragma once
// The fleet's record: when each station of the roster was last tried by a
// sweep, last seen (its controller answered), last read whole, how the last
// try went, the revision that holds what its controller held, and the last
// failure. One file of the library, fleet/seen.csv beside fleet/roster.csv:
// UTF-8, ';' between fields, a header, one line per station sorted by key,
// times in UTC as "2026-12-18T03:00:12Z", so that a sweep's commit is a few
// changed lines and two machines sweeping different stations (--shard) merge
// line by line (MergeFleetRecords, used by the library's sync).
//
//   station;tried;seen;read;result;revision;error-kind;error
//   azs7;2026-12-18T03:00:12Z;2026-12-18T03:00:12Z;2026-12-18T03:00:12Z;unchanged;5d41402abc4b2a76b9719d911017c592ae1f0c3a;;
//   azs9;2026-12-18T03:00:40Z;;2026-12-11T03:00:31Z;failed;9e107d9d372bb6826bd81d3542a419d6aa8e5d0f;timeout;Контроллер не ответил за 10 с
//
// A sweep (fleet/FleetSweep.h) writes it in one commit at its end; `fleet
// status` and the window's «Парк станций» read it (LoadFleetRecord) and judge
// each station with StationState.
#include "Library.h"
#include "config/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Library {

// The record's file in the library.
inline const QString FleetRecordPath = QStringLiteral("fleet/seen.csv");

// How a station's read by a sweep went.
enum class TSweepResult {
    Unchanged,      // the controller holds what the station's newest revision holds: no commit
    Read,           // it differs, and is committed as a read (a new station, or one whose newest
                    // revision did not come from its controller, e.g. an imported .cfg)
    ChangedOutside, // it differs from what the tool last read from or wrote to that controller
                    // (ControllerRevision): changed at the station or by another tool; committed as a read
    Failed,         // not read whole: nothing committed; the error says why
};

// The result's name in the record and in `fleet backup --json`:
// "unchanged", "read", "changed-outside", "failed".
QString SweepResultName(TSweepResult result);
// The name back; nothing for an unknown one.
std::optional<TSweepResult> SweepResultFromName(const QString &name);
// What the user reads: "без изменений", "прочитана", "изменена вне библиотеки", "сбой".
QString SweepResultText(TSweepResult result);

// A failure's kind as the record and --json name it: "timeout", "port-closed",
// "port-failed", "port-busy", "no-rights", "bad-reply", "file", "input",
// "stopped", "general".
QString ErrorKindName(TErrorKind kind);
// The kind back; General for an unknown name.
TErrorKind ErrorKindFromName(const QString &name);

// One station's line of the record. A time never set is a null QDateTime.
struct TFleetSeen {
    QString Key;
    QDateTime Tried;   // the last sweep that tried it (its start)
    QDateTime Seen;    // the last time its controller answered
    QDateTime Read;    // the last time it was read whole (any result but Failed)
    TSweepResult Result = TSweepResult::Failed; // of the last try
    QString Revision;  // the revision holding what the controller held at its last whole read; kept over failures
    QString ErrorKind; // of the last try when it failed (ErrorKindName), else empty
    QString Error;     // the failure in words, one line; empty when the last try did not fail

    bool operator==(const TFleetSeen &o) const
    {
        return Key == o.Key && Tried == o.Tried && Seen == o.Seen && Read == o.Read && Result == o.Result
            && Revision == o.Revision && ErrorKind == o.ErrorKind && Error == o.Error;
    }
    bool operator!=(const TFleetSeen &o) const { return !(*this == o); }
};

// The whole record, sorted by key.
using TFleetRecord = QList<TFleetSeen>;

// The record of a text as FleetRecordText writes it; a line that cannot be
// read raises TError (kind Input) naming the file and the line.
TFleetRecord ParseFleetRecord(const QByteArray &text, const QString &fileName = FleetRecordPath);
// The stored text: the header, then a line per station sorted by key.
QByteArray FleetRecordText(TFleetRecord record);

// The record at the library's newest revision; empty when it has none.
TFleetRecord LoadFleetRecord(const TLibrary &library);
// The line of that station; nullptr when the record has none.
const TFleetSeen *FindSeen(const TFleetRecord &record, const QString &key);

// Lays lines over the record at the newest revision (a station's line
// replaced whole, others kept) and commits fleet/seen.csv, holding the
// library from reading it to the commit. Returns the commit id, empty when
// nothing changed. Raises TError (kind File) when the library fails.
QString SaveFleetRecord(TLibrary &library, const QList<TFleetSeen> &lines, const QString &summary,
                        const QString &body = {});

// The record merged station by station from a common base and two sides
// (a sync): a station's line changed on one side takes that side's; changed
// on both, the one tried later.
QByteArray MergeFleetRecords(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs);

// ---------------------------------------------------------------------------
// A station's state for `fleet status` and the window.

struct TStationState {
    bool Never = true;    // no sweep has read it whole yet
    bool Stale = true;    // not read whole since `since` (Never counts as stale)
    bool Failing = false; // its last try failed
    bool Ok() const { return !Stale && !Failing; }
    // "в порядке", "устарела", "сбой", "устарела, сбой", "не прочитана"
    QString Text() const;
};
// The state of a station whose line is seen (nullptr: none): stale when its
// last whole read is older than `since`.
TStationState StationState(const TFleetSeen *seen, const QDateTime &since);

} // namespace Library
