#pragma once
// The fleet's backup sweep: reads every chosen roster station, up to Jobs at
// once, each in a session of its own (TStationSession: its link, its worker
// thread, its command time-out, and a deadline for the whole station), the
// configuration and the tables of the tanks in use; records each station in
// the library as it comes in, and at the end the sweep's record
// (library/FleetRecord.h) in one commit. The command-line tool's `fleet
// backup` and the window's «Парк станций» both drive it:
//
//   Library::TLibrary library(path);
//   Fleet::TFleetSweep sweep(library, Fleet::ChooseStations(Library::LoadRoster(library), keys, group),
//                            options);
//   connect(&sweep, &Fleet::TFleetSweep::StationDone, ...);   // a row of the table
//   connect(&sweep, &Fleet::TFleetSweep::Progress, ...);      // "12 из 200, сбоев: 1"
//   connect(&sweep, &Fleet::TFleetSweep::Finished, ...);      // the record is committed
//   sweep.Start();                                           // returns at once
//   ... «Стоп» / Ctrl+C: sweep.Stop();
//
// The object and the library live in the caller's thread, which must run an
// event loop. Signals are emitted in that thread. The stations' revisions
// and the record are committed by the sweep's one writer, a thread of its own
// with its own TLibrary on the same folder (the commit lock orders it with
// any other writer), so that a commit never holds up the next station's
// start; the caller's TLibrary gives the folder and is not touched
// meanwhile. Each station's result:
//   - its controller holds what the station's newest revision holds
//     (configuration image and the tables read): Unchanged, no commit;
//   - otherwise the read is committed ("Чтение, <link>") and named
//     ChangedOutside when the station has a revision that came from its
//     controller (the newest read, backup before a write, or write:
//     Library::ControllerRevision) and the controller no longer holds what
//     that revision holds (its image, or the bytes of a table read now);
//     else (a new station, or one whose only revisions came from files) Read;
//   - a read not made whole (no answer, the line closed, a malformed or short
//     reply, a table not read, the deadline, a stop): Failed, nothing
//     committed for it.
#include "library/FleetRecord.h"
#include "library/Library.h"
#include "library/Roster.h"
#include "config/Error.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

namespace Fleet {

struct TStationRead; // a station's read as its session hands it back (FleetSweep.cpp)

struct TSweepOptions {
    static constexpr int DefaultJobs = 16;
    static constexpr std::chrono::milliseconds DefaultStationDeadline{std::chrono::minutes(5)};

    // Sessions side by side (at least 1).
    int Jobs = DefaultJobs;
    // The INI the links' defaults come from ([conn] timeout=, [tls] ca=,
    // [read] verify=); empty: none (StationLinkSettings).
    QString IniPath;
    // The command time-out of every station, over its roster option and the INI's.
    std::optional<std::chrono::milliseconds> CommandTimeout;
    // The longest a station's whole read may take (opening the link
    // included); then it is Failed with kind Timeout. Zero: no limit but the
    // commands' own time-outs.
    std::chrono::milliseconds StationDeadline = DefaultStationDeadline;
    // The record's commit: summary "Опрос парка: <Label>, ..." ("fleet backup", "окно").
    QString Label;
    // Who signs the stations' revisions and the record (the library's
    // settings, as TLibrary::SetAuthor takes them); empty: the library's default.
    QString Author;
    QString Email;
};

// One station's outcome, as StationDone hands it and Outcomes() keeps it.
struct TStationOutcome {
    QString Key;
    QString Name;
    QString Link;
    Library::TSweepResult Result = Library::TSweepResult::Failed;
    // The revision holding what the controller holds (the new one, or the
    // newest for Unchanged); empty when Failed.
    QString Revision;
    bool Committed = false; // a revision was made for it by this sweep
    // What changed, in words: "" (Unchanged), "Новая станция", "3 изменения";
    // for ChangedOutside counted against the controller's own revision.
    QString Changes;
    QStringList ChangeLines; // the difference list behind Changes (FormatDifference lines)
    // Failed: the kind and the failure in words, one line ("Не удалось
    // прочитать конфигурацию из контроллера: Контроллер не ответил за 10 с").
    TErrorKind ErrorKind = TErrorKind::General;
    QString Error;
    bool Answered = false; // the controller answered at least its first command
    QDateTime Started;     // UTC
    QDateTime Ended;       // UTC
    qint64 LinkMs = 0;     // the read over the link, milliseconds
    qint64 LibraryMs = 0;  // the library's share for this station, milliseconds

