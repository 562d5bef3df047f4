/*
 * Lists what differs between two states of a station, first as configuration fields and, failing
 * that, as stored files. CompareSnapshots decodes both snapshots into configurations and tables
 * and hands them to CompareStations, which adds to CompareConfigs' list the tanks whose table is
 * loaded on one side only. File lines are made only when that list is empty and the snapshots
 * still differ, so one result never mixes the two kinds. Nothing is kept between calls.
 */
#include "Compare.h"

#include "Git.h"
#include "config/FieldNames.h"

#include <algorithm>

namespace Library {

namespace {

// A table held or not; held, with the rows the .cfg keeps (up to the tank's Hmax).
QString tableText(const TTankTable &t, int32_t hmax)
{
    if (!t.Loaded)
        return QStringLiteral("нет");
    // The row count follows from hmax, not from the table's contents; a negative count is shown as
    // 0.
    return QStringLiteral("есть, %1").arg(plural(std::max(0, TableRowCount(hmax)), "строка", "строки", "строк"));
}

QString sizeText(const QString &name, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("нет");
    // Counts LF bytes, so a last line without its LF is left out: "a\nb" gives 1.
    if (name == CfgName)
        return plural(int(bytes.count('\n')), "строка", "строки", "строк");
    return plural(int(bytes.size()), "байт", "байта", "байт");
}

// Ref and Row keep their defaults, since a file's line points at no field to go to.
TDifference fileDifference(const QString &name, const QString &what, const QString &old, const QString &now)
{
    TDifference d;
    d.Page = QStringLiteral("Файлы станции");
    d.Column = what.isEmpty() ? name : name + QStringLiteral(", ") + what;
    d.Old = old;
    d.New = now;
    return d;
}

} // namespace

QList<TDifference> CompareStations(const TTerminalConfig &before, const TTankTables &beforeTables,
                                   const TTerminalConfig &after, const TTankTables &afterTables)
{
    QList<TDifference> out = CompareConfigs(before, beforeTables, after, afterTables);
    for (size_t i = 0; i < beforeTables.size() && i < afterTables.size(); ++i) {
        const TTankTable &a = beforeTables[i], &b = afterTables[i];
        // Loaded on both sides or on neither: no line is added here, even if the contents differ.
        if (a.Loaded == b.Loaded)
            continue;
        TDifference d;
        d.Ref = TFieldRef{TPage::Tanks, int(i), QStringLiteral("tbl")};
        d.Page = PageCaption(TPage::Tanks);
        d.Row = RowCaption(TPage::Tanks, int(i));
        d.Column = QStringLiteral("Град. табл.");
        // Each side is measured by its own hmax, which may differ between the two configurations.
        d.Old = tableText(a, before.tanks[i].hmax);
        d.New = tableText(b, after.tanks[i].hmax);
        out << d;
    }
    return out;
}

QList<TDifference> CompareSnapshots(const TSnapshot &before, const TSnapshot &after)
{
    TTerminalConfig a, b;
    TTankTables ta, tb;
    FromSnapshot(before, a, ta);
    FromSnapshot(after, b, tb);
    QList<TDifference> out = CompareStations(a, ta, b, tb);
    if (!out.isEmpty() || before == after)
        return out;
    // Nothing of the configuration differs, yet the files do.
    if (before.Cfg != after.Cfg)
        out << fileDifference(CfgName, {}, sizeText(CfgName, before.Cfg), sizeText(CfgName, after.Cfg));
    if (before.Image != after.Image) {
        // Ends as the zero-based offset of the first differing byte. If one image is the start of
        // the other, it is the shorter one's length: 100 bytes against the same 100 and 4 more
        // give 100.
        qsizetype first = 0;
        while (first < before.Image.size() && first < after.Image.size() && before.Image[first] == after.Image[first])
            ++first;
        out << fileDifference(ImageName, QStringLiteral("с байта %1").arg(first), sizeText(ImageName, before.Image),
                              sizeText(ImageName, after.Image));
    }
    if (before.Tables != after.Tables && (before.Tables.isEmpty() || after.Tables.isEmpty())) {
        // The file on one side only: which tanks' tables it holds.
        const auto held = [](const QByteArray &bytes) {
            if (bytes.isEmpty())
                return QStringLiteral("нет");
            QStringList tanks;
            // A shorter last piece still counts as a tank's table, as mid() returns what is left;
            // an all-zero piece is not listed.
            for (int i = 0; i * TTankTable::Bytes < bytes.size(); ++i) {
                const QByteArray t = bytes.mid(qsizetype(i) * TTankTable::Bytes, TTankTable::Bytes);
                if (t.count('\0') != t.size())
                    tanks << QString::number(i + 1);
            }
            return tanks.isEmpty() ? QStringLiteral("нули")
                                   : QStringLiteral("таблицы резервуаров %1").arg(tanks.join(QStringLiteral(", ")));
        };
        out << fileDifference(TablesName, {}, held(before.Tables), held(after.Tables));
    } else if (before.Tables != after.Tables) {
        bool said = false;
        for (int i = 0; i < 16; ++i) {
            const QByteArray x = before.Tables.mid(qsizetype(i) * TTankTable::Bytes, TTankTable::Bytes);
            const QByteArray y = after.Tables.mid(qsizetype(i) * TTankTable::Bytes, TTankTable::Bytes);
            if (x == y)
                continue;
            const auto state = [](const QByteArray &t) {
                return t.isEmpty() ? QStringLiteral("нет")
                                   : t.count('\0') == t.size() ? QStringLiteral("нули") : QStringLiteral("есть");
            };
            // When both sides have the same state but other bytes, the new side reads "другая";
            // otherwise the line would show two equal values.
            out << fileDifference(TablesName, QStringLiteral("таблица резервуара %1").arg(i + 1), state(x),
                                  x.isEmpty() || y.isEmpty() || state(x) != state(y) ? state(y)
                                                                                     : QStringLiteral("другая"));
            said = true;
        }
        // All sixteen pieces match, so the files differ only past the sixteenth table; the sizes
        // are given so that the result is not empty.
        if (!said)
            out << fileDifference(TablesName, {}, sizeText(TablesName, before.Tables), sizeText(TablesName, after.Tables));
    }
    return out;
}

} // namespace Library
