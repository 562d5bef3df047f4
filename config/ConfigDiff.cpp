/*
 * Lists the differences between two configurations and formats each as a line for the user.
 * CompareConfigs walks the image page by page, row by row and field by field, then the calibration
 * tables, where neighbouring changed levels are merged into one entry. Raw bytes decide whether a
 * field differs; the displayed text is worked out afterwards and extended when both sides would
 * read the same. FormatDifference depends on the column wording set during the comparison to tell
 * text from hexadecimal.
 */
#include "ConfigDiff.h"

#include "FieldKeys.h"

#include <algorithm>
#include <cstring>

namespace {

// Both ends are included, so from 10 to 15 is six volumes and already takes the short form; five
// or fewer are listed in full.
QString volumesText(const int32_t *volumes, int from, int to)
{
    const int n = to - from + 1;
    QStringList parts;
    if (n <= 5) {
        for (int j = from; j <= to; ++j)
            parts << QString::number(volumes[j]);
        return parts.join(QStringLiteral(", "));
    }
    // "301 значение", "302 значения", "7 значений".
    const int last = n % 10, lastTwo = n % 100;
    // The last digit picks the Russian plural, except that 11 to 14 always take the third form: 21
    // gives "значение" and 22 "значения", but 11 and 12 give "значений".
    const QString values = last == 1 && lastTwo != 11                                  ? QStringLiteral("значение")
                           : last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? QStringLiteral("значения")
                                                                                       : QStringLiteral("значений");
    return QStringLiteral("%1, %2, …, %3 (%4 %5)")
        .arg(volumes[from]).arg(volumes[from + 1]).arg(volumes[to]).arg(n).arg(values);
}

void compareTable(QList<TDifference> &out, int tank, const TTankTable &before, const TTankTable &after)
{
    int j = 0;
    while (j < TTankTable::Entries) {
        if (before.Volumes[j] == after.Volumes[j]) {
            ++j;
            continue;
        }
        const int from = j;
        // Extends the run while the next entry differs too, testing the bound before reading it.
        // Changed entries 10 to 15 become one difference for levels 100–150; a single equal entry
        // between changes splits them into two.
        while (j + 1 < TTankTable::Entries && before.Volumes[j + 1] != after.Volumes[j + 1])
            ++j;
        const int to = j++;
        TDifference d;
        d.Ref = TFieldRef{TPage::Tanks, tank, QStringLiteral("tbl")};
        d.Page = PageCaption(TPage::Tanks);
        d.Row = RowCaption(TPage::Tanks, tank);
        d.Column = from == to ? QStringLiteral("Град. табл., уровень %1").arg(from * 10)
                              : QStringLiteral("Град. табл., уровни %1–%2").arg(from * 10).arg(to * 10);
        d.Old = volumesText(before.Volumes, from, to);
        d.New = volumesText(after.Volumes, from, to);
        out << d;
    }
}

} // namespace

