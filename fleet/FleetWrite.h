#pragma once
// The fleet's staged write: one change for many stations, or each station
// back to a revision of its own, through the safe write (terminal/StationOps:
// the backup as a library revision, only the differing pieces, "reload", the
// read-back), in batches that stop when too many stations have failed. The
// command-line tool's `fleet write` and `fleet rollback` and the window's
// «Парк станций» drive it:
//
//   Library::TLibrary library(path);
//   Fleet::TFleetWrite write(library, Fleet::ChooseStations(roster, keys, group),
//                            Fleet::TWriteTarget::ForTemplate(ParseTemplate(text, name)), options);
//   connect(&write, &Fleet::TFleetWrite::StationPreviewed, ...); // what would change, the check's warnings
//   connect(&write, &Fleet::TFleetWrite::PreviewFinished, ...);  // ask the user
//   write.StartPreview();                                        // returns at once
//   ... "yes":
//   connect(&write, &Fleet::TFleetWrite::BatchStarted, ...);     // "партия 2 из 4"
//   connect(&write, &Fleet::TFleetWrite::StationDone, ...);      // a row of the report
//   connect(&write, &Fleet::TFleetWrite::Finished, ...);
//   write.StartWrite();                                          // returns at once
//   ... «Стоп» / Ctrl+C: write.Stop();
//
// Each station's preview and write run in a session of its own
// (TStationSession: its link, its worker thread), up to Jobs side by side;
// the write opens new sessions, so that what it writes over is what the
// controller holds at that moment, read again in the write's own session (a
// template is applied over that fresh read, never over the preview's or the
// library's copy). Nothing is written by the preview.
//
// The write goes batch after batch (Batch stations each, in the order of
// the stations' keys); a batch's stations side by side. Once a batch has
// ended with more than MaxFailures stations failed in all, no further batch
// starts: its stations are NotTried. A station whose preview failed (no
// answer, the deadline) is not written, since the user never saw what would
// change on it: when its batch comes it is Failed at once with its preview's
// failure and "nothing written", and counts toward MaxFailures as any failure.
//
// The library's commits (each station's backup "Перед записью" and its
// "Записано и проверено", the note of a failed write) go through one writer,
// a thread of its own with its own TLibrary on the same folder; the caller's
// TLibrary gives the folder and the rollback's revisions, and is not touched
// while a preview or a write runs. The object and the library live in the
// caller's thread, which must run an event loop; signals are emitted there.
#include "config/ConfigCheck.h"
#include "config/Error.h"
#include "config/Template.h"
#include "library/Library.h"
#include "library/Roster.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace Fleet {

// What is written: a template over what each controller holds, or, for a
// rollback, each station's revision.
struct TWriteTarget {
    std::optional<TTemplate> Template;
    // Rollback: the revision of each station as `library` takes it (an id's
    // start, "~N", a date "2026-12-01": the last revision on or before that
    // day), resolved in the library when the preview or the write starts. A
    // chosen station missing here takes Revision.
    QMap<QString, QString> Revisions;
    QString Revision;

    static TWriteTarget ForTemplate(TTemplate t)
    {
        TWriteTarget target;
        target.Template = std::move(t);
        return target;
    }
    static TWriteTarget ForRevision(QString revision)
    {
        TWriteTarget target;
        target.Revision = std::move(revision);
        return target;
    }
    bool IsRollback() const { return !Template.has_value(); }
};

struct TFleetWriteOptions {
    static constexpr int DefaultJobs = 16;
    static constexpr int DefaultBatch = 10;
    static constexpr std::chrono::milliseconds DefaultStationDeadline{std::chrono::minutes(5)};

    // Sessions side by side (at least 1), in the preview and within a batch.
    int Jobs = DefaultJobs;
    // Stations per batch (at least 1).
    int Batch = DefaultBatch;
    // More failed stations than this, and no further batch starts.
    int MaxFailures = 0;
    // The INI the links' defaults come from; empty: none (StationLinkSettings).
    QString IniPath;
    // The command time-out of every station, over its roster option and the INI's.
    std::optional<std::chrono::milliseconds> CommandTimeout;
    // The longest a station's preview or write may take (opening the link
    // included); then its link is closed: Failed with kind Timeout, the
    // statement saying what the controller may hold. Zero: no limit but the
    // commands' own time-outs.
    std::chrono::milliseconds StationDeadline = DefaultStationDeadline;
    // Where the write came from ("fleet write", "окно"), for the caller's
    // report; the revisions are named as every write's are.
    QString Label;
    // Who signs the revisions; empty: the library's default.
    QString Author;
    QString Email;
};

enum class TFleetWriteResult {
    Previewed, // the preview made (no write yet)
    Written,   // written, read back and verified
    Unchanged, // the controller already held it: nothing sent
    Failed,    // the preview or the write failed: Error says why and what the controller holds
    NotTried,  // not written: stopped before it, too many failures, or no revision to roll back to
};

// "written", "unchanged", "failed", "not-tried" ("previewed").
QString FleetWriteResultName(TFleetWriteResult result);
// "записана и проверена", "без изменений", "сбой", "не записывалась" ("просмотрена").
QString FleetWriteResultText(TFleetWriteResult result);

// One station's preview or write, as StationPreviewed and StationDone hand it.
struct TFleetWriteOutcome {
    QString Key;
    QString Name;
    QString Link; // masked (no password)
    TFleetWriteResult Result = TFleetWriteResult::NotTried;
    int Batch = 0; // the write's batch, from 1; 0 in the preview

