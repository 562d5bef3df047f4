/*
 * Gathers a visit report either from a station's current revision in the library or from a
 * configuration handed in. Both ways run the configuration check, take the visit's writes and
 * differences from VisitChanges, and then let fillStation put the library's details over those of
 * the configuration. fillStation reads the authors from report.Visit, so the visit has to be
 * filled in before it is called. Without a usable library, a configuration still gets its report,
 * with a note in place of the changes.
 */
#include "VisitReport.h"

#include "config/Error.h"
#include "library/Compare.h"
#include "library/Roster.h"
#include "library/Snapshot.h"

#include <QDir>

#include <memory>

namespace Report {

namespace {

QString revisionTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Name, link and engineer from the library and the visit.
void fillStation(TVisitReport &report, const Library::TLibrary &library, const QString &key,
                 const QString &engineer)
{
    // The caller has already set Name from the configuration; it stays when the library knows no
    // name for the key.
    report.Station.Key = key;
    const QString name = Library::StationName(library, key);
    if (!name.isEmpty())
        report.Station.Name = name;
    try {
        if (const Library::TRosterStation *s = Library::FindStation(Library::LoadRoster(library), key))
            report.Station.Link = s->Link;
    } catch (const TError &) {
        // a roster that does not parse names no link
    }
    QStringList authors;
    for (const Library::TRevision &w : report.Visit.Writes)
        if (!w.Author.isEmpty() && !authors.contains(w.Author))
            authors << w.Author;
    // Distinct authors appear in the order of their first write; the engineer passed in is used
    // only when no write names an author.
    report.Station.Engineer = authors.isEmpty() ? engineer : authors.join(QStringLiteral(", "));
}

QString configName(const TTerminalConfig &config)
{
    // The station name comes first, and a blank one gives way to the organization; both may be
    // blank, and the result is then empty.
    const QString name = FieldToStr(config.azsinfo.name, 20).trimmed();
    return name.isEmpty() ? FieldToStr(config.azsinfo.organization, 40).trimmed() : name;
}

} // namespace

bool IsWriteRevision(const Library::TRevision &revision)
{
    // A write is known only by how its summary begins, so rewording that text where revisions are
    // recorded would make visits look empty.
    return revision.Summary.startsWith(QStringLiteral("Записано"));
}

TVisitChanges VisitChanges(const Library::TLibrary &library, const QString &key, const QString &since,
                           const QDateTime &now)
{
    TVisitChanges visit;
    const QList<Library::TRevision> log = library.Log(key); // newest first
    int first = -1; // the oldest revision of the visit
    // first is an index into a newest-first log, so a larger index is an older revision. It stays
    // -1 when nothing falls within the visit, and the collecting loop below then does not run.
    if (!since.isEmpty()) {
        const Library::TRevision from = library.Resolve(key, since);
        visit.Since = from.When;
        for (int i = 0; i < log.size() && first < 0; ++i)
            if (log[i].Id == from.Id)
                first = i;
    } else {
        // Without since, the visit starts at local midnight of now's day. With revisions from
        // 14:00 and 11:00 today and 17:00 yesterday, the scan stops at the third and first is 1.
        visit.Since = QDateTime(now.toLocalTime().date(), QTime(0, 0));
        for (int i = 0; i < log.size() && log[i].When >= visit.Since; ++i)
            first = i;
    }
    int oldestWrite = -1;
    // Walking down from first to 0 goes from old to new, which puts Writes oldest first and makes
    // the first hit the oldest write.
    for (int i = first; i >= 0; --i) {
        if (!IsWriteRevision(log[i]))
            continue;
        visit.Writes << log[i];
        if (oldestWrite < 0)
            oldestWrite = i;
    }
    if (visit.Writes.isEmpty())
        return visit;
    // The state after the visit is that of its last write, so later revisions that are not writes
    // stay out of the differences, while those between two writes are included.
    const Library::TSnapshot after = library.Files(key, visit.Writes.last().Id);
    Library::TSnapshot before;
    // The backup is the next older entry, whatever its kind and even if it predates since: with
    // writes at indexes 2 and 0 it is log[3]. When the first write is also the station's first
    // revision, Backup stays unset and the comparison runs against an empty snapshot.
    if (oldestWrite + 1 < log.size()) {
        visit.Backup = log[oldestWrite + 1];
        before = library.Files(key, visit.Backup->Id);
    }
    visit.Changes = Library::CompareSnapshots(before, after);
    return visit;
}

TVisitReport StationReport(const Library::TLibrary &library, const QString &key, const QString &since,
                           const QString &engineer, const QDateTime &now)
{
    if (!library.HasStation(key))
        throw TError(QStringLiteral("В библиотеке станций %1 нет станции %2")
                         .arg(QDir::toNativeSeparators(library.Path()), key),
                     {}, TErrorKind::Input);
    TVisitReport report;
    const Library::TRevision current = library.Resolve(key, {});
    ResetTankTables(report.Tables);
    Library::FromSnapshot(library.Files(key, current.Id), report.Config, report.Tables);
    report.Source = QStringLiteral("библиотека станций, ревизия «%1» от %2").arg(current.Summary, revisionTime(current.When));
    report.Visit = VisitChanges(library, key, since, now);
    // A starting value, which fillStation replaces when the library has a name for the station.
    report.Station.Name = configName(report.Config);
    report.Station.When = now;
    fillStation(report, library, key, engineer);
    report.Findings = CheckConfig(report.Config, report.Tables);
    return report;
}

TVisitReport ConfigReport(const TTerminalConfig &config, const TTankTables &tables, const QString &source,
                          const QString &libraryPath, const QString &link, const QString &key, const QString &since,
                          const QString &engineer, const QDateTime &now)
{
    TVisitReport report;
    report.Config = config;
    report.Tables = tables;
    report.Source = source;
    report.Station.Name = configName(config);
    // Provisional when no key was given: once the library is open, EventStationKey replaces it,
    // and the early returns below keep it. Everything set up to here needs no library, so each of
    // those returns hands back a report lacking only the visit.
    report.Station.Key = key.isEmpty() ? Library::StationKey(config) : key;
    report.Station.When = now;
    report.Station.Engineer = engineer;
    report.Findings = CheckConfig(config, tables);
    if (libraryPath.isEmpty() || !QDir(libraryPath).exists()) {
        report.Visit.Note = QStringLiteral("Библиотеки станций нет: изменения визита не известны.");
        return report;
    }
    std::unique_ptr<Library::TLibrary> library;
    try {
        library = std::make_unique<Library::TLibrary>(libraryPath, false);
    } catch (const TError &e) {
        report.Visit.Note = QStringLiteral("Библиотека станций не прочитана (%1): изменения визита не известны.")
                                .arg(e.Message());
        return report;
    }
    if (key.isEmpty())
        report.Station.Key = Library::EventStationKey(*library, config, link, {});
    if (!library->HasStation(report.Station.Key)) {
        report.Visit.Note = QStringLiteral("Станции %1 нет в библиотеке станций: изменения визита не известны.")
                                .arg(report.Station.Key);
        return report;
    }
    // Outside the try above, so the TError for a since that names no revision reaches the caller
    // instead of turning into a note.
    report.Visit = VisitChanges(*library, report.Station.Key, since, now);
    fillStation(report, *library, report.Station.Key, engineer);
    return report;
}

} // namespace Report