QList<TDifference> CompareConfigs(const TTerminalConfig &before, const TTankTables &beforeTables,
                                  const TTerminalConfig &after, const TTankTables &afterTables)
{
    QList<TDifference> out;
    for (int pg = 0; pg < PageCount; ++pg) {
        const TPage page = TPage(pg);
        const int rows = PageRows(page);
        // A page without rows still needs one pass, with r = -1 as its row: the loop then runs
        // from -1 to below 0. A page of 16 rows runs from 0 to 15.
        for (int r = rows > 0 ? 0 : -1; r < std::max(rows, 0); ++r) {
            for (const TFieldInfo &f : PageFields(page)) {
                if (f.Kind == TFieldKind::Table)
                    continue;
                const TFieldRef ref{page, r, QLatin1String(f.Field)};
                const uint8_t *a = FieldData(before, page, r, f);
                const uint8_t *b = FieldData(after, page, r, f);
                // Comparing bytes rather than shown values catches changes the page would hide;
                // the branches below then make such a change visible.
                if (std::memcmp(a, b, size_t(f.Width)) == 0)
                    continue;
                TDifference d;
                d.Ref = ref;
                d.Page = PageCaption(page);
                d.Row = RowCaption(page, r);
                d.Column = FieldCaption(page, ref.Field);
                d.Old = FieldValueText(before, ref);
                d.New = FieldValueText(after, ref);
                // Text fields store a length byte followed by the characters. This branch must
                // come first, since equal texts would otherwise fall into the later branches,
                // which say nothing about the hidden bytes.
                if (f.Capacity > 0 && FieldToStr(a, f.Capacity) == FieldToStr(b, f.Capacity)) {
                    // Only the bytes after the text differ: no page shows them.
                    const int len = std::min<int>(a[0], f.Capacity);
                    d.Column = QStringLiteral("%1 (байты после текста)").arg(QLatin1String(f.Field));
                    d.Old = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(a) + 1 + len,
                                                           f.Capacity - len).toHex(' ').toUpper());
                    d.New = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(b) + 1 + len,
                                                           f.Capacity - len).toHex(' ').toUpper());
                    // The length bytes may differ too (a length above N reads as N).
                    if (a[0] != b[0]) {
                        // When only the length bytes differ, the two hexadecimal strings are the
                        // same, and the lengths are all that sets old and new apart.
                        d.Old = QStringLiteral("длина %1: %2").arg(a[0]).arg(d.Old);
                        d.New = QStringLiteral("длина %1: %2").arg(b[0]).arg(d.New);
                    }
                } else if (f.Kind == TFieldKind::Password && d.Old == d.New) {
                    // Both sides read the same because a password's value is not shown, so only
                    // the new side is marked as changed.
                    d.New = QStringLiteral("задан (другой)");
                } else if (d.Old == d.New) {
                    // Two different codes can share a caption, so the numbers are added to tell
                    // them apart; a field that yields no number shows 0.
                    const auto codeA = FieldNumber(before, ref), codeB = FieldNumber(after, ref);
                    d.Old += QStringLiteral(" (%1)").arg(codeA.value_or(0));
                    d.New += QStringLiteral(" (%1)").arg(codeB.value_or(0));
                }
                out << d;
            }
        }
    }
    // Stops at the shorter of the two lists, so a table present on one side only is not compared.
    for (int i = 0; i < int(beforeTables.size()) && i < int(afterTables.size()); ++i) {
        const TTankTable &a = beforeTables[size_t(i)];
        const TTankTable &b = afterTables[size_t(i)];
        if (a.Loaded && b.Loaded)
            compareTable(out, i, a, b);
    }
    return out;
}

QString FormatDifference(const TDifference &d, bool withKey)
{
    const TFieldInfo *f = FindField(d.Ref.Page, d.Ref.Field);
    // Trailing bytes are shown as hexadecimal and must not be quoted as text. The suffix has to
    // stay identical to the one CompareConfigs puts in Column.
    const bool quoted = f && f->Kind == TFieldKind::Text && !d.Column.endsWith(QStringLiteral("(байты после текста)"));
    const auto value = [quoted, f](const QString &v) {
        // Quoted texts get no unit, other known fields get theirs, and a field that FindField does
        // not know is printed unchanged.
        return quoted ? QStringLiteral("«%1»").arg(v) : f ? WithUnit(*f, v) : v;
    };
    QStringList where{d.Page};
    if (!d.Row.isEmpty())
        where << d.Row;
    where << d.Column;
    if (withKey)
        where.last() += QStringLiteral(" [%1]").arg(FieldKey(d.Ref));
    // Passing all three values in one arg() call replaces the markers in a single pass, so a value
    // that contains "%3" is printed as it is.
    return QStringLiteral("%1: %2 → %3").arg(where.join(QStringLiteral(", ")), value(d.Old), value(d.New));
}
