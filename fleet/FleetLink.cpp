/*
 * Turns roster stations into link settings and picks the stations a sweep takes. Settings common
 * to all links go through LinkSettingsFromArguments() together with the INI; the station's own
 * connection options are laid over its result. ChooseStations() narrows the roster by key, group
 * and shard in turn, with TShard::Takes() deciding the last from the key alone.
 */
#include "FleetLink.h"

#include "config/Error.h"
#include "terminal/Settings.h"

#include <QRegularExpression>

namespace Fleet {

TLinkSettings StationLinkSettings(const Library::TRosterStation &station, const QString &iniPath,
                                  std::optional<std::chrono::milliseconds> commandTimeout, bool verifyReads)
{
    Settings::TLinkArguments given;
    given.Device = station.Link;
    given.VerifyReads = verifyReads;
    given.CommandTimeout = commandTimeout;
    // The station's option counts only when the caller gave no time-out, so an explicit one wins.
    if (!given.CommandTimeout && station.Options.contains(QStringLiteral("timeout")))
        given.CommandTimeout = std::chrono::milliseconds(station.Options.value(QStringLiteral("timeout")).toInt());
    // The overrides below must follow this call, which builds the whole structure anew.
    TLinkSettings link = Settings::LinkSettingsFromArguments(iniPath, given);
    if (station.Options.contains(QStringLiteral("connect-timeout")))
        link.Options.ConnectTimeout =
            std::chrono::milliseconds(station.Options.value(QStringLiteral("connect-timeout")).toInt());
    if (station.Options.contains(QStringLiteral("ca")))
        link.Options.TlsCaFile = station.Options.value(QStringLiteral("ca"));
    return link;
}

bool TShard::Takes(const QString &key) const
{
    if (M <= 1)
        return true;
    // FNV-1a over the key's UTF-8 bytes: the same on every machine and in every run.
    quint32 h = 2166136261u;
    for (const char c : key.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    // The remainder runs from 0 to M - 1 while K counts from 1: with M = 3, a remainder of 2
    // belongs to K = 3.
    return int(h % quint32(M)) == K - 1;
}

TShard ParseShard(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,4})/(\\d{1,4})$"));
    const auto m = form.match(text.trimmed());
    TShard shard;
    if (m.hasMatch()) {
        shard.K = m.captured(1).toInt();
        shard.M = m.captured(2).toInt();
    }
    // Four digits at most keep toInt() from overflowing. 0/2 and 3/2 match the pattern but are
    // refused here.
    if (!m.hasMatch() || shard.M < 1 || shard.K < 1 || shard.K > shard.M)
        throw TError(QStringLiteral("Неверная часть парка «%1»").arg(text),
                     QStringLiteral("Нужно K/M: часть K из M, 1 ≤ K ≤ M (например 1/2)"), TErrorKind::Input);
    return shard;
}

Library::TRoster ChooseStations(const Library::TRoster &roster, const QStringList &keys, const QString &group,
                                const TShard &shard)
{
    // Keys are checked before any filtering, so an unknown one raises even when the group or shard
    // would leave nothing.
    for (const QString &key : keys)
        if (!Library::FindStation(roster, key))
            throw TError(QStringLiteral("Станции %1 нет в парке станций").arg(key),
                         QStringLiteral("Станции парка: tarn-conf-cli fleet list"), TErrorKind::Input);
    Library::TRoster out;
    for (const Library::TRosterStation &s : roster) {
        if (!keys.isEmpty() && !keys.contains(s.Key))
            continue;
        if (!group.isEmpty() && !s.Groups.contains(group))
            continue;
        if (!shard.Takes(s.Key))
            continue;
        out << s;
    }
    return out;
}

} // namespace Fleet
