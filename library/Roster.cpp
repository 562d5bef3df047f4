// The fleet's roster: its text, read and written, and kept in the library.
#include "Roster.h"

#include "Git.h"
#include "Snapshot.h"
#include "config/Error.h"

#include <QHash>

#include <algorithm>

namespace Library {

namespace {

const QStringList Columns = {QStringLiteral("station"), QStringLiteral("name"), QStringLiteral("link"),
                             QStringLiteral("group")};
const QString OptionsColumn = QStringLiteral("options");

// The fields of one line; quoted fields may hold the separator and doubled
// quotes. unclosed: a quote was left open.
QStringList splitLine(const QString &line, QChar sep, bool &unclosed)
{
    QStringList out;
    QString field;
    bool quoted = false, wasQuoted = false;
    unclosed = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
            field.clear();
        } else if (c == sep) {
            out << (wasQuoted ? field : field.trimmed());
            field.clear();
            wasQuoted = false;
        } else if (!wasQuoted || !c.isSpace()) {
            field += c;
        }
    }
    unclosed = quoted;
    out << (wasQuoted ? field : field.trimmed());
    return out;
}

QString quoted(const QString &field)
{
    if (!field.contains(QLatin1Char(';')) && !field.contains(QLatin1Char('"')) && field == field.trimmed())
        return field;
    QString q = field;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString optionsText(const QMap<QString, QString> &options)
{
    QStringList parts;
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value();
    return parts.join(QLatin1Char('|'));
}

} // namespace

QStringList RosterOptionNames()
{
    return {QStringLiteral("ca"), QStringLiteral("connect-timeout"), QStringLiteral("timeout")};
}

QString JoinGroups(const QStringList &groups) { return groups.join(QLatin1Char('|')); }