    // Rollback: the revision written back (full id); empty for a template.
    QString Target;
    // What changes (FormatDifference lines); empty when the controller holds it already.
    QStringList ChangeLines;
    // Template: the template's fields that the controller held otherwise (FormatTemplateDifference).
    QStringList TemplateLines;
    // The whole-configuration check of what the write leaves (FindingLines' lines) and its findings.
    QStringList Warnings;
    TFindings Findings;
    // Lines the user reads before the write beyond the changes: a short
    // "config" or table the controller sent, where the backup goes.
    QStringList Notes;
    bool NothingToSend = false; // the preview found nothing to send

    // Written: the library's revisions, the backup before the write ("Перед
    // записью", or the revision that held it already) and the written one;
    // empty when the library did not take them (Notices say why).
    QString BackupRevision;
    QString WrittenRevision;
    QString Message;     // "Конфигурация записана и проверена"
    QStringList Notices; // the library refused the backup (a file holds it), the write not recorded

    // Failed (and NotTried with a reason): the kind and the failure in
    // words, on one line, ending with what the controller now holds ("...:
    // В контроллер ничего не записано").
    TErrorKind ErrorKind = TErrorKind::General;
    QString Error;
    bool Answered = false; // the controller answered at least its first command
    QDateTime Started;     // UTC
    QDateTime Ended;       // UTC

    bool Failed() const { return Result == TFleetWriteResult::Failed; }
};

class TFleetWrite : public QObject {
    Q_OBJECT
public:
    // stations: ChooseStations' choice; taken in the order of their keys.
    // The library must outlive the object.
    TFleetWrite(Library::TLibrary &library, Library::TRoster stations, TWriteTarget target,
                TFleetWriteOptions options, QObject *parent = nullptr);
    // A preview or write still running is ended as Abort does.
    ~TFleetWrite() override;
    TFleetWrite(const TFleetWrite &) = delete;
    TFleetWrite &operator=(const TFleetWrite &) = delete;

    // Reads every station (up to Jobs at once) and makes its plan; sends no
    // write. StationPreviewed for each, then PreviewFinished. Returns at once.
    void StartPreview();
    // The staged write (after the preview, or without one). StationStarted,
    // StationDone, BatchStarted and Progress as it goes, then Finished.
    // Returns at once.
    void StartWrite();
    // The stations per batch and the failures allowed, over the options'
    // (as the constructor takes them: at least 1, at least 0); for the
    // next StartWrite, while nothing runs (the window asks for them after
    // the preview).
    void SetBatches(int batch, int maxFailures);
    // No further station starts; each running one stops after its command
    // on the line (Failed, kind Stopped, its statement saying what the
    // controller holds); the stations not started are NotTried. Finished
    // (or PreviewFinished) follows.
    void Stop();
    // Ends the commands on the line now (a second Ctrl+C), then as Stop.
    void Abort();

    bool IsRunning() const { return m_running; }
    bool IsStopped() const { return m_stopping; }
    // The stations in the order they are taken (their keys').
    const Library::TRoster &Stations() const { return m_stations; }
    int Total() const { return int(m_stations.size()); }
    int Batches() const;

    // The preview of each station, in the stations' order, once PreviewFinished came.
    const QList<TFleetWriteOutcome> &Previews() const { return m_previews; }
    // Every station ended in the write so far, in the order they ended; after
    // Finished every station is here (NotTried ones included).
    const QList<TFleetWriteOutcome> &Outcomes() const { return m_outcomes; }
    // The write's outcomes in the stations' order (after Finished).
    QList<TFleetWriteOutcome> Report() const;
    int Done() const { return int(m_outcomes.size()); }
    int FailedCount() const;
    // The write stopped before its last batch: too many failures.
    bool Halted() const { return m_halted; }

signals:
    void StationPreviewed(const Fleet::TFleetWriteOutcome &outcome);
    void PreviewFinished();
    // batch from 1, of batches.
    void BatchStarted(int batch, int batches);
    void StationStarted(const QString &key);
    void StationDone(const Fleet::TFleetWriteOutcome &outcome);
    // done of total stations ended, failed of them Failed.
    void Progress(int done, int total, int failed);
    void Finished();

private:
    struct Running;
    class Writer;
    enum class Phase { None, Preview, Write };
    void start(Phase phase);
    void startNext();
    void stationEnded(Running *running);
    void ended(TFleetWriteOutcome outcome);
    void finishIfDone();
    int batchOf(int index) const;

    Library::TLibrary &m_library;
    Library::TRoster m_stations;
    TWriteTarget m_target;
    TFleetWriteOptions m_options;
    // Rollback: each station's revision (full id) and its files; a station
    // missing has none (Failed or NotTried with its reason).
    QMap<QString, QString> m_resolved;
    QMap<QString, QString> m_unresolved; // key -> why not
    Phase m_phase = Phase::None;
    int m_next = 0;
    int m_batch = 0; // the batch being written, from 1
    std::vector<std::unique_ptr<Running>> m_runningStations;
    std::unique_ptr<QThread> m_writerThread;
    Writer *m_writer = nullptr; // lives in m_writerThread
    QList<TFleetWriteOutcome> m_previews;
    QList<TFleetWriteOutcome> m_outcomes;
    bool m_running = false;
    bool m_stopping = false;
    bool m_halted = false;
};

} // namespace Fleet

Q_DECLARE_METATYPE(Fleet::TFleetWriteOutcome)
