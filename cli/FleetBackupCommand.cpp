// fleet backup and fleet status: the fleet's sweep and its record.
#include "Common.h"
#include "Output.h"

#include "fleet/FleetLink.h"
#include "fleet/FleetSweep.h"
#include "library/FleetRecord.h"
#include "library/Library.h"
#include "library/Roster.h"
#include "terminal/LinkAddress.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace cli {

namespace {

// Compact JSON holds no line breaks of its own, so each object takes exactly one line and a reader
// can parse the output line by line.
QString jsonLine(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

// Times go out in UTC in ISO form, independent of the machine's time zone; an invalid time becomes
// null.
QJsonValue timeValue(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

// Null when both parts are empty; if either is set, the object is written with both keys.
QJsonValue errorValue(const QString &kind, const QString &message)
{
    if (kind.isEmpty() && message.isEmpty())
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("message"), message}};
}

// For the tables people read: local time, and a word in place of an invalid time.
QString localTime(const QDateTime &t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("никогда");
}

// The roster's stations that pass the operands, --group and the shard. A library without a roster
// is a TError with a hint how to import one, while a selection that ChooseStations() rejects is a
// usage error. A selection that matches nothing is returned empty, and the caller has to check for
// it.
Library::TRoster chosen(const CommandLine &a, const Library::TLibrary &library, const Fleet::TShard &shard)
{
    const Library::TRoster roster = Library::LoadRoster(library);
    if (roster.isEmpty())
        throw TError(QStringLiteral("в библиотеке %1 нет парка станций").arg(QDir::toNativeSeparators(library.Path())),
                     QStringLiteral("Список станций: tarn-conf-cli fleet import ROSTER.csv"), TErrorKind::Input);
    try {
        return Fleet::ChooseStations(roster, a.operands().mid(0), a.value(QStringLiteral("group")), shard);
    } catch (const TError &e) {
        // usage() does not return, so no value is needed after the catch.
        a.usage(oneLine(e));
    }
}

} // namespace