    bool Failed() const { return Result == Library::TSweepResult::Failed; }
};

class TFleetSweep : public QObject {
    Q_OBJECT
public:
    // stations: ChooseStations' choice, read in this order. The library must
    // outlive the sweep.
    TFleetSweep(Library::TLibrary &library, Library::TRoster stations, TSweepOptions options,
                QObject *parent = nullptr);
    // A sweep still running is ended as Abort does, and nothing more is
    // committed (not even the record).
    ~TFleetSweep() override;
    TFleetSweep(const TFleetSweep &) = delete;
    TFleetSweep &operator=(const TFleetSweep &) = delete;

    // Starts the first Jobs stations and returns; the rest start as others
    // end. With no stations, Finished comes from the event loop at once.
    void Start();
    // Stops: no further station starts, each running one stops after its
    // command on the line (Failed, kind Stopped, nothing committed for it);
    // Finished follows, and the record is committed for the stations done.
    void Stop();
    // Ends the commands on the line now (a second Ctrl+C), then as Stop.
    void Abort();

    bool IsRunning() const { return m_started && !m_finished; }
    bool IsStopped() const { return m_stopping; }
    int Total() const { return int(m_stations.size()); }
    int Done() const { return int(m_outcomes.size()); }
    int FailedCount() const;
    // Every station ended so far, in the order they ended.
    const QList<TStationOutcome> &Outcomes() const { return m_outcomes; }
    // The stations never started because the sweep stopped.
    QStringList NotStarted() const;

    // After Finished: the record's commit id (empty when nothing changed or
    // it failed) and, when committing it failed, the words why.
    QString RecordRevision() const { return m_recordRevision; }
    QString RecordError() const { return m_recordError; }
    // When the sweep started (UTC).
    QDateTime StartedAt() const { return m_startedAt; }
    // The library's total share, milliseconds (records included): wall time,
    // and the writer thread's processor time.
    qint64 LibraryMs() const { return m_libraryMs; }
    double LibraryProcessorMs() const { return m_libraryCpuMs; }

signals:
    void StationStarted(const QString &key);
    void StationDone(const Fleet::TStationOutcome &outcome);
    // done of total stations ended, failed of them Failed.
    void Progress(int done, int total, int failed);
    // Every station ended (or never started after a stop) and the record committed.
    void Finished();

private:
    struct Running;
    class Writer;
    void startNext();
    void stationEnded(Running *running);
    void stationRecorded(const TStationOutcome &outcome);
    void finishIfDone();

    Library::TLibrary &m_library;
    Library::TRoster m_stations;
    TSweepOptions m_options;
    int m_next = 0;
    std::vector<std::unique_ptr<Running>> m_running;
    int m_recording = 0; // read whole, handed to the writer, not yet back
    std::unique_ptr<QThread> m_writerThread;
    Writer *m_writer = nullptr; // lives in m_writerThread
    bool m_finishing = false;   // the record is being committed
    QList<TStationOutcome> m_outcomes;
    bool m_started = false;
    bool m_stopping = false;
    bool m_finished = false;
    QDateTime m_startedAt;
    QString m_recordRevision;
    QString m_recordError;
    qint64 m_libraryMs = 0;
    double m_libraryCpuMs = 0;
};

} // namespace Fleet

Q_DECLARE_METATYPE(Fleet::TStationOutcome)
