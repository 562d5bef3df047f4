/*
 * Turns field references into dotted text keys and back, and works out which values a field may
 * take. Both key directions walk the same page and field table, so a field added there gets its
 * key here with no further change. FieldRange is the one source of limits: NumberInRange tests
 * against it, FieldRangeText words it, and FieldToolTip joins that wording with the key. Nothing
 * here keeps state between calls.
 */
#include "FieldKeys.h"

#include <limits>

namespace {

// "31 знака", "39 знаков", "9 знаков", "1 знака": after "до".
QString charsAfterUpTo(int n)
{
    // Russian takes the singular after numbers ending in 1, except those ending in 11: 31 gives
    // "знака", 11 and 111 give "знаков".
    return QStringLiteral("%1 %2").arg(n).arg(n % 10 == 1 && n % 100 != 11 ? QStringLiteral("знака")
                                                                             : QStringLiteral("знаков"));
}

bool isPortList(const TPickList *list)
{
    // Compares addresses, not contents: PortList() returns the same static object on each call,
    // and a field's Choices points at it. A copy of the list would not be recognised.
    return list == &PortList();
}

} // namespace

QString FieldKey(const TFieldRef &ref)
{
    const TFieldInfo *f = FindField(ref.Page, ref.Field);
    if (!f)
        return {};
    QString key = PageSection(ref.Page) + QLatin1Char('.');
    // The row goes in as given; FieldOfKey refuses a row outside the page.
    if (PageRows(ref.Page) > 0)
        key += QString::number(ref.Row) + QLatin1Char('.');
    return key + QLatin1String(f->Key);
}

std::optional<TFieldRef> FieldOfKey(QStringView key)
{
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    // Refuses both a key without a dot (-1) and one with an empty section (0).
    if (dot <= 0)
        return std::nullopt;
    const QStringView section = key.left(dot);
    QStringView rest = key.mid(dot + 1);
    for (int pg = 0; pg < PageCount; ++pg) {
        const TPage page = TPage(pg);
        if (section.compare(PageSection(page), Qt::CaseInsensitive) != 0)
            continue;
        int row = -1;
        // "tanks.3.adapter.type" leaves "3.adapter.type" here, then row 3 and "adapter.type",
        // which is compared whole, so a field's key may itself hold dots.
        if (PageRows(page) > 0) {
            const qsizetype rowEnd = rest.indexOf(QLatin1Char('.'));
            if (rowEnd <= 0)
                return std::nullopt;
            bool ok = false;
            row = rest.left(rowEnd).toInt(&ok);
            // Digits only: "+3" or " 3" is no row of a key.
            for (const QChar c : rest.left(rowEnd))
                ok = ok && c.isDigit() && c.unicode() < 0x80;
            // A number too large for int has already cleared ok; leading zeros pass, so "03" is
            // row 3.
            if (!ok || row < 0 || row >= PageRows(page))
                return std::nullopt;
            rest = rest.mid(rowEnd + 1);
        }
        for (const TFieldInfo &f : PageFields(page))
            if (rest.compare(QLatin1String(f.Key), Qt::CaseInsensitive) == 0)
                return TFieldRef{page, row, QLatin1String(f.Field)};
        // Section names are unique, so no later page could match.
        return std::nullopt;
    }
    return std::nullopt;
}

QList<TFieldRef> AllFieldRefs()
{
    QList<TFieldRef> refs;
    for (int pg = 0; pg < PageCount; ++pg) {
        const TPage page = TPage(pg);
        const int rows = PageRows(page);
        // A page of single controls starts at -1 and runs once, giving Row -1; a grid runs from 0
        // to rows - 1.
        for (int r = rows > 0 ? 0 : -1; r < rows; ++r)
            for (const TFieldInfo &f : PageFields(page))
                refs << TFieldRef{page, r, QLatin1String(f.Field)};
    }
    return refs;
}