// Runs the sweep over the chosen stations inside a local event loop, then prints the results and
// settles the exit status. Results go to standard output, progress and the summary to standard
// error, so that --json output stays parseable.
int RunFleetBackup(const CommandLine &a, Library::TLibrary &library)
{
    Fleet::TSweepOptions options;
    options.IniPath = iniPath();
    options.Label = QStringLiteral("fleet backup");
    const LibraryChoice signer = libraryFor(a);
    options.Author = signer.Author;
    options.Email = signer.Email;
    // Options not given on the command line keep the defaults of TSweepOptions; a value of zero or
    // less is a usage error.
    if (a.has(QStringLiteral("jobs")))
        options.Jobs = a.positiveNumber(QStringLiteral("jobs"));
    if (a.has(QStringLiteral("timeout")))
        options.CommandTimeout = std::chrono::milliseconds(a.positiveNumber(QStringLiteral("timeout")));
    // Whole seconds, unlike --timeout above, which is in milliseconds.
    if (a.has(QStringLiteral("deadline")))
        options.StationDeadline = std::chrono::seconds(a.positiveNumber(QStringLiteral("deadline")));
    // Without --shard the default-constructed shard is passed on to the selection.
    Fleet::TShard shard;
    if (a.has(QStringLiteral("shard"))) {
        try {
            shard = Fleet::ParseShard(a.value(QStringLiteral("shard")));
        } catch (const TError &e) {
            a.usage(QStringLiteral("--shard: %1").arg(oneLine(e)));
        }
        // The label names the part of the fleet that was swept: K = 2 and M = 5 give "fleet backup
        // --shard 2/5".
        options.Label += QStringLiteral(" --shard %1/%2").arg(shard.K).arg(shard.M);
    }
    const Library::TRoster stations = chosen(a, library, shard);
    // Stops before the sweep is built and before signals are taken over.
    if (stations.isEmpty())
        throw TError(QStringLiteral("нет станций для опроса"),
                     QStringLiteral("Ни одна станция парка не подходит под выбор (станции, --group, --shard)"),
                     TErrorKind::Input);

    Fleet::TFleetSweep sweep(library, stations, options);
    const bool json = a.has(QStringLiteral("json"));
    Progress progress;
    // Depends on standard error alone; --json changes what goes to standard output and leaves the
    // progress as it is.
    const bool lines = !CurrentOutput().ErrIsTerminal();
    QObject::connect(&sweep, &Fleet::TFleetSweep::StationDone, [&](const Fleet::TStationOutcome &o) {
        // The counters are read from the sweep at the moment a station finishes, for example "3 из
        // 40, сбоев: 1".
        const QString counts = QStringLiteral("%1 из %2, сбоев: %3").arg(sweep.Done()).arg(sweep.Total()).arg(sweep.FailedCount());
        if (lines) {
            // Standard error is a log (a timer's journal): a line per station.
            printErr(QStringLiteral("%1: %2: %3: %4%5\n")
                         .arg(QLatin1String(Program), counts, o.Key, Library::SweepResultText(o.Result),
                              o.Failed() ? QStringLiteral(": ") + o.Error : QString()));
        } else {
            progress.Show(QStringLiteral("Опрос парка: %1").arg(counts));
        }
    });
    QEventLoop loop;
    // Connected before Start(), so the end of the sweep finds the loop's quit() already attached.
    QObject::connect(&sweep, &Fleet::TFleetSweep::Finished, &loop, &QEventLoop::quit);
    // Ctrl+C: each session stops after its command on the line; a second one
    // does not wait for that command.
    Interruption interruption(
        [&sweep] {
            // Stop() is a request: the loop below keeps running until Finished arrives, so the
            // commands on the line can end and their outcomes are still collected.
            sweep.Stop();
            warn(QStringLiteral("опрос останавливается: каждая станция заканчивает команду на линии, новые не "
                                "начинаются (второй Ctrl+C — не ждать)"));
        },
        [&sweep] { sweep.Abort(); });
    // Signals are held from the program's start and let in by the Interruption above. One that
    // came in the meantime is noticed here, before any station is contacted, and ends the command
    // with status 130.
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("опрос парка прерван сигналом: ни одна станция не опрошена")};
    sweep.Start();
    loop.exec();
    // The progress line must be closed before the table, the summary or a warning is printed.
    progress.Done();

    // The results in roster order; stations never started after a stop as failed (kind stopped).
    QHash<QString, Fleet::TStationOutcome> byKey;
    // Keyed by station, because jobs may finish in another order than the roster's. With a roster
    // A, B, C where C and then A finished before a stop, the loop below yields A, B, C with B
    // filled in as stopped.
    for (const Fleet::TStationOutcome &o : sweep.Outcomes())
        byKey.insert(o.Key, o);
    QList<Fleet::TStationOutcome> results;
    for (const Library::TRosterStation &s : stations) {
        if (byKey.contains(s.Key)) {
            results << byKey.value(s.Key);
            continue;
        }
        Fleet::TStationOutcome o;
        o.Key = s.Key;
        o.Name = s.Name;
        // Masked because the link is printed in the --json line.
        o.Link = MaskedAddress(s.Link);
        o.ErrorKind = TErrorKind::Stopped;
        o.Error = QStringLiteral("Опрос остановлен до этой станции");
        results << o;
    }
    QString out;
    // as_const keeps the loops below from detaching the list, that is, from copying it if it is
    // shared.
    if (json) {
        for (const Fleet::TStationOutcome &o : std::as_const(results)) {
            out += jsonLine(QJsonObject{
                {QStringLiteral("station"), o.Key},
                {QStringLiteral("name"), o.Name},
                {QStringLiteral("link"), o.Link},
                {QStringLiteral("result"), Library::SweepResultName(o.Result)},
                {QStringLiteral("revision"), o.Revision.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(o.Revision)},
                {QStringLiteral("committed"), o.Committed},
                {QStringLiteral("changes"), o.Changes},
                {QStringLiteral("differences"), QJsonArray::fromStringList(o.ChangeLines)},
                {QStringLiteral("error"), o.Failed() ? errorValue(Library::ErrorKindName(o.ErrorKind), o.Error)
                                                     : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("started"), timeValue(o.Started)},
                {QStringLiteral("ended"), timeValue(o.Ended)},
            });
        }
    } else {
        // The first row is the heading, and table() measures it with the others. Empty cells get a
        // dash so that a column is never blank.
        QList<QStringList> rows{{QStringLiteral("Станция"), QStringLiteral("Название"), QStringLiteral("Результат"),
                                 QStringLiteral("Что изменилось"), QStringLiteral("Ошибка")}};
        for (const Fleet::TStationOutcome &o : std::as_const(results))
            rows << QStringList{o.Key, o.Name, Library::SweepResultText(o.Result),
                                o.Changes.isEmpty() ? QStringLiteral("—") : o.Changes,
                                o.Failed() ? o.Error : QStringLiteral("—")};
        out = table(rows);
    }
    if (!printOut(out.toUtf8()))
        return ExitFailed;
    // Counted over results and not taken from sweep.FailedCount(), so that stations never started
    // are included. With 40 stations, 5 failed and 10 not started, the summary says 25 of 40 read
    // and 15 failures.
    const int failed = int(std::count_if(results.begin(), results.end(), [](const auto &o) { return o.Failed(); }));
    printErr(QStringLiteral("%1: опрос парка: %2 из %3 станций прочитано, сбоев: %4%5\n")
                 .arg(QLatin1String(Program))
                 .arg(results.size() - failed)
                 .arg(results.size())
                 .arg(failed)
                 .arg(sweep.RecordRevision().isEmpty() ? QString()
                                                       : QStringLiteral("; ревизия записи опроса %1").arg(sweep.RecordRevision().left(10))));
    // Reported after the results, so they are not lost when the sweep's own record could not be
    // written. This status 1 takes precedence over both the interruption and the count of failed
    // stations.
    if (!sweep.RecordError().isEmpty()) {
        warn(lowerFirst(sweep.RecordError()));
        return ExitFailed;
    }
    // Polled once more for a signal that arrived while the loop was ending. An interrupted sweep
    // prints its results like a complete one, but ends with 130 and not with ExitSomeFailed.
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("опрос парка прерван сигналом: прочитанные станции записаны, остальные нет")};
    return failed ? ExitSomeFailed : ExitOk;
}

