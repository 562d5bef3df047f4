#pragma once
// The roster's stations as links: the link settings of a roster station (the
// command-line tool's --station, a sweep, the window), and which stations a
// sweep takes (named keys, a group, a shard).
#include "library/Roster.h"
#include "terminal/LinkSettings.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace Fleet {

// The link of a roster station: its link address (LinkSettingsForDevice),
// the command time-out given, else the station's "timeout" option, else the
// INI's [conn] timeout=; its "connect-timeout" and "ca" options over the
// INI's [tls] ca=; the reads verified when asked or when the INI says so.
// iniPath may be empty (no INI: the defaults).
TLinkSettings StationLinkSettings(const Library::TRosterStation &station, const QString &iniPath,
                                  std::optional<std::chrono::milliseconds> commandTimeout = {},
                                  bool verifyReads = false);

// The K-th of M stable parts of a roster: a station's part depends on its key
// only (a hash of its UTF-8 bytes), so it stays in its part as stations come
// and go, and M machines each taking one part cover the fleet once.
struct TShard {
    int K = 1; // 1..M
    int M = 1;
    bool Takes(const QString &key) const;
};
// "2/3"; raises TError (kind Input) for anything but whole numbers 1 <= K <= M.
TShard ParseShard(const QString &text);

// The stations a sweep takes, in roster order: those named (all when keys is
// empty), of those the group's (any when empty), of those the shard's. A key
// that is not in the roster raises TError (kind Input) naming it.
Library::TRoster ChooseStations(const Library::TRoster &roster, const QStringList &keys, const QString &group = {},
                                const TShard &shard = {});

} // namespace Fleet
