/*
 * Writes a template or a stored library revision to many stations, or previews that write, one
 * session per station and at most Jobs at once. Both phases run start, startNext, runStation in a
 * session's worker, stationEnded and ended, until finishIfDone closes the run. The object's state
 * belongs to the caller's thread, which needs a running event loop. The workers reach the library
 * only through the Writer's thread and block for its answer, so that thread must outlive every
 * session. A write also consults the last preview's results and goes batch by batch, halting
 * between batches after too many failures.
 */
#include "FleetWrite.h"

#include "FleetLink.h"
#include "config/ConfigDiff.h"
#include "library/Events.h"
#include "library/Recorder.h"
#include "library/Snapshot.h"
#include "terminal/Controller.h"
#include "terminal/LinkAddress.h"
#include "terminal/SafeWrite.h"
#include "terminal/Session.h"
#include "terminal/StationOps.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>

namespace Fleet {

namespace {

// The failure in words on one line: its message, then each line of its reason.
QString oneLine(const TError &e)
{
    // Message and reason may both span several lines. A message "A." with the reason "B." and "C"
    // on two lines gives "A: B: C": one trailing full stop is dropped per line and blank lines
    // vanish.
    QStringList parts;
    for (QString line : (e.Message() + QLatin1Char('\n') + e.Reason()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        if (!line.isEmpty())
            parts << line;
    }
    return parts.join(QStringLiteral(": "));
}

// The library's revisions a station's write made, as its recorder keeps them.
struct TRecorded {
    // The writer's thread fills both while the worker waits inside its recorder call, so the
    // worker can read them afterwards without a lock. They stay empty when no such revision was
    // made.
    QString Backup;
    QString Written;
};

// What a station's session is handed: what to write and how to record it.
struct TJob {
    // False makes the job a preview: runStation prepares and checks everything as for a write,
    // then returns before executing it.
    bool Write = false;
    // When set, runStation replaces Config with what the controller holds plus the template, and
    // resets Tables, so the two fields below matter only without it.
    std::optional<TTemplate> Template;
    TTerminalConfig Config = EmptyConfig(); // rollback: the revision's configuration
    TTankTables Tables;                     // rollback: its tables (Modified: written)
    TSafeWriteOptions Options;
    TStationRecorder Recorder;
    std::shared_ptr<TRecorded> Recorded;
};

using TJobResult = std::shared_ptr<TFleetWriteOutcome>;

QStringList findingLines(const TFindings &findings)
{
    QStringList lines;
    for (const TFinding &f : findings)
        lines << QStringLiteral("%1: %2: %3%4")
                     .arg(f.Id, DescribeRef(f.Where),
                          f.Severity == TSeverity::Notice ? QStringLiteral("замечание: ") : QString(), f.Text);
    return lines;
}

// One station's preview or write, in its session's worker thread.
TJobResult runStation(TTerminal &terminal, const TJob &job)
{
    // A TError is turned into a Failed outcome here instead of leaving through the future, so
    // lines and notes gathered before the failure still reach the caller.
    auto r = std::make_shared<TFleetWriteOutcome>();
    bool executing = false; // the write itself is under way: its failure says what the controller holds
    TWriteState written;
    try {
        TControllerState state;
        TTerminalConfig config = job.Config;
        TTankTables tables = job.Tables;
        if (job.Template) {
            // The template over what the controller holds now.
            TTerminalConfig held = EmptyConfig();
            (void)ReadConfig(terminal, held, state);
            // Set only after a read came back, so a failure before this point leaves the station
            // marked as not having answered.
            r->Answered = true;
            // The differences are taken against the held configuration before ApplyTemplate runs
            // on its copy; afterwards there would be nothing left to list.
            for (const TTemplateDifference &d : TemplateDifferences(*job.Template, held))
                r->TemplateLines << FormatTemplateDifference(d);
            config = held;
            ApplyTemplate(*job.Template, config);
            ResetTankTables(tables);
        }
        TStationWrite write = PrepareWrite(terminal, state, config, tables, job.Options, job.Recorder);
        r->Answered = true;
        for (const TDifference &d : write.Plan.Differences)
            r->ChangeLines << FormatDifference(d);
        // The check works on a copy in which only tables marked Modified stay Loaded. The
        // originals keep their flags, because ExecuteStationWrite still needs them.
        TTankTables checked = tables;
        for (TTankTable &t : checked)
            t.Loaded = t.Loaded && t.Modified;
        r->Findings = CheckConfig(config, checked);
        r->Warnings = findingLines(r->Findings);
        if (!write.OverShort.isEmpty())
            r->Notes << write.OverShort.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r->Notes << write.ShortTables;
        r->NothingToSend = write.Plan.NothingToSend();
        if (!write.BackupWillGo.isEmpty())
            r->Notes << write.BackupWillGo;
        if (!job.Write) {
            r->Result = TFleetWriteResult::Previewed;
            return r;
        }
        // With nothing to send the station ends before ExecuteStationWrite, so the outcome names
        // neither a backup nor a written revision.
        if (r->NothingToSend) {
            r->Result = TFleetWriteResult::Unchanged;
            r->Message = QStringLiteral("Различий нет: в контроллер ничего не записано");
            return r;
        }
        // Must be set before the call: from here on the controller may have been changed, and the
        // catch below must no longer add the statement that nothing was written.
        executing = true;
        // The progress goes into written, which is declared outside the try, so that the catch can
        // still see how far a failed write got.
        const TWriteDone done = ExecuteStationWrite(terminal, write, tables, state, {}, &written);
        r->Result = TFleetWriteResult::Written;
        r->Message = done.Message;
        r->Notices = done.Notices;
        r->BackupRevision = job.Recorded->Backup;
        r->WrittenRevision = job.Recorded->Written;
    } catch (const TError &e) {
        r->Result = TFleetWriteResult::Failed;
        r->ErrorKind = e.Kind();
        // A failure before the write sent anything says so; the write's own
        // failure ends with what the controller holds already.
        const TError said = executing ? e : WithStatement(e, NothingWrittenText());
        r->Error = oneLine(said);
        // The backup may have been recorded before the write failed, so even a failed outcome
        // names the revision to go back to.
        r->BackupRevision = job.Recorded ? job.Recorded->Backup : QString();
        // The station's history notes a failed write; one that reached the
        // controller was noted by the write itself.
        const bool noted = executing
            && (written.ConfigSent || written.ReloadSent || written.TableStopped >= 0 || !written.TablesWritten.isEmpty());
        // A preview, a job without a recorder and a stop leave no incident in the history. An
        // executing write that failed before sending anything is still noted here.
        if (job.Write && job.Recorder.IsSet() && !noted && e.Kind() != TErrorKind::Stopped) {
            TStationEvent event;
            event.Kind = TStationEvent::TKind::Incident;
            // Writer::Record returns at once when either pointer is null, so both are set although
            // recording an incident uses only the key, the stop flag and the note.
            event.Config = &job.Config;
            event.Tables = &job.Tables;
            event.Note = said.FullText();
            (void)job.Recorder.Record(event);
        }
    }
    return r;
}

} // namespace

// Fixed English words, in contrast to the Russian ones of FleetWriteResultText. NotTried breaks
// out to the last return, which also answers for a value outside the enumeration.
QString FleetWriteResultName(TFleetWriteResult result)
{
    switch (result) {
    case TFleetWriteResult::Previewed: return QStringLiteral("previewed");
    case TFleetWriteResult::Written: return QStringLiteral("written");
    case TFleetWriteResult::Unchanged: return QStringLiteral("unchanged");
    case TFleetWriteResult::Failed: return QStringLiteral("failed");
    case TFleetWriteResult::NotTried: break;
    }
    return QStringLiteral("not-tried");
}

QString FleetWriteResultText(TFleetWriteResult result)
{
    switch (result) {
    case TFleetWriteResult::Previewed: return QStringLiteral("просмотрена");
    case TFleetWriteResult::Written: return QStringLiteral("записана и проверена");
    case TFleetWriteResult::Unchanged: return QStringLiteral("без изменений");
    case TFleetWriteResult::Failed: return QStringLiteral("сбой");
    case TFleetWriteResult::NotTried: break;
    }
    return QStringLiteral("не записывалась");
}

struct TFleetWrite::Running {
    // A copy, so stationEnded can name the station without going back to the roster.
    Library::TRosterStation Station;
    int Index = 0;
    // Resetting this ends the station early, while the Running itself stays listed until the
    // watcher reports the end.
    std::unique_ptr<TStationSession> Session;
    QFutureWatcher<TJobResult> Watcher;
    QTimer Deadline;
    // This flag and Aborted remember why the session was closed; the worker sees only a broken
    // link, and stationEnded uses them to correct the error's kind.
    bool DeadlinePassed = false;
    bool Aborted = false;
    QDateTime Started;
};

// The one writer of the library: its own TLibrary on the caller's folder, in
// a thread of its own. The sessions' recorders call it and wait for its answer.
class TFleetWrite::Writer : public QObject {
public:
    // Runs in the caller's thread and only keeps the strings; the library is opened by the first
    // call that needs it, in the writer's thread.
    Writer(QString path, QString author, QString email)
        : m_path(std::move(path)), m_author(std::move(author)), m_email(std::move(email))
    {
    }