QStringList SplitGroups(const QString &text)
{
    QStringList out;
    for (const QString &g : text.split(QLatin1Char('|'))) {
        const QString t = g.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

TRoster ParseRoster(const QByteArray &text, const QString &fileName, const TLinkCheck &checkLink)
{
    const auto refuse = [&](int line, const QString &field, const QString &what) -> void {
        const QString where = field.isEmpty() ? QStringLiteral("%1, строка %2").arg(fileName).arg(line)
                                              : QStringLiteral("%1, строка %2, поле %3").arg(fileName).arg(line).arg(field);
        throw TError(QStringLiteral("%1: %2").arg(where, what), {}, TErrorKind::Input);
    };
    QByteArray bytes = text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString all = QString::fromUtf8(bytes);
    if (all.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        throw TError(QStringLiteral("%1: текст не в кодировке UTF-8").arg(fileName), {}, TErrorKind::Input);
    const QStringList lines = all.split(QLatin1Char('\n'));
    TRoster roster;
    QHash<QString, int> seen; // key -> its line
    QChar sep;
    bool hasOptions = false;
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const int number = n + 1;
        if (sep.isNull()) {
            sep = line.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
            bool unclosed = false;
            QStringList header = splitLine(line, sep, unclosed);
            for (QString &h : header)
                h = h.toLower();
            hasOptions = header.size() == Columns.size() + 1 && header.last() == OptionsColumn;
            if (header.mid(0, Columns.size()) != Columns || (header.size() != Columns.size() && !hasOptions))
                refuse(number, {}, QStringLiteral("заголовок должен быть station;name;link;group (и, если нужно, "
                                                  ";options), а он «%1»")
                                       .arg(line.trimmed()));
            continue;
        }
        bool unclosed = false;
        const QStringList f = splitLine(line, sep, unclosed);
        if (unclosed)
            refuse(number, {}, QStringLiteral("кавычка не закрыта"));
        const int want = int(Columns.size()) + (hasOptions ? 1 : 0);
        if (f.size() != want)
            refuse(number, {}, QStringLiteral("полей %1, а нужно %2 (разделитель «%3»)").arg(f.size()).arg(want).arg(sep));
        TRosterStation s;
        s.Key = f[0];
        if (s.Key.isEmpty())
            refuse(number, Columns[0], QStringLiteral("нет ключа станции"));
        if (CleanKey(s.Key) != s.Key)
            refuse(number, Columns[0],
                   QStringLiteral("ключ «%1» недопустим: только буквы, цифры, «-» и «_»").arg(s.Key));
        if (seen.contains(s.Key))
            refuse(number, Columns[0],
                   QStringLiteral("станция %1 уже есть в строке %2").arg(s.Key).arg(seen.value(s.Key)));
        seen.insert(s.Key, number);
        s.Name = f[1];
        s.Link = f[2];
        if (s.Link.isEmpty())
            refuse(number, Columns[2], QStringLiteral("нет адреса связи станции %1").arg(s.Key));
        if (checkLink) {
            try {
                checkLink(s.Link);
            } catch (const TError &e) {
                refuse(number, Columns[2], e.Message());
            }
        }
        s.Groups = SplitGroups(f[3]);
        if (hasOptions) {
            for (const QString &part : f[4].split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                const QString name = part.section(QLatin1Char('='), 0, 0).trimmed();
                const QString value = part.section(QLatin1Char('='), 1).trimmed();
                if (!RosterOptionNames().contains(name) || !part.contains(QLatin1Char('=')))
                    refuse(number, OptionsColumn,
                           QStringLiteral("неизвестный параметр «%1» (есть: %2)")
                               .arg(part.trimmed(), RosterOptionNames().join(QStringLiteral(", "))));
                if (name != QLatin1String("ca")) {
                    bool ok = false;
                    const int ms = value.toInt(&ok);
                    if (!ok || ms <= 0)
                        refuse(number, OptionsColumn,
                               QStringLiteral("%1: нужно целое число миллисекунд больше нуля, а не «%2»").arg(name, value));
                } else if (value.isEmpty()) {
                    refuse(number, OptionsColumn, QStringLiteral("ca: нет имени файла"));
                }
                s.Options.insert(name, value);
            }
        }
        roster << s;
    }
    if (sep.isNull())
        throw TError(QStringLiteral("%1: файл пуст, нет даже заголовка station;name;link;group").arg(fileName), {},
                     TErrorKind::Input);
    return roster;
}

QByteArray RosterText(TRoster roster)
{
    std::sort(roster.begin(), roster.end(), [](const TRosterStation &a, const TRosterStation &b) { return a.Key < b.Key; });
    QString out = Columns.join(QLatin1Char(';')) + QLatin1Char(';') + OptionsColumn + QLatin1Char('\n');
    for (const TRosterStation &s : roster)
        out += QStringList{quoted(s.Key), quoted(s.Name), quoted(s.Link), quoted(JoinGroups(s.Groups)),
                           quoted(optionsText(s.Options))}
                   .join(QLatin1Char(';'))
            + QLatin1Char('\n');
    return out.toUtf8();
}

QString StationName(const TLibrary &library, const QString &key)
{
    try {
        const TRoster roster = LoadRoster(library);
        if (const TRosterStation *s = FindStation(roster, key); s && !s->Name.trimmed().isEmpty())
            return s->Name.trimmed();
    } catch (const TError &) {
        // a roster that does not parse: the files' name below
    }
    // The image holds the names the .cfg beside it holds (both are written
    // from one configuration), and it is read in a moment.
    const QByteArray image = library.File(stationPath(key) + QStringLiteral("/config"));
    TSnapshot files;
    files.Image = image;
    if (image.isEmpty())
        files.Cfg = library.File(stationPath(key) + QStringLiteral("/station.cfg"));
    TTerminalConfig config;
    TTankTables tables;
    try {
        FromSnapshot(files, config, tables);
    } catch (const TError &) {
        return {};
    }
    const QString name = FieldToStr(config.azsinfo.name, 20).trimmed();
    return name.isEmpty() ? FieldToStr(config.azsinfo.organization, 40).trimmed() : name;
}

QString StationLabel(const QString &name, const QString &key)
{
    return name.isEmpty() || name == key ? key : QStringLiteral("%1 (%2)").arg(name, key);
}

TRoster LoadRoster(const TLibrary &library)
{
    const QByteArray text = library.File(RosterPath);
    if (text.isEmpty())
        return {};
    return ParseRoster(text, QStringLiteral("%1/%2").arg(library.Path(), RosterPath));
}

QString SaveRoster(TLibrary &library, const TRoster &roster, const QString &summary, const QString &body)
{
    return library.CommitFile(RosterPath, RosterText(roster), summary, body);
}

const TRosterStation *FindStation(const TRoster &roster, const QString &key)
{
    for (const TRosterStation &s : roster)
        if (s.Key == key)
            return &s;
    return nullptr;
}

QString StationKeyOfLink(const TRoster &roster, const QString &link)
{
    QString key;
    const QString wanted = link.trimmed();
    if (wanted.isEmpty())
        return {};
    for (const TRosterStation &s : roster) {
        if (s.Link != wanted)
            continue;
        if (!key.isEmpty())
            return {}; // several stations share the link: the configuration names it
        key = s.Key;
    }
    return key;
}

QByteArray MergeRosters(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs,
                        QStringList &bothChanged)
{
    const auto parse = [](const QByteArray &text, const char *side) {
        return text.isEmpty() ? TRoster() : ParseRoster(text, QStringLiteral("%1 (%2)").arg(RosterPath, QLatin1String(side)));
    };
    const TRoster b = parse(base, "общая основа"), o = parse(ours, "здешний"), t = parse(theirs, "из общего хранилища");
    QStringList keys;
    for (const TRoster *r : {&b, &o, &t})
        for (const TRosterStation &s : *r)
            if (!keys.contains(s.Key))
                keys << s.Key;
    const auto same = [](const TRosterStation *x, const TRosterStation *y) {
        return (!x && !y) || (x && y && *x == *y);
    };
    TRoster merged;
    for (const QString &key : keys) {
        const TRosterStation *sb = FindStation(b, key), *so = FindStation(o, key), *st = FindStation(t, key);
        const TRosterStation *take = st;
        if (same(so, st) || same(st, sb))
            take = so;
        else if (!same(so, sb))
            bothChanged << QStringLiteral("%1: изменена в обеих копиях парка станций; оставлена из общего хранилища")
                               .arg(key);
        if (take)
            merged << *take;
    }
    return RosterText(merged);
}

QString EventStationKey(const TLibrary &library, const TTerminalConfig &config, const QString &link,
                        const QString &station)
{
    if (!station.isEmpty())
        return station;
    const QString key = link.isEmpty() ? QString() : StationKeyOfLink(LoadRoster(library), link);
    return key.isEmpty() ? StationKey(config) : key;
}

} // namespace Library
