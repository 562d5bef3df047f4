#pragma once
// What a visit report holds, gathered from the station library and from a
// configuration: the station (name, key, link, date, engineer), the
// configuration itself, what the visit wrote (the differences between the
// backup taken before the visit's first write and what its last write left),
// and the whole-configuration check's findings. ReportDocument.h lays it out.
#include "config/ConfigCheck.h"
#include "config/ConfigDiff.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "library/Library.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Report {

struct TVisitStation {
    QString Name;     // "АЗС №7", the roster's or the configuration's
    QString Key;      // the library's key
    QString Link;     // the roster's link; empty when it has none
    QDateTime When;   // the report's date
    QString Engineer; // who wrote in the visit (the writes' authors), else who makes the report
};

struct TVisitChanges {
    // Why nothing of the library is shown ("Станции нет в библиотеке..."); empty when it is.
    QString Note;
    QDateTime Since;                        // the visit's start as asked
    std::optional<Library::TRevision> Backup; // the revision before the visit's first write
    QList<Library::TRevision> Writes;       // the visit's writes, oldest first
    QList<TDifference> Changes;             // Backup's files against the last write's
};

struct TVisitReport {
    TVisitStation Station;
    QString Source; // where the configuration shown came from, in words
    TTerminalConfig Config = EmptyConfig();
    TTankTables Tables;
    TVisitChanges Visit;
    TFindings Findings;
};

// Whether the revision is a write of the tool ("Записано и проверено: ...").
bool IsWriteRevision(const Library::TRevision &revision);

// The visit of station key: its writes from since (a revision as
// TLibrary::Resolve names it, that revision included) or, when since is
// empty, from the start of now's day; the revision before the first of them
// is the backup. Raises (TError) when since names no revision.
TVisitChanges VisitChanges(const Library::TLibrary &library, const QString &key, const QString &since,
                           const QDateTime &now = QDateTime::currentDateTime());

// The report of the station's current revision in the library. engineer:
// who makes the report, named when the visit wrote nothing.
TVisitReport StationReport(const Library::TLibrary &library, const QString &key, const QString &since,
                           const QString &engineer, const QDateTime &now = QDateTime::currentDateTime());

// The report of a configuration (a .cfg file, the window's pages); source
// names it. The library at libraryPath, when it holds the station, gives the
// visit's writes, the name and the link: the station is key when given, else
// the one the library records the link's events under (EventStationKey: the
// roster's station of that link, else the configuration's names). A library
// that cannot be opened only leaves a note; a since that names no revision
// raises, as in VisitChanges.
TVisitReport ConfigReport(const TTerminalConfig &config, const TTankTables &tables, const QString &source,
                          const QString &libraryPath, const QString &link, const QString &key, const QString &since,
                          const QString &engineer, const QDateTime &now = QDateTime::currentDateTime());

} // namespace Report