    // As Library::RecordEvent records it, keeping the revisions made.
    QString Record(const TStationEvent &event, const QString &key, TRecorded *recorded)
    {
        if (!event.Config || !event.Tables)
            return {};
        try {
            Library::TLibrary &lib = library();
            // Held across the whole switch, so that the lookup of the newest revision after an
            // empty RecordBackup falls under the same hold as the backup itself.
            const Library::TLibrary::THold hold(lib);
            switch (event.Kind) {
            case TStationEvent::TKind::Read:
                Library::RecordRead(lib, *event.Config, *event.Tables, event.Image, event.Port, key);
                break;
            case TStationEvent::TKind::Backup: {
                QString id = Library::RecordBackup(lib, *event.Config, *event.Tables, event.Image, key);
                if (id.isEmpty()) // the newest revision holds it already
                    id = lib.Resolve(key, {}).Id;
                recorded->Backup = id;
                break;
            }
            case TStationEvent::TKind::Write:
                recorded->Written = Library::RecordWrite(lib, *event.Config, *event.Tables, event.Image,
                                                         event.Changes, event.Verified, key);
                break;
            case TStationEvent::TKind::Incident:
                Library::RecordIncident(lib, key, event.Stopped, event.Note);
                break;
            }
        } catch (const TError &e) {
            // An exception cannot cross the queued call into the waiting worker, so a TError is
            // turned into text here, worded by what was being recorded.
            const QString why = oneLine(e);
            switch (event.Kind) {
            case TStationEvent::TKind::Read:
                return QStringLiteral("Библиотека станций: %1").arg(why);
            case TStationEvent::TKind::Backup:
                return QStringLiteral("Библиотека станций не приняла резервную копию (%1)").arg(why);
            case TStationEvent::TKind::Write:
                return QStringLiteral("Библиотека станций: записанное не сохранено: %1").arg(why);
            case TStationEvent::TKind::Incident:
                return QStringLiteral("Библиотека станций: прерванная запись не отмечена: %1").arg(why);
            }
        }
        return {};
    }

