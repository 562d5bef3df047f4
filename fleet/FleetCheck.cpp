/*
 * Compares the newest library revision of chosen stations with a template, without opening a link.
 * The constructor takes the roster and the set of library stations once, and Choose() and Check()
 * both answer from these, so stations added later are not seen. Check() reads the revision itself
 * from the library on each call and turns a failed read into a result, so one bad station does not
 * end a run. TCheckCounts adds up the results for the closing line.
 */
#include "FleetCheck.h"

#include "library/Snapshot.h"


#include <algorithm>

namespace Fleet {

void TCheckCounts::Add(TCheckResult result)
{
    switch (result) {
    case TCheckResult::Complies: ++Complies; break;
    case TCheckResult::Differs: ++Differs; break;
    case TCheckResult::NoRevision: ++NoRevision; break;
    case TCheckResult::Failed: ++Failed; break;
    }
}

QString TCheckCounts::Summary() const
{
    QString summary = QStringLiteral("Итого %1: соответствуют %2, отличаются %3, без ревизии %4")
                          .arg(CountWords(Total(), "станция", "станции", "станций"))
                          .arg(Complies)
                          .arg(Differs)
                          .arg(NoRevision);
    if (Failed > 0)
        summary += QStringLiteral(", ревизия не прочитана %1").arg(Failed);
    return summary;
}

QString CheckResultName(TCheckResult result)
{
    switch (result) {
    case TCheckResult::Complies: return QStringLiteral("complies");
    case TCheckResult::Differs: return QStringLiteral("differs");
    case TCheckResult::NoRevision: return QStringLiteral("no-revision");
    case TCheckResult::Failed: break;
    }
    return QStringLiteral("failed");
}

QString CountWords(int n, const char *one, const char *few, const char *many)
{
    const int tens = n % 100, units = n % 10;
    // 11 to 14 are tested first because their last digit would mislead: 12 and 112 take many,
    // while 22 takes few and 21 takes one.
    const char *word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

TFleetCheck::TFleetCheck(const Library::TLibrary &library, TTemplate wanted)
    : m_library(library), m_template(std::move(wanted)), m_roster(Library::LoadRoster(library))
{
    const QStringList stations = library.Stations();
    m_inLibrary = QSet<QString>(stations.cbegin(), stations.cend());
}

QStringList TFleetCheck::Choose(const QStringList &named, const std::optional<QString> &group) const
{
    QStringList keys;
    for (const QString &key : named) {
        if (!Library::FindStation(m_roster, key) && !m_inLibrary.contains(key))
            throw TError(QStringLiteral("станции %1 нет ни в парке станций, ни в библиотеке").arg(key),
                         QStringLiteral("Станции парка: tarn-conf-cli fleet list; библиотеки: tarn-conf-cli library list"),
                         TErrorKind::Input);
        keys << key;
    }
    // A group adds to the named stations and does not narrow them; a station that is in both is
    // reduced to one entry below.
    if (group) {
        bool any = false;
        for (const Library::TRosterStation &s : m_roster)
            if (s.Groups.contains(*group)) {
                keys << s.Key;
                any = true;
            }
        if (!any)
            throw TError(QStringLiteral("в парке станций нет группы %1").arg(*group),
                         QStringLiteral("Станции и их группы: tarn-conf-cli fleet list"), TErrorKind::Input);
    }
    if (named.isEmpty() && !group) {
        for (const Library::TRosterStation &s : m_roster)
            keys << s.Key;
        if (m_roster.isEmpty())
            keys = QStringList(m_inLibrary.cbegin(), m_inLibrary.cend());
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first. It also gives
    // the set's keys, which have no order of their own, a fixed one.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

TStationCheck TFleetCheck::Check(const QString &key) const
{
    TStationCheck c;
    c.Key = key;
    if (const Library::TRosterStation *s = Library::FindStation(m_roster, key))
        c.Name = s->Name;
    // The result is still NoRevision, its default, with the name already filled in.
    if (!m_inLibrary.contains(key))
        return c;
    try {
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        Library::FromSnapshot(m_library.Current(key), config, tables);
        // The differences must be taken before the template is applied, since ApplyTemplate()
        // changes config in place. The findings then describe the configuration as it would be
        // with the template.
        c.Differs = TemplateDifferences(m_template, config);
        ApplyTemplate(m_template, config);
        c.Findings = CheckConfig(config, tables);
        c.Result = c.Differs.isEmpty() ? TCheckResult::Complies : TCheckResult::Differs;
    } catch (const TError &e) {
        c.Result = TCheckResult::Failed;
        c.Error = OperationFailed(QStringLiteral("Не удалось прочитать новейшую ревизию станции %1").arg(key), e);
    }
    return c;
}

} // namespace Fleet
