#pragma once
// The fleet's roster: every station the company keeps, with its key (its
// folder under stations/), a readable name, the address of its link and the
// link's options, and its groups. It is one file of the library,
// fleet/roster.csv, so every engineer who syncs has it: UTF-8, ';' between
// fields, a header, one line per station sorted by key, so that a change is
// one line of a diff and two engineers' changes to different stations merge.
//
//   station;name;link;group;options
//   azs7;ООО Тарн-Ойл, АЗС №7;tcp://10.1.2.7:4001;north|24h;timeout=15000
#include "Library.h"
#include "config/TerminalConfig.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace Library {

// The roster's file in the library.
inline const QString RosterPath = QStringLiteral("fleet/roster.csv");

struct TRosterStation {
    QString Key;
    QString Name;
    QString Link;       // as the link opens it: "tcp://10.1.2.7:4001", "rfc2217+tls://...", "/dev/ttyUSB0"
    QStringList Groups;
    // The link's options: "timeout" (the command's time-out, ms),
    // "connect-timeout" (ms), "ca" (the TLS authorities' certificates).
    QMap<QString, QString> Options;
    bool operator==(const TRosterStation &o) const
    {
        return Key == o.Key && Name == o.Name && Link == o.Link && Groups == o.Groups && Options == o.Options;
    }
    bool operator!=(const TRosterStation &o) const { return !(*this == o); }
};

using TRoster = QList<TRosterStation>;

// Checks a link address; raises TError (kind Input) saying what is wrong.
// The library knows no links: the caller hands the link's own parser.
using TLinkCheck = std::function<void(const QString &link)>;

// The option names a station may carry.
QStringList RosterOptionNames();

// The stations of a roster text: the header "station;name;link;group" (and
// ";options" optionally), ';' or ',' between fields (the header's decides),
// fields in double quotes where they hold the separator, several groups
// joined by '|', options "name=value" joined by '|'. Raises TError (kind
// Input) naming the file, the line and the field: a missing or bad header,
// a wrong number of fields, an empty or unusable key, a key twice, an empty
// link or one checkLink refuses, an unknown option or a bad value.
TRoster ParseRoster(const QByteArray &text, const QString &fileName, const TLinkCheck &checkLink = {});
// The roster's stored text: as above with ';', sorted by key.
QByteArray RosterText(TRoster roster);

// The roster at the library's newest revision; empty when it has none.
TRoster LoadRoster(const TLibrary &library);
// Commits the roster as fleet/roster.csv; returns the commit id, empty when
// nothing changed.
QString SaveRoster(TLibrary &library, const TRoster &roster, const QString &summary, const QString &body = {});

// The station of that key; nullptr when the roster has none.
const TRosterStation *FindStation(const TRoster &roster, const QString &key);
// The key of the one station whose link is link; empty when none or several are.
QString StationKeyOfLink(const TRoster &roster, const QString &link);

// The readable name of the station key: the roster's, else the name its
// current files hold ("АЗС №7"); empty when neither has one. A roster that
// cannot be read names nothing.
QString StationName(const TLibrary &library, const QString &key);
// How the station is shown beside its key: "АЗС №7 (ООО_Тарн-Ойл_АЗС__7)";
// the key alone when it has no other name.
QString StationLabel(const QString &name, const QString &key);

// The key a station's event is recorded under, decided here for every
// caller: the station named (station, a roster key), else the roster's
// station whose link is link, else the key made from the configuration's
// names (StationKey).
QString EventStationKey(const TLibrary &library, const TTerminalConfig &config, const QString &link,
                        const QString &station);

// The roster merged station by station from a common base and two sides
// (a sync): a station changed on one side takes that side's line, one
// changed on both sides takes theirs, and a line for it goes to bothChanged.
// Lines of neighbouring stations never conflict, as they would in git's
// line merge.
QByteArray MergeRosters(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs,
                        QStringList &bothChanged);

// Joins and splits the '|' lists of groups and options.
QString JoinGroups(const QStringList &groups);
QStringList SplitGroups(const QString &text);

} // namespace Library
