// The fleet's record: its text, read and written, kept in the library, merged in a sync.
#include "FleetRecord.h"

#include <QDir>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <utility>

namespace Library {

namespace {

// This order is the file format. ParseFleetRecord reads the fields by index, triedOf takes field 1
// and FleetRecordText writes them in the same sequence, so a column added or moved has to change
// in all of them.
const QStringList Columns = {QStringLiteral("station"),  QStringLiteral("tried"),      QStringLiteral("seen"),
                             QStringLiteral("read"),     QStringLiteral("result"),     QStringLiteral("revision"),
                             QStringLiteral("error-kind"), QStringLiteral("error")};

// These names are stored in records. A renamed one makes older lines come back as General from
// ErrorKindFromName.
const std::pair<TErrorKind, const char *> KindNames[] = {
    {TErrorKind::General, "general"},       {TErrorKind::Timeout, "timeout"},
    {TErrorKind::PortClosed, "port-closed"}, {TErrorKind::PortFailed, "port-failed"},
    {TErrorKind::PortBusy, "port-busy"},     {TErrorKind::NoRights, "no-rights"},
    {TErrorKind::BadReply, "bad-reply"},     {TErrorKind::File, "file"},
    {TErrorKind::Input, "input"},            {TErrorKind::Stopped, "stopped"},
};

// An unset time becomes an empty field. Qt::ISODate writes whole seconds, so 03:00:12.750 is
// stored as 03:00:12 and does not compare equal once read back.
QString timeText(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

// Empty text is a time never set and counts as good; ok turns false only for text that is present
// and is no time. This lets the parser tell the two apart, since both return an invalid QDateTime.
QDateTime timeOf(const QString &text, bool &ok)
{
    ok = true;
    if (text.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    ok = t.isValid();
    return t.toUTC();
}

// A field as the line carries it: in double quotes when it holds ';' or '"'.
QString quoted(const QString &field)
{
    if (!field.contains(QLatin1Char(';')) && !field.contains(QLatin1Char('"')))
        return field;
    QString q = field;
    // Inner quotes are doubled before the outer pair goes on: a;"b" is written as "a;""b""", which
    // splitLine turns back.
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The fields of a line; false when a quote is left open.
bool splitLine(const QString &line, QStringList &out)
{
    QString field;
    bool quotedField = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quotedField) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one literal quote, and the extra step
                // skips its second half. A single one closes the quoted part.
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quotedField = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            quotedField = true;
        } else if (c == QLatin1Char(';')) {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no ';' after it and is added here, so "a;" gives two fields, the second
    // empty.
    out << field;
    return !quotedField;
}

// Each line's text by its key (the first field), the header left out.
QMap<QString, QString> linesByKey(const QByteArray &text)
{
    QMap<QString, QString> out;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        QStringList fields;
        splitLine(lines[i], fields);
        out.insert(fields.value(0), lines[i]);
    }
    return out;
}

QDateTime triedOf(const QString &line)
{
    QStringList fields;
    splitLine(line, fields);
    bool ok = false;
    return timeOf(fields.value(1), ok);
}

} // namespace

QString SweepResultName(TSweepResult result)
{
    switch (result) {
    case TSweepResult::Unchanged:
        return QStringLiteral("unchanged");
    case TSweepResult::Read:
        return QStringLiteral("read");
    case TSweepResult::ChangedOutside:
        return QStringLiteral("changed-outside");
    case TSweepResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// Goes through SweepResultName, so both directions share one spelling. A new result must be added
// to this list too, or ParseFleetRecord will refuse the lines that carry it.
std::optional<TSweepResult> SweepResultFromName(const QString &name)
{
    for (TSweepResult r : {TSweepResult::Unchanged, TSweepResult::Read, TSweepResult::ChangedOutside,
                           TSweepResult::Failed})
        if (SweepResultName(r) == name)
            return r;
    return std::nullopt;
}

QString SweepResultText(TSweepResult result)
{
    switch (result) {
    case TSweepResult::Unchanged:
        return QStringLiteral("без изменений");
    case TSweepResult::Read:
        return QStringLiteral("прочитана");
    case TSweepResult::ChangedOutside:
        return QStringLiteral("изменена вне библиотеки");
    case TSweepResult::Failed:
        break;
    }
    return QStringLiteral("сбой");
}

QString ErrorKindName(TErrorKind kind)
{
    for (const auto &[k, name] : KindNames)
        if (k == kind)
            return QLatin1String(name);
    return QStringLiteral("general");
}

TErrorKind ErrorKindFromName(const QString &name)
{
    for (const auto &[k, n] : KindNames)
        if (name == QLatin1String(n))
            return k;
    return TErrorKind::General;
}

// All or nothing: one bad line raises an error and no part of the record is returned. Text with no
// lines at all gives an empty record, as the header is checked only when a non-blank line turns
// up.
TFleetRecord ParseFleetRecord(const QByteArray &text, const QString &fileName)
{
    TFleetRecord out;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    const auto bad = [&](int line, const QString &why) {
        return TError(QStringLiteral("Не удалось прочитать %1, строка %2").arg(fileName).arg(line + 1), why,
                      TErrorKind::Input);
    };
    bool header = true;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QStringList f;
        if (!splitLine(line, f))
            throw bad(i, QStringLiteral("Не закрыты кавычки"));
        if (header) {
            if (f.mid(0, Columns.size()) != Columns)
                throw bad(i, QStringLiteral("Заголовок должен быть %1").arg(Columns.join(QLatin1Char(';'))));
            header = false;
            continue;
        }
        if (f.size() != Columns.size())
            throw bad(i, QStringLiteral("Полей %1, а нужно %2").arg(f.size()).arg(Columns.size()));
        TFleetSeen s;
        s.Key = f[0];
        if (s.Key.isEmpty())
            throw bad(i, QStringLiteral("Пустой ключ станции"));
        // One flag for each time, because timeOf sets its flag anew on every call and a shared one
        // would keep only the last verdict.
        bool ok1 = false, ok2 = false, ok3 = false;
        s.Tried = timeOf(f[1], ok1);
        s.Seen = timeOf(f[2], ok2);
        s.Read = timeOf(f[3], ok3);
        if (!ok1 || !ok2 || !ok3)
            throw bad(i, QStringLiteral("Неверное время"));
        const auto result = SweepResultFromName(f[4]);
        if (!result)
            throw bad(i, QStringLiteral("Неизвестный результат «%1»").arg(f[4]));
        s.Result = *result;
        // The revision and the error kind are taken as they stand, without a check that either is
        // known.
        s.Revision = f[5];
        s.ErrorKind = f[6];
        s.Error = f[7];
        out << s;
    }
    std::sort(out.begin(), out.end(), [](const TFleetSeen &a, const TFleetSeen &b) { return a.Key < b.Key; });
    return out;
}

QByteArray FleetRecordText(TFleetRecord record)
{
    // The record came by value, so sorting leaves the caller's order alone. A fixed order keeps
    // unchanged stations on unchanged lines in the commit.
    std::sort(record.begin(), record.end(), [](const TFleetSeen &a, const TFleetSeen &b) { return a.Key < b.Key; });
    QString text = Columns.join(QLatin1Char(';')) + QLatin1Char('\n');
    for (const TFleetSeen &s : std::as_const(record)) {
        QString error = s.Error;
        // A line break would split the station's line in two, so the error is flattened: "a\nb" is
        // stored as "a: b".
        error.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QStringLiteral(": "));
        // Only the key and the error are quoted. The revision and the error kind must hold no ';',
        // quote or line break, and the key no line break.
        text += QStringList{quoted(s.Key),       timeText(s.Tried), timeText(s.Seen),
                            timeText(s.Read),    SweepResultName(s.Result),
                            s.Revision,          s.ErrorKind,       quoted(error)}
                    .join(QLatin1Char(';'))
            + QLatin1Char('\n');
    }
    return text.toUtf8();
}

TFleetRecord LoadFleetRecord(const TLibrary &library)
{
    return ParseFleetRecord(library.File(FleetRecordPath), QDir::toNativeSeparators(library.Path() + QLatin1Char('/') + FleetRecordPath));
}

// The pointer leads into the record given, so it is good only while that list lives and is not
// changed.
const TFleetSeen *FindSeen(const TFleetRecord &record, const QString &key)
{
    for (const TFleetSeen &s : record)
        if (s.Key == key)
            return &s;
    return nullptr;
}

QString SaveFleetRecord(TLibrary &library, const QList<TFleetSeen> &lines, const QString &summary,
                        const QString &body)
{
    const TLibrary::THold hold(library); // the record read is the commit's parent
    TFleetRecord record;
    try {
        record = LoadFleetRecord(library);
    } catch (const TError &) {
        record.clear(); // an unreadable record is written anew
    }
    // The new line replaces the old one whole, with no merging of fields. Whoever records a failed
    // try has to carry over the earlier Seen, Read and Revision, or they are lost.
    for (const TFleetSeen &s : lines) {
        auto it = std::find_if(record.begin(), record.end(), [&](const TFleetSeen &o) { return o.Key == s.Key; });
        if (it != record.end())
            *it = s;
        else
            record << s;
    }
    return library.CommitFile(FleetRecordPath, FleetRecordText(record), summary, body);
}

// A three-way merge on whole lines. A key found on one side only is taken from there whatever the
// base says, so no station is dropped, and one removed on a single side comes back.
QByteArray MergeFleetRecords(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs)
{
    const QMap<QString, QString> b = linesByKey(base), o = linesByKey(ours), t = linesByKey(theirs);
    QStringList keys = o.keys() + t.keys();
    // Sorting brings equal keys together, which std::unique needs, and gives the record's order.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QString text = Columns.join(QLatin1Char(';')) + QLatin1Char('\n');
    for (const QString &key : std::as_const(keys)) {
        const QString line = [&] {
            if (!t.contains(key))
                return o.value(key);
            if (!o.contains(key))
                return t.value(key);
            const QString ol = o.value(key), tl = t.value(key);
            // Theirs equal to the base means that only ours changed. A key absent from the base
            // yields an empty string there, so stations added differently on both sides go on to
            // the comparison of times.
            if (ol == tl || tl == b.value(key))
                return ol;
            if (ol == b.value(key))
                return tl;
            // Both sides changed: with ours tried at 03:00:12Z and theirs at 03:00:40Z, theirs is
            // taken. Equal times keep ours.
            return triedOf(tl) > triedOf(ol) ? tl : ol;
        }();
        text += line + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QString TStationState::Text() const
{
    // Tested first because Never also sets Stale, and the stale wording would otherwise hide that
    // the station was never read.
    if (Never)
        return Failing ? QStringLiteral("не прочитана, сбой") : QStringLiteral("не прочитана");
    if (Stale && Failing)
        return QStringLiteral("устарела, сбой");
    if (Stale)
        return QStringLiteral("устарела");
    if (Failing)
        return QStringLiteral("сбой");
    return QStringLiteral("в порядке");
}

TStationState StationState(const TFleetSeen *seen, const QDateTime &since)
{
    TStationState state;
    // No line in the record leaves the defaults: never read and stale, but not failing.
    if (!seen)
        return state;
    state.Never = !seen->Read.isValid();
    // A read at exactly `since` is still fresh. With since at 2026-12-18T00:00:00Z, a last read on
    // 2026-12-11 and a failed last try, the state is stale and failing.
    state.Stale = state.Never || seen->Read < since;
    state.Failing = seen->Result == TSweepResult::Failed;
    return state;
}

} // namespace Library