    // Where the library holds what the controller holds already; empty when it does not.
    QString AlreadyHeld(const TStationEvent &event, const QString &key)
    {
        if (!event.Config || !event.Tables)
            return {};
        try {
            const auto held = Library::HeldAlready(library(), *event.Config, *event.Tables, event.Image, key);
            if (!held)
                return {};
            return QStringLiteral("библиотека станций, ревизия «%1» от %2 (%3)")
                .arg(held->Summary, held->When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                     QDir::toNativeSeparators(m_path));
        } catch (const TError &) {
            return {}; // the backup's own recording says what fails
        }
    }

private:
    Library::TLibrary &library()
    {
        // Opened once and kept for later runs. Every call arrives through the writer's event loop,
        // so this needs no lock.
        if (!m_library) {
            m_library = std::make_unique<Library::TLibrary>(m_path, false);
            // Either field alone is enough to override the library's default author settings.
            if (!m_author.isEmpty() || !m_email.isEmpty())
                m_library->SetAuthor(m_author, m_email);
        }
        return *m_library;
    }

    QString m_path, m_author, m_email;
    std::unique_ptr<Library::TLibrary> m_library;
};

TFleetWrite::TFleetWrite(Library::TLibrary &library, Library::TRoster stations, TWriteTarget target,
                         TFleetWriteOptions options, QObject *parent)
    : QObject(parent), m_library(library), m_stations(std::move(stations)), m_target(std::move(target)),
      m_options(std::move(options))
{
    qRegisterMetaType<Fleet::TFleetWriteOutcome>();
    // At least one job, or startNext would never start a station and the run would never end.
    m_options.Jobs = std::max(1, m_options.Jobs);
    // Batches and batchOf divide by this, so zero must not get through.
    m_options.Batch = std::max(1, m_options.Batch);
    m_options.MaxFailures = std::max(0, m_options.MaxFailures);
    // The position after sorting decides a station's batch, and both phases walk the same order.
    // Stations with equal keys keep their roster order.
    std::stable_sort(m_stations.begin(), m_stations.end(),
                     [](const Library::TRosterStation &a, const Library::TRosterStation &b) { return a.Key < b.Key; });
}

TFleetWrite::~TFleetWrite()
{
    for (auto &r : m_runningStations) {
        // Cut first, so that a job ending during the teardown cannot call stationEnded on an
        // object being destroyed.
        r->Watcher.disconnect(this);
        r->Session.reset(); // waits for its job, whose recorder the writer still answers
    }
    m_runningStations.clear();
    if (m_writerThread) {
        // Only after all sessions are gone: a worker blocked in its recorder would wait forever
        // for an event loop that has quit. The writer is deleted after the wait, when its thread
        // can no longer be using it.
        m_writerThread->quit();
        m_writerThread->wait();
        delete m_writer;
    }
}

void TFleetWrite::SetBatches(int batch, int maxFailures)
{
    // Changing the batch size in the middle of a run would renumber the stations' batches against
    // m_batch, so a running object ignores the call.
    if (m_running)
        return;
    m_options.Batch = std::max(1, batch);
    m_options.MaxFailures = std::max(0, maxFailures);
}

int TFleetWrite::Batches() const
{
    // Rounds up: 45 stations in batches of 20 give (45 + 19) / 20 = 3, the last batch holding 5.
    // An empty roster gives 0.
    return (Total() + m_options.Batch - 1) / m_options.Batch;
}

int TFleetWrite::batchOf(int index) const
{
    // Counts from 1, leaving 0 for "no batch yet" and for previews. With batches of 20, index 19
    // is in batch 1 and index 20 in batch 2.
    return index / m_options.Batch + 1;
}

int TFleetWrite::FailedCount() const
{
    // Counts the write phase's outcomes only; failed previews are kept in m_previews and do not
    // add to it.
    return int(std::count_if(m_outcomes.begin(), m_outcomes.end(), [](const TFleetWriteOutcome &o) { return o.Failed(); }));
}

QList<TFleetWriteOutcome> TFleetWrite::Report() const
{
    // Outcomes are gathered in the order stations end; this puts them in key order and leaves out
    // stations that have none yet.
    QList<TFleetWriteOutcome> out;
    for (const Library::TRosterStation &s : m_stations)
        for (const TFleetWriteOutcome &o : m_outcomes)
            if (o.Key == s.Key)
                out << o;
    return out;
}

void TFleetWrite::StartPreview()
{
    start(Phase::Preview);
}

void TFleetWrite::StartWrite()
{
    start(Phase::Write);
}

void TFleetWrite::start(Phase phase)
{
    // One run at a time, preview or write; a second start is ignored without a signal.
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_halted = false;
    m_phase = phase;
    m_next = 0;
    m_batch = 0;
    // Each phase clears only its own results, because the write still has to look up which
    // previews failed.
    if (phase == Phase::Preview)
        m_previews.clear();
    else
        m_outcomes.clear();
    // Created by the first run and kept for the next ones. The writer gets no parent, since an
    // object with a parent cannot be moved to another thread.
    if (!m_writerThread) {
        m_writerThread = std::make_unique<QThread>();
        m_writerThread->setObjectName(QStringLiteral("fleet write writer"));
        m_writer = new Writer(m_library.Path(), m_options.Author, m_options.Email);
        m_writer->moveToThread(m_writerThread.get());
        m_writerThread->start();
    }
    // A rollback's revisions, resolved now in the caller's library.
    if (m_target.IsRollback()) {
        m_resolved.clear();
        m_unresolved.clear();
        for (const Library::TRosterStation &s : std::as_const(m_stations)) {
            // A revision chosen for this station wins over the one common to all.
            const QString rev = m_target.Revisions.value(s.Key, m_target.Revision);
            try {
                // Thrown and caught in the same loop, so a station without revisions lands in
                // m_unresolved like one whose revision is not found, and the others go on.
                if (!m_library.HasStation(s.Key))
                    throw TError(QStringLiteral("У станции %1 нет ревизии «%2»: в библиотеке её ревизий нет").arg(s.Key, rev),
                                 {}, TErrorKind::Input);
                m_resolved.insert(s.Key, m_library.Resolve(s.Key, rev).Id);
            } catch (const TError &e) {
                m_unresolved.insert(s.Key, oneLine(e));
            }
        }
    }
    // Queued, so the caller gets control back before the first signal, even when the roster is
    // empty.
    QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
}

void TFleetWrite::Stop()
{
    if (!m_running || m_stopping)
        return;
    // Only sets the flag and asks the sessions; each running station still reports through
    // stationEnded, and the last of them closes the run.
    m_stopping = true;
    // The session may be gone already when the station's deadline closed it.
    for (auto &r : m_runningStations)
        if (r->Session)
            r->Session->RequestStop();
}

void TFleetWrite::Abort()
{
    if (!m_running)
        return;
    // After an earlier Stop this returns without effect, and the sessions below are closed all the
    // same.
    Stop();
    for (auto &r : m_runningStations) {
        r->Aborted = true;
        // Resetting waits for the job, and the job may be waiting for the writer. That does not
        // lock up, because the writer answers in its own thread and not in this one.
        r->Session.reset(); // its port closes: the command on the line ends now
    }
}

// Called at the start and after each station's end; fills the free places until the job limit, a
// batch border, a stop or the roster's end. Stations settled without a session take no place and
// the loop just goes on.
void TFleetWrite::startNext()
{
    if (!m_running)
        return;
    const bool writing = m_phase == Phase::Write;
    while (!m_stopping && m_next < Total()) {
        if (writing && batchOf(m_next) != m_batch) {
            // The next batch: only once this one has ended, and not after too many failures.
            if (!m_runningStations.empty())
                break;
            // The count covers all batches so far, not just the last one. With MaxFailures 1 and
            // batches of 10, two failures in batch 1 halt the run before index 10; with 0 a single
            // failure does.
            if (m_batch > 0 && FailedCount() > m_options.MaxFailures) {
                m_halted = true;
                break;
            }
            m_batch = batchOf(m_next);
            emit BatchStarted(m_batch, Batches());
        }
        if (int(m_runningStations.size()) >= m_options.Jobs)
            break;
        const int index = m_next++;
        const Library::TRosterStation &station = m_stations[index];
        TFleetWriteOutcome now;
        now.Key = station.Key;
        now.Name = station.Name;
        now.Link = MaskedAddress(station.Link);
        now.Batch = writing ? m_batch : 0;
        now.Started = now.Ended = QDateTime::currentDateTimeUtc();
        // A revision that could not be resolved at the start makes the station NotTried, with the
        // reason kept in m_unresolved. StationStarted is emitted only when writing, and there it
        // precedes StationDone here too.
        if (m_target.IsRollback() && m_unresolved.contains(station.Key)) {
            if (writing)
                emit StationStarted(station.Key);
            now.Result = TFleetWriteResult::NotTried;
            now.ErrorKind = TErrorKind::Input;
            now.Error = m_unresolved.value(station.Key);
            ended(now);
            continue;
        }
        if (writing) {
            // A station whose preview failed is not written: nobody saw what would change on it.
            const auto previewed = std::find_if(m_previews.cbegin(), m_previews.cend(),
                                                [&](const TFleetWriteOutcome &p) { return p.Key == station.Key; });
            // Only a failed preview holds the station back; one without an entry in m_previews
            // goes on to the write.
            if (previewed != m_previews.cend() && previewed->Failed()) {
                emit StationStarted(station.Key);
                now.Result = TFleetWriteResult::Failed;
                now.ErrorKind = previewed->ErrorKind;
                now.Error = QStringLiteral("Предварительный просмотр не удался, станция не записывалась: %1")
                                .arg(previewed->Error);
                now.Answered = previewed->Answered;
                ended(now);
                continue;
            }
        }
        TLinkSettings link;
        try {
            link = StationLinkSettings(station, m_options.IniPath, m_options.CommandTimeout);
        } catch (const TError &e) {
            if (writing)
                emit StationStarted(station.Key);
            now.Result = TFleetWriteResult::Failed;
            now.ErrorKind = e.Kind();
            now.Error = oneLine(WithStatement(e, NothingWrittenText()));
            ended(now);
            continue;
        }

        TJob job;
        job.Write = writing;
        job.Template = m_target.Template;
        // Backup and verification are requested for every station, whatever the fleet options say.
        job.Options.Backup = true;
        job.Options.Verify = true;
        job.Recorded = std::make_shared<TRecorded>();
        if (m_target.IsRollback()) {
            const QString id = m_resolved.value(station.Key);
            now.Target = id;
            try {
                const Library::TSnapshot files = m_library.Files(station.Key, id);
                Library::FromSnapshot(files, job.Config, job.Tables);
                // The tables the revision holds, byte for byte as it holds them.
                for (int i = 0; i < int(job.Tables.size()); ++i) {
                    TTankTable &t = job.Tables[size_t(i)];
                    if (!t.Loaded)
                        continue;
                    // Table i takes the bytes from i * Bytes up to (i + 1) * Bytes, so the third
                    // one (i = 2) needs at least 3 * Bytes. If the revision holds fewer, the table
                    // stays as FromSnapshot filled it.
                    if (files.Tables.size() >= (i + 1) * TTankTable::Bytes)
                        t.FillFromBytes(files.Tables.mid(i * TTankTable::Bytes, TTankTable::Bytes));
                    // Marks the table for writing; runStation's check also looks at no table
                    // without this flag.
                    t.Modified = true;
                }
            } catch (const TError &e) {
                if (writing)
                    emit StationStarted(station.Key);
                now.Result = TFleetWriteResult::Failed;
                now.ErrorKind = e.Kind();
                now.Error = oneLine(WithStatement(
                    OperationFailed(QStringLiteral("Не удалось прочитать ревизию %1 из библиотеки").arg(id.left(10)), e),
                    NothingWrittenText()));
                ended(now);
                continue;
            }
        }
        // The station's revisions under its roster key, through the one writer.
        TStationRecorder recorder = Library::Recorder(
            Library::TSettings{m_library.Path(), m_options.Author, m_options.Email, QString()}, station.Link, station.Key);
        // The callbacks capture this pointer and copies, not the object or the roster entry,
        // because they run in the session's worker thread.
        Writer *writer = m_writer;
        const QString key = station.Key;
        const std::shared_ptr<TRecorded> recorded = job.Recorded;
        recorder.Record = [writer, key, recorded](const TStationEvent &event) {
            QString refused;
            // The blocking call lets the lambda use the worker's own variables by reference, since
            // the worker waits until it is done. It must never be made from the writer's thread
            // itself, which would wait for itself.
            QMetaObject::invokeMethod(
                writer, [&] { refused = writer->Record(event, key, recorded.get()); }, Qt::BlockingQueuedConnection);
            return refused;
        };
        recorder.AlreadyHeld = [writer, key](const TStationEvent &event) {
            QString held;
            QMetaObject::invokeMethod(
                writer, [&] { held = writer->AlreadyHeld(event, key); }, Qt::BlockingQueuedConnection);
            return held;
        };
        job.Recorder = recorder;

        auto running = std::make_unique<Running>();
        // Stays valid when the unique_ptr moves into the vector and when the vector grows, so the
        // callbacks below may hold it.
        Running *r = running.get();
        r->Station = station;
        r->Index = index;
        r->Started = now.Started;
        r->Session = std::make_unique<TStationSession>(link);
        // Connected before setFuture, so that the end of a very quick job is not missed.
        connect(&r->Watcher, &QFutureWatcherBase::finished, this, [this, r] { stationEnded(r); });
        // Zero means no deadline; the timer is then never started.
        if (m_options.StationDeadline.count() > 0) {
            r->Deadline.setSingleShot(true);
            r->Deadline.setInterval(m_options.StationDeadline);
            connect(&r->Deadline, &QTimer::timeout, this, [r] {
                if (r->Watcher.isFinished())
                    return; // ended in time; its end is on its way
                r->DeadlinePassed = true;
                // Closes the link but does not finish the station: the job's end still arrives
                // through the watcher, and stationEnded then reads the flag.
                r->Session.reset();
            });
            r->Deadline.start();
        }
        // The job is captured by value, as the local one is gone long before the worker ends.
        r->Watcher.setFuture(r->Session->Run([job](TTerminal &terminal) { return runStation(terminal, job); }));
        // Adding it after setFuture is in time: the watcher reports through this thread's event
        // loop, so stationEnded cannot look for it before this function returns.
        m_runningStations.push_back(std::move(running));
        if (writing)
            emit StationStarted(station.Key);
    }
    // Needed after every pass: an empty roster, or one whose stations were all settled without a
    // session, has no later event to end the run.
    finishIfDone();
}

void TFleetWrite::stationEnded(Running *r)
{
    r->Deadline.stop();
    TJobResult result;
    try {
        // Rethrows what left the job as an exception. A TError that did not go through
        // runStation's own catch still becomes a Failed outcome.
        result = r->Watcher.future().result();
    } catch (const TError &e) {
        result = std::make_shared<TFleetWriteOutcome>();
        result->Result = TFleetWriteResult::Failed;
        result->ErrorKind = e.Kind();
        result->Error = oneLine(e);
    }
    // The worker knows nothing of the roster, so key, name, masked link, batch and times are
    // filled in here.
    TFleetWriteOutcome o = *result;
    o.Key = r->Station.Key;
    o.Name = r->Station.Name;
    o.Link = MaskedAddress(r->Station.Link);
    o.Batch = m_phase == Phase::Write ? batchOf(r->Index) : 0;
    o.Started = r->Started;
    o.Ended = QDateTime::currentDateTimeUtc();
    if (m_target.IsRollback())
        o.Target = m_resolved.value(o.Key);
    // Only a failure is reworded; a station that finished in spite of the deadline keeps its
    // result. A deadline of 300000 ms reads as 300 s, and the session's own error follows the
    // colon. The deadline takes precedence over an abort.
    if (o.Failed() && r->DeadlinePassed) {
        o.ErrorKind = TErrorKind::Timeout;
        o.Error = QStringLiteral("Станция не обслужена за %1 с, связь закрыта: %2")
                      .arg(m_options.StationDeadline.count() / 1000.0)
                      .arg(o.Error);
    } else if (o.Failed() && r->Aborted) {
        o.ErrorKind = TErrorKind::Stopped;
    }
    // The ended session goes once this signal's emission is over.
    const auto it = std::find_if(m_runningStations.begin(), m_runningStations.end(),
                                 [r](const auto &p) { return p.get() == r; });
    // The watcher is still emitting the signal that led here, so destroying it now would pull it
    // from under its own call. The queued empty lambda owns it until the event loop gets there; a
    // shared pointer makes that lambda copyable.
    std::shared_ptr<Running> gone(it->release());
    m_runningStations.erase(it);
    QMetaObject::invokeMethod(this, [gone] {}, Qt::QueuedConnection);
    // Called after the erase, so the place is already free when the slots run and when startNext
    // counts the running stations.
    ended(o);
    startNext();
}

void TFleetWrite::ended(TFleetWriteOutcome outcome)
{
    // Previews have their own list and signal and emit no Progress.
    if (m_phase == Phase::Preview) {
        m_previews << outcome;
        emit StationPreviewed(outcome);
        return;
    }
    m_outcomes << outcome;
    emit StationDone(outcome);
    emit Progress(Done(), Total(), FailedCount());
}

void TFleetWrite::finishIfDone()
{
    // Clearing m_running below makes the closing part run once per run.
    if (!m_running || !m_runningStations.empty())
        return;
    if (m_next < Total() && !m_stopping && !m_halted)
        return;
    // The stations never started: stopped before them, or the batches halted.
    const bool writing = m_phase == Phase::Write;
    // Gives every station left over an outcome, so the results cover the whole roster even after a
    // stop or a halt.
    for (; m_next < Total(); ++m_next) {
        const Library::TRosterStation &s = m_stations[m_next];
        TFleetWriteOutcome o;
        o.Key = s.Key;
        o.Name = s.Name;
        o.Link = MaskedAddress(s.Link);
        o.Batch = writing ? batchOf(m_next) : 0;
        o.Result = TFleetWriteResult::NotTried;
        if (m_target.IsRollback()) {
            o.Target = m_resolved.value(s.Key);
            if (m_unresolved.contains(s.Key)) {
                o.ErrorKind = TErrorKind::Input;
                o.Error = m_unresolved.value(s.Key);
            }
        }
        // A rollback station whose revision was not resolved keeps that reason, which would hold
        // without the stop as well.
        if (o.Error.isEmpty()) {
            o.ErrorKind = TErrorKind::Stopped;
            o.Error = m_halted ? QStringLiteral("Партия %1 не начата: сбоев больше, чем допускается (%2)")
                                     .arg(o.Batch)
                                     .arg(m_options.MaxFailures)
                               : writing ? QStringLiteral("Запись остановлена до этой станции")
                                         : QStringLiteral("Просмотр остановлен до этой станции");
        }
        if (writing) {
            m_outcomes << o;
            // Emitted directly and not through ended, so the stations left over bring one Progress
            // at the end instead of one each.
            emit StationDone(o);
        } else {
            m_previews << o;
            emit StationPreviewed(o);
        }
    }
    // Cleared before the closing signals, so that a slot of PreviewFinished can call StartWrite at
    // once without start turning it away.
    m_running = false;
    if (writing) {
        emit Progress(Done(), Total(), FailedCount());
        emit Finished();
    } else {
        // In the stations' order.
        QList<TFleetWriteOutcome> sorted;
        // Previews were added in the order they ended; the sorted list is in place before
        // PreviewFinished is emitted.
        for (const Library::TRosterStation &s : std::as_const(m_stations))
            for (const TFleetWriteOutcome &p : std::as_const(m_previews))
                if (p.Key == s.Key)
                    sorted << p;
        m_previews = sorted;
        emit PreviewFinished();
    }
}

} // namespace Fleet
