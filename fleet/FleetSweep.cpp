/*
 * Reads many stations over their links at once and records them in the library through a single
 * writer. Start() queues startNext(), which fills up to Jobs slots with sessions; readStation()
 * runs in each session's worker thread, and stationEnded() frees the slot and passes a whole read
 * to the Writer. stationRecorded() takes the Writer's answer, and once nothing is left to run or
 * record, finishIfDone() asks for the commit of the sweep record, after which Finished() is
 * emitted. Workers and the Writer answer through the event loop, so the sweep's members change in
 * its own thread and need no lock.
 */
#include "FleetSweep.h"

#include "FleetLink.h"
#include "config/ConfigDiff.h"
#include "library/Events.h"
#include "library/Snapshot.h"
#include "terminal/Controller.h"
#include "terminal/LinkAddress.h"
#include "terminal/SafeWrite.h"
#include "terminal/Session.h"
#include "terminal/StationOps.h"
#include "terminal/Terminal.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace Fleet {

// What a station's session hands back: the controller's files read whole, or why not.
struct TStationRead {
    // Set last, after the configuration and all tables in use have arrived; the other fields may
    // be partly filled while it is false.
    bool Ok = false;
    TError Error{QString()};
    // True once ReadConfig() has returned, even with a short configuration, so a station that
    // replied and then failed still counts as seen.
    bool Answered = false;
    TTerminalConfig Config = EmptyConfig();
    TTankTables Tables;
    QByteArray Image;
    QString Port;
    qint64 Ms = 0;
};