std::optional<TFieldRange> FieldRange(const TFieldInfo &field)
{
    TFieldRange range;
    switch (field.Kind) {
    case TFieldKind::Table:
        return std::nullopt;
    case TFieldKind::Text:
    case TFieldKind::Password:
        range.Capacity = field.Capacity;
        return range;
    case TFieldKind::Check:
        range.Max = 1;
        return range;
    case TFieldKind::FuelRef:
        range.Min = -1;
        range.Max = 9;
        return range;
    case TFieldKind::TankRef:
        range.Min = -1;
        range.Max = 15;
        return range;
    case TFieldKind::Choice:
        // Returns before Allowed is filled, so NumberInRange tests the span and not the listed
        // rates.
        if (field.Choices == &BaudRateList()) {
            // A rate is a number: stations run at rates the list lacks (4800), and 0 where the device is off.
            range.Max = std::numeric_limits<qint32>::max();
            return range;
        }
        range.Allowed = field.Choices->keys;
        // The port list itself has no code 0, so "none" is added to this copy.
        if (isPortList(field.Choices))
            range.Allowed.prepend(QStringLiteral("0"));
        break;
    case TFieldKind::Number:
        break;
    }
    // One signed byte gives -128..127, two unsigned bytes give 0..65535. The limits at 63 and 64
    // bits keep the shifts and results within qint64.
    const int bits = field.Width * 8;
    if (field.Signed) {
        range.Min = bits >= 64 ? std::numeric_limits<qint64>::min() : -(qint64(1) << (bits - 1));
        range.Max = bits >= 64 ? std::numeric_limits<qint64>::max() : (qint64(1) << (bits - 1)) - 1;
    } else {
        range.Min = 0;
        range.Max = bits >= 63 ? std::numeric_limits<qint64>::max() : (qint64(1) << bits) - 1;
    }
    return range;
}

bool NumberInRange(const TFieldInfo &field, qint64 value)
{
    const auto range = FieldRange(field);
    // A capacity above 0 marks a text or a password, whose Min and Max mean nothing.
    if (!range || range->Capacity > 0)
        return false;
    if (!range->Allowed.isEmpty())
        return range->Allowed.contains(QString::number(value));
    return value >= range->Min && value <= range->Max;
}

QString FieldRangeText(const TFieldInfo &field)
{
    const auto range = FieldRange(field);
    if (!range)
        return QStringLiteral("градуировочная таблица");
    if (range->Capacity > 0)
        return QStringLiteral("текст до %1").arg(charsAfterUpTo(range->Capacity));
    if (!range->Allowed.isEmpty()) {
        QStringList codes;
        // Keys and items pair up by position, so items must be at least as long as keys.
        for (int i = 0; i < field.Choices->keys.size(); ++i)
            codes << QStringLiteral("%1 — %2").arg(field.Choices->keys.at(i), field.Choices->items.at(i) == QLatin1String("-")
                                                                                   ? QStringLiteral("нет")
                                                                                   : field.Choices->items.at(i));
        if (isPortList(field.Choices))
            codes.prepend(QStringLiteral("0 — нет"));
        return codes.join(QStringLiteral(", "));
    }
    const QString span = QStringLiteral("%1–%2").arg(range->Min).arg(range->Max);
    if (field.Choices == &BaudRateList())
        return span + QStringLiteral(" (в окне: %1)").arg(field.Choices->keys.join(QStringLiteral(", ")));
    if (field.Kind == TFieldKind::FuelRef || field.Kind == TFieldKind::TankRef)
        return span + QStringLiteral(" (-1 — нет)");
    return span;
}

QString FieldToolTip(TPage page, const TFieldInfo &field, int row)
{
    QStringList lines;
    if (!field.Meaning.isEmpty())
        lines << field.Meaning;
    if (!field.Unit.isEmpty())
        lines << QStringLiteral("Единица: %1").arg(field.Unit);
    lines << QStringLiteral("Допустимо: %1").arg(FieldRangeText(field));
    QString key = PageSection(page) + QLatin1Char('.');
    // Without a row the key describes the whole column, hence the letter N.
    if (PageRows(page) > 0)
        key += (row >= 0 ? QString::number(row) : QStringLiteral("N")) + QLatin1Char('.');
    lines << QStringLiteral("Ключ: %1").arg(key + QLatin1String(field.Key));
    return lines.join(QLatin1Char('\n'));
}