// Reports from the library's record of earlier sweeps, without connecting to a station. Each
// roster station is judged by StationState() against the time limit, and one that is not Ok()
// makes the status 4.
int RunFleetStatus(const CommandLine &a, const Library::TLibrary &library)
{
    // Two days unless --older-than is given; fractions are accepted, so 0.5 means twelve hours.
    double days = 2;
    if (a.has(QStringLiteral("older-than"))) {
        bool ok = false;
        // The C locale makes the decimal separator a point whatever the system's language is.
        days = QLocale::c().toDouble(a.value(QStringLiteral("older-than")), &ok);
        // Written as !(days > 0) so that NaN is refused too, since each comparison with NaN is
        // false; isfinite() refuses infinity.
        if (!ok || !(days > 0) || !std::isfinite(days))
            a.usage(QStringLiteral("--older-than требует число дней больше нуля"));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The product is computed in double because days comes first, and is cut to whole milliseconds
    // at the end: 2 days are 172800000 ms, 1.5 days 129600000 ms.
    const QDateTime since = now.addMSecs(-qint64(days * 24 * 3600 * 1000));
    const QString group = a.value(QStringLiteral("group"));
    const Library::TFleetRecord record = Library::LoadFleetRecord(library);
    const bool json = a.has(QStringLiteral("json"));
    QString out;
    QList<QStringList> rows{{QStringLiteral("Станция"), QStringLiteral("Название"), QStringLiteral("Прочитана"),
                             QStringLiteral("Последний опрос"), QStringLiteral("Состояние"), QStringLiteral("Ошибка")}};
    int notOk = 0;
    for (const Library::TRosterStation &s : Library::LoadRoster(library)) {
        // Stations outside the group are skipped before they are judged, so they do not affect the
        // exit status.
        if (!group.isEmpty() && !s.Groups.contains(group))
            continue;
        // Null when the record has nothing on this station, for instance one added to the roster
        // after the last sweep. Each use of seen below has to allow for that; such a station still
        // gets its line, with nulls or dashes.
        const Library::TFleetSeen *seen = Library::FindSeen(record, s.Key);
        const Library::TStationState state = Library::StationState(seen, since);
        if (!state.Ok())
            ++notOk;
        if (json) {
            out += jsonLine(QJsonObject{
                {QStringLiteral("station"), s.Key},
                {QStringLiteral("name"), s.Name},
                {QStringLiteral("tried"), timeValue(seen ? seen->Tried : QDateTime())},
                {QStringLiteral("seen"), timeValue(seen ? seen->Seen : QDateTime())},
                {QStringLiteral("read"), timeValue(seen ? seen->Read : QDateTime())},
                {QStringLiteral("result"), seen ? QJsonValue(Library::SweepResultName(seen->Result)) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("revision"), seen && !seen->Revision.isEmpty() ? QJsonValue(seen->Revision) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("error"), seen && seen->Result == Library::TSweepResult::Failed
                                              ? errorValue(seen->ErrorKind, seen->Error)
                                              : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("stale"), state.Stale},
                {QStringLiteral("failing"), state.Failing},
            });
        } else {
            // The error is shown while the state is failing; the JSON line above goes by the last
            // recorded result instead.
            rows << QStringList{s.Key, s.Name, localTime(seen ? seen->Read : QDateTime()),
                                seen ? Library::SweepResultText(seen->Result) : QStringLiteral("—"), state.Text(),
                                seen && state.Failing ? seen->Error : QStringLiteral("—")};
        }
    }
    if (!json)
        out = table(rows);
    if (!printOut(out.toUtf8()))
        return ExitFailed;
    // The report is printed in full either way; the status lets a script notice a stale or failing
    // station without parsing it.
    return notOk ? ExitNotOk : ExitOk;
}

} // namespace cli