namespace {

using TReadResult = std::shared_ptr<TStationRead>;

// The failure in words on one line: its message, then each line of its reason.
QString oneLine(const TError &e)
{
    // A message "A." with the reason "B." and "C" on two lines becomes "A: B: C". Closing full
    // stops go so that the joined text does not read ".:", and empty lines are dropped.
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

// The read of one station, in its session's worker thread: "config", then the
// tables of the tanks in use. Anything short of the whole is a failure.
TReadResult readStation(TTerminal &terminal)
{
    auto r = std::make_shared<TStationRead>();
    QElapsedTimer clock;
    clock.start();
    // Taken before the first command, so a failed read has its port too.
    r->Port = MaskedAddress(StationPortName(terminal));
    try {
        TControllerState state;
        ResetTankTables(r->Tables);
        const int received = ReadConfig(terminal, r->Config, state);
        r->Answered = true;
        if (received < ConfigImage::Size)
            throw TError(ReadConfigFailure(), ShortConfigText(received), TErrorKind::BadReply);
        const TTablesRead tables = ReadTankTables(terminal, r->Tables, TablesInUse(r->Config), &state);
        // Failed is negative when no table failed. The stored error is raised here so that it ends
        // in the same catch as the rest.
        if (tables.Failed >= 0)
            throw tables.Failure;
        if (!tables.ShortTables.isEmpty())
            throw TError(QStringLiteral("Контроллер передал таблицу не полностью"), tables.ShortTables.first(),
                         TErrorKind::BadReply);
        r->Image = state.Image;
        r->Ok = true;
    } catch (const TError &e) {
        // The failure travels as data in the result, beside Answered and the time spent, which an
        // exception leaving the worker would lose.
        r->Error = e;
    }
    r->Ms = clock.elapsed();
    return r;
}

QStringList differenceLines(const TTerminalConfig &before, const TTankTables &beforeTables,
                            const TTerminalConfig &after, const TTankTables &afterTables)
{
    QStringList lines;
    for (const TDifference &d : CompareConfigs(before, beforeTables, after, afterTables))
        lines << FormatDifference(d);
    return lines;
}

QString stationsText(int n)
{
    // The teens go first: 11 and 112 take "станций", though 21 takes "станция" and 22 "станции".
    const int tens = n % 100, units = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? "станций"
        : units == 1                              ? "станция"
        : (units >= 2 && units <= 4)              ? "станции"
                                                  : "станций";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

void recordStation(Library::TLibrary &library, TStationOutcome &outcome, const TStationRead &read)
{
    const QString &key = outcome.Key;
    const bool known = library.HasStation(key);
    const Library::TSnapshot current = known ? library.Current(key) : Library::TSnapshot();
    const Library::TSnapshot files = Library::MakeSnapshot(read.Config, read.Tables, read.Image, current.Tables);
    // Nothing is committed when the controller holds just what the newest revision does; the
    // outcome then points at that revision.
    if (known && files == current) {
        outcome.Result = Library::TSweepResult::Unchanged;
        outcome.Revision = library.Resolve(key, {}).Id;
        return;
    }
    // What the changes are counted against: the newest revision, or the
    // controller's own when the controller has moved away from it.
    Library::TSnapshot base = current;
    bool outside = false;
    if (known) {
        // The controller is judged against its own revision, not the newest one. Suppose the
        // library has moved from A to B and the controller still holds A: it has not changed
        // outside, and the changes are counted from B. If it holds C instead, it has, and they are
        // counted from A.
        if (const auto own = Library::ControllerRevision(library, key)) {
            const Library::TSnapshot held = library.Files(key, own->Id);
            const Library::TSnapshot now = Library::MakeSnapshot(read.Config, read.Tables, read.Image, held.Tables);
            outside = now.Image != held.Image || now.Tables != held.Tables;
            if (outside)
                base = held;
        }
    }
    if (known) {
        TTerminalConfig before = EmptyConfig();
        TTankTables beforeTables;
        Library::FromSnapshot(base, before, beforeTables);
        outcome.ChangeLines = differenceLines(before, beforeTables, read.Config, read.Tables);
        outcome.Changes = outcome.ChangeLines.isEmpty() ? QString() : Library::ChangesText(int(outcome.ChangeLines.size()));
    } else {
        outcome.Changes = QStringLiteral("Новая станция");
    }
    const QString summary = read.Port.isEmpty() ? QStringLiteral("Чтение") : QStringLiteral("Чтение, %1").arg(read.Port);
    const QString id = Library::Record(library, key, files, summary);
    outcome.Committed = !id.isEmpty();
    // Record() gives an empty id when it made no commit; the station's newest revision is named
    // instead.
    outcome.Revision = id.isEmpty() ? library.Resolve(key, {}).Id : id;
    outcome.Result = outside ? Library::TSweepResult::ChangedOutside : Library::TSweepResult::Read;
}

// The sweep's record: a line for each station ended (but those stopped
// half-way), laid over the record as it stands, in one commit. Returns the
// commit id, empty when there is nothing to record; raises TError when the
// library fails.
QString commitRecord(Library::TLibrary &library, const QList<TStationOutcome> &outcomes, const QString &label)
{
    const Library::TLibrary::THold hold(library); // the record read is the one the commit follows
    const Library::TFleetRecord before = [&] {
        try {
            return Library::LoadFleetRecord(library);
        } catch (const TError &) {
            return Library::TFleetRecord(); // unreadable: written anew
        }
    }();
    QList<Library::TFleetSeen> lines;
    QStringList body;
    int counts[4] = {0, 0, 0, 0};
    for (const TStationOutcome &o : outcomes) {
        if (o.ErrorKind == TErrorKind::Stopped && o.Failed())
            continue; // not tried to its end: its line stays as it was
        const Library::TFleetSeen *was = Library::FindSeen(before, o.Key);
        // Starting from the old line keeps the time and revision of the last good read when this
        // attempt failed.
        Library::TFleetSeen s = was ? *was : Library::TFleetSeen();
        s.Key = o.Key;
        s.Tried = o.Started;
        // A failed station that answered still moves its Seen time; Read stays as it was.
        if (o.Answered)
            s.Seen = o.Ended;
        s.Result = o.Result;
        if (o.Failed()) {
            s.ErrorKind = Library::ErrorKindName(o.ErrorKind);
            s.Error = o.Error;
            body << QStringLiteral("%1: %2: %3").arg(o.Key, Library::SweepResultText(o.Result), o.Error);
        } else {
            s.Seen = s.Read = o.Ended;
            s.Revision = o.Revision;
            // Clears what an earlier failure left in the copied line.
            s.ErrorKind.clear();
            s.Error.clear();
            // Unchanged stations are counted in the summary but get no line in the commit's body.
            if (o.Result != Library::TSweepResult::Unchanged)
                body << QStringLiteral("%1: %2%3").arg(o.Key, Library::SweepResultText(o.Result),
                                                        o.Changes.isEmpty() ? QString() : QStringLiteral(", ") + o.Changes);
        }
        ++counts[int(o.Result)];
        lines << s;
    }
    if (lines.isEmpty())
        return {};
    QStringList summary{stationsText(int(lines.size()))};
    // The names stand in the order of TSweepResult's values, which index counts above. A result
    // added or moved there needs both arrays changed with it.
    const char *names[4] = {"без изменений", "прочитано", "изменено вне библиотеки", "сбоев"};
    for (int i = 0; i < 4; ++i)
        if (counts[i])
            summary << QStringLiteral("%1 %2").arg(QString::fromUtf8(names[i])).arg(counts[i]);
    // With the label "A", two stations read and one failed, the summary is "Опрос парка: A, 3
    // станции, прочитано 2, сбоев 1".
    const QString prefix = label.isEmpty() ? QString() : label + QStringLiteral(", ");
    return Library::SaveFleetRecord(library, lines,
                                    QStringLiteral("Опрос парка: %1%2").arg(prefix, summary.join(QStringLiteral(", "))),
                                    body.join(QLatin1Char('\n')));
}

// The calling thread's processor time, milliseconds.
double threadCpuMs()
{
    // Unlike QElapsedTimer this leaves out time spent waiting, for instance on the disk. It must
    // be read in the same thread before and after the work, or the difference means nothing.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

} // namespace

// One station on its link, filling one of the Jobs slots. It is held by pointer, so its address
// stays the same while m_running grows and shrinks, and the callbacks can keep a plain Running
// pointer.
struct TFleetSweep::Running {
    Library::TRosterStation Station;
    // Null once the deadline or Abort() has closed it, while the entry waits for its watcher to
    // report the end; check it before use.
    std::unique_ptr<TStationSession> Session;
    QFutureWatcher<TReadResult> Watcher;
    QTimer Deadline;
    bool DeadlinePassed = false;
    bool Aborted = false;
    QDateTime Started;
};

// The sweep's one writer: its own TLibrary on the caller's folder, in a
// thread of its own. Each call's answer goes back to the sweep's thread.
class TFleetSweep::Writer : public QObject {
public:
    Writer(TFleetSweep *sweep, QString path, QString author, QString email)
        : m_sweep(sweep), m_path(std::move(path)), m_author(std::move(author)), m_email(std::move(email))
    {
    }

    // Runs in the writer's thread. The outcome is a copy of its own to fill in, and goes back to
    // stationRecorded() by a queued call.
    void Record(TStationOutcome outcome, const TReadResult &read)
    {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        try {
            recordStation(library(), outcome, *read);
        } catch (const TError &e) {
            // recordStation() may have filled some of these before it failed, so each is set back
            // and the station counts as failed although its read was whole.
            outcome.Result = Library::TSweepResult::Failed;
            outcome.Revision.clear();
            outcome.Committed = false;
            outcome.ErrorKind = e.Kind();
            outcome.Error = QStringLiteral("Библиотека станций: %1").arg(oneLine(e));
        }
        outcome.LibraryMs = clock.elapsed();
        const double used = threadCpuMs() - cpu;
        // The pointer stays good here because the sweep's destructor waits for this thread before
        // it lets the sweep go.
        TFleetSweep *sweep = m_sweep;
        QMetaObject::invokeMethod(
            sweep,
            [sweep, outcome, used] {
                sweep->m_libraryCpuMs += used;
                sweep->stationRecorded(outcome);
            },
            Qt::QueuedConnection);
    }

    // Comes after the last Record() and ends the sweep whether or not the commit worked: a failure
    // is kept as m_recordError, and Finished() is emitted either way.
    void CommitRecord(const QList<TStationOutcome> &outcomes, const QString &label)
    {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        QString revision, error;
        try {
            revision = commitRecord(library(), outcomes, label);
        } catch (const TError &e) {
            error = QStringLiteral("Библиотека станций: запись опроса не сохранена: %1").arg(oneLine(e));
        }
        const qint64 ms = clock.elapsed();
        const double used = threadCpuMs() - cpu;
        TFleetSweep *sweep = m_sweep;
        QMetaObject::invokeMethod(
            sweep,
            [sweep, revision, error, ms, used] {
                sweep->m_libraryCpuMs += used;
                sweep->m_recordRevision = revision;
                sweep->m_recordError = error;
                sweep->m_libraryMs += ms;
                // Set before the signal, so a slot of Finished() that calls Stop() or Abort()
                // finds nothing to do.
                sweep->m_finished = true;
                emit sweep->Finished();
            },
            Qt::QueuedConnection);
    }

private:
    Library::TLibrary &library()
    {
        // Opened on first use, hence in the writer's thread and inside the caller's try. If
        // opening raises, m_library stays empty and the next call tries again.
        if (!m_library) {
            m_library = std::make_unique<Library::TLibrary>(m_path, false);
            if (!m_author.isEmpty() || !m_email.isEmpty())
                m_library->SetAuthor(m_author, m_email);
        }
        return *m_library;
    }

    TFleetSweep *m_sweep;
    QString m_path, m_author, m_email;
    std::unique_ptr<Library::TLibrary> m_library;
};

TFleetSweep::TFleetSweep(Library::TLibrary &library, Library::TRoster stations, TSweepOptions options,
                         QObject *parent)
    : QObject(parent), m_library(library), m_stations(std::move(stations)), m_options(std::move(options))
{
    qRegisterMetaType<Fleet::TStationOutcome>();
    // With no slots the loop in startNext() would start nothing, and the sweep would never end.
    m_options.Jobs = std::max(1, m_options.Jobs);
}

TFleetSweep::~TFleetSweep()
{
    m_finished = true; // nothing more is recorded
    for (auto &r : m_running) {
        // Cut off before the session is closed, so that the end of its read cannot call
        // stationEnded() on a sweep being destroyed.
        r->Watcher.disconnect(this);
        r->Session.reset();
    }
    m_running.clear();
    // The writer ends its commit on hand; what it has not begun is dropped.
    if (m_writerThread) {
        m_writerThread->quit();
        // The writer lives in that thread, so it may be deleted here only after the thread has
        // ended.
        m_writerThread->wait();
        delete m_writer;
    }
}

void TFleetSweep::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_writerThread = std::make_unique<QThread>();
    m_writerThread->setObjectName(QStringLiteral("fleet sweep writer"));
    // The writer gets the library's path, not the object, and has no QObject parent, since an
    // object with a parent cannot be moved to another thread.
    m_writer = new Writer(this, m_library.Path(), m_options.Author, m_options.Email);
    m_writer->moveToThread(m_writerThread.get());
    m_writerThread->start();
    // Queued, so that no signal is emitted before Start() has returned.
    QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
}

void TFleetSweep::Stop()
{
    if (!m_started || m_finished || m_stopping)
        return;
    // From here startNext() opens no more stations. The sweep still ends the usual way: each
    // running session that ends, and each record on its way, leads to finishIfDone().
    m_stopping = true;
    for (auto &r : m_running)
        if (r->Session)
            r->Session->RequestStop();
}

void TFleetSweep::Abort()
{
    if (!m_started || m_finished)
        return;
    // Called first so that the slots freed below are not filled again. It does nothing after an
    // earlier Stop(), so Abort() can follow one.
    Stop();
    // Closing a session's port ends its command on the line at once.
    for (auto &r : m_running) {
        r->Aborted = true;
        r->Session.reset();
    }
}

int TFleetSweep::FailedCount() const
{
    return int(std::count_if(m_outcomes.begin(), m_outcomes.end(), [](const TStationOutcome &o) { return o.Failed(); }));
}

QStringList TFleetSweep::NotStarted() const
{
    QStringList out;
    // m_next is the first station not yet taken, so after a stop this is the untouched rest of the
    // roster.
    for (int i = m_next; i < m_stations.size(); ++i)
        out << m_stations[i].Key;
    return out;
}

void TFleetSweep::startNext()
{
    if (m_finished)
        return;
    while (!m_stopping && int(m_running.size()) < m_options.Jobs && m_next < m_stations.size()) {
        auto running = std::make_unique<Running>();
        running->Station = m_stations[m_next++];
        running->Started = QDateTime::currentDateTimeUtc();
        TLinkSettings link;
        try {
            link = StationLinkSettings(running->Station, m_options.IniPath, m_options.CommandTimeout);
        } catch (const TError &e) {
            // A link the roster holds but no link can open: the station fails at once.
            TStationOutcome outcome;
            outcome.Key = running->Station.Key;
            outcome.Name = running->Station.Name;
            outcome.Link = MaskedAddress(running->Station.Link);
            outcome.ErrorKind = e.Kind();
            outcome.Error = oneLine(e);
            // This station takes no slot and never reaches the writer, but its outcome still goes
            // into the sweep's record.
            outcome.Started = outcome.Ended = running->Started;
            emit StationStarted(outcome.Key);
            m_outcomes << outcome;
            emit StationDone(outcome);
            emit Progress(Done(), Total(), FailedCount());
            continue;
        }
        Running *r = running.get();
        r->Session = std::make_unique<TStationSession>(link);
        // Connected before setFuture() below, so that even a read that ends at once is not missed.
        connect(&r->Watcher, &QFutureWatcherBase::finished, this, [this, r] { stationEnded(r); });
        if (m_options.StationDeadline.count() > 0) {
            r->Deadline.setSingleShot(true);
            r->Deadline.setInterval(m_options.StationDeadline);
            connect(&r->Deadline, &QTimer::timeout, this, [r] {
                if (r->Watcher.isFinished())
                    return; // read in time; its end is on its way
                r->DeadlinePassed = true;
                r->Session.reset(); // its port closes: the command on the line ends now
            });
            r->Deadline.start();
        }
        r->Watcher.setFuture(r->Session->Run(readStation));
        m_running.push_back(std::move(running));
        emit StationStarted(r->Station.Key);
    }
    // Needed when no session is running to report its end: an empty roster, links that all failed
    // above, or a stop before the first start.
    finishIfDone();
}

void TFleetSweep::stationEnded(Running *r)
{
    r->Deadline.stop();
    TStationOutcome outcome;
    outcome.Key = r->Station.Key;
    outcome.Name = r->Station.Name;
    outcome.Link = MaskedAddress(r->Station.Link);
    outcome.Started = r->Started;
    TReadResult read;
    try {
        // result() raises again a TError that ended the future. An empty read takes its place, so
        // the code below has one form to deal with.
        read = r->Watcher.future().result();
    } catch (const TError &e) {
        read = std::make_shared<TStationRead>();
        read->Error = e;
    }
    outcome.Answered = read->Answered;
    outcome.LinkMs = read->Ms;
    // The cause is settled before the read's own error is looked at, because closing the port
    // makes the read fail with an error that would hide it. An abort does not discard a station
    // already read whole.
    if (r->DeadlinePassed) {
        outcome.ErrorKind = TErrorKind::Timeout;
        outcome.Error = QStringLiteral("Станция не прочитана за %1 с: опрос станции прерван")
                            .arg(m_options.StationDeadline.count() / 1000.0);
    } else if (r->Aborted && !read->Ok) {
        outcome.ErrorKind = TErrorKind::Stopped;
        outcome.Error = QStringLiteral("Опрос остановлен: станция не дочитана, ничего не записано");
    } else if (!read->Ok) {
        outcome.ErrorKind = read->Error.Kind();
        outcome.Error = oneLine(read->Error);
    }
    outcome.Ended = QDateTime::currentDateTimeUtc();
    // The ended session goes once this signal's emission is over.
    const auto it = std::find_if(m_running.begin(), m_running.end(), [r](const auto &p) { return p.get() == r; });
    std::shared_ptr<Running> ended(it->release());
    // The entry leaves the list now, since startNext() counts m_running to find free slots. The
    // object itself must live on: its watcher is the sender of the signal being handled.
    m_running.erase(it);
    QMetaObject::invokeMethod(this, [ended] {}, Qt::QueuedConnection);
    if (read->Ok) {
        // Read whole: the writer records it; its slot goes to the next station now.
        ++m_recording;
        Writer *writer = m_writer;
        QMetaObject::invokeMethod(
            writer, [writer, outcome, read] { writer->Record(outcome, read); }, Qt::QueuedConnection);
    } else {
        m_outcomes << outcome;
        emit StationDone(outcome);
        emit Progress(Done(), Total(), FailedCount());
    }
    // For a whole read m_recording has already been raised, so this call cannot take the sweep for
    // finished while the writer is busy.
    startNext();
}

void TFleetSweep::stationRecorded(const TStationOutcome &outcome)
{
    // Lowered before finishIfDone(), which waits for it to reach 0.
    --m_recording;
    m_libraryMs += outcome.LibraryMs;
    m_outcomes << outcome;
    emit StationDone(outcome);
    emit Progress(Done(), Total(), FailedCount());
    finishIfDone();
}

void TFleetSweep::finishIfDone()
{
    // The sweep is over when no session runs, no record is awaited and no station is left to
    // start, or a stop has ruled out the rest. m_finishing covers the time until the writer
    // answers, so the record is committed once.
    if (m_finished || m_finishing || !m_running.empty() || m_recording > 0
        || (!m_stopping && m_next < m_stations.size()))
        return;
    m_finishing = true;
    Writer *writer = m_writer;
    // The writer's thread gets copies, so it does not touch the sweep's own list.
    const QList<TStationOutcome> outcomes = m_outcomes;
    const QString label = m_options.Label;
    QMetaObject::invokeMethod(
        writer, [writer, outcomes, label] { writer->CommitRecord(outcomes, label); }, Qt::QueuedConnection);
}

} // namespace Fleet
