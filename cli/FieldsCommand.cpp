// fields: every field's key with its caption and the values it may take.
#include "Common.h"

#include "config/FieldKeys.h"

namespace cli {

namespace {

QString help()
{
    return QStringLiteral(
        "Использование: tarn-conf-cli fields [НАЧАЛО...]\n"
        "\n"
        "Печатает ключи полей конфигурации, по одному в строке: ключ, подпись поля, как\n"
        "её показывают страницы окна, допустимые значения и единица значения (мм, мин,\n"
        "бит/с), если она известна. С НАЧАЛОМ (например tanks.3 или www) — только ключи,\n"
        "которые так начинаются.\n"
        "\n"
        "Ключ составлен из имён элементов и атрибутов файла .cfg: раздел, у таблиц\n"
        "страниц — номер записи (атрибут index файла, с 0: fuels.2 — третий вид топлива,\n"
        "строка «3» страницы), затем атрибут; поля уровнемера и контроллера ТРК —\n"
        "adapter.type, adapter.port, adapter.adr, adapter.h0. Отрезка чека и копия\n"
        "документа принтера, которых в .cfg нет, названы как в контроллере:\n"
        "printer.cut_type, printer.copy_doc. Градуировочная таблица — tanks.N.tbl.\n"
        "\n"
        "Ключи понимают шаблоны (fleet check), а diff --keys и show --keys печатают их.\n");
}

} // namespace

// Works in two passes: the first collects the wanted rows and the widest cell of each column, the
// second prints them padded to those widths. With no operands every key is listed.
int RunFields(const QStringList &args)
{
    CommandLine a(QStringLiteral("fields"), help());
    if (const auto done = a.parse(args, 0, 1000))
        return *done;
    const QStringList prefixes = a.operands();
    struct Row {
        QString key, caption, range, unit;
    };
    QList<Row> rows;
    // Widths of key, caption and range; the unit is last in its line and needs none.
    int widths[3] = {0, 0, 0};
    for (const TFieldRef &ref : AllFieldRefs()) {
        const QString key = FieldKey(ref);
        // A key is wanted when it starts with any one of the prefixes, in either case. The match
        // is on plain text, not on whole key parts: "tanks.1" takes the keys of tanks.1 and also
        // those of tanks.10.
        bool wanted = prefixes.isEmpty();
        for (const QString &p : prefixes)
            wanted = wanted || key.startsWith(p, Qt::CaseInsensitive);
        if (!wanted)
            continue;
        // The result is dereferenced at once, so each reference from AllFieldRefs() must name a
        // field that FindField() knows.
        const TFieldInfo &field = *FindField(ref.Page, ref.Field);
        rows << Row{key, DescribeRef(ref), FieldRangeText(field), field.Unit};
        // Measured after the filter, so a long key that is not printed does not widen the column.
        widths[0] = qMax(widths[0], int(key.size()));
        widths[1] = qMax(widths[1], int(rows.last().caption.size()));
        widths[2] = qMax(widths[2], int(rows.last().range.size()));
    }
    // Prefixes that match nothing are treated as wrong arguments (status 2), so a mistyped prefix
    // is not mistaken for an empty answer.
    if (rows.isEmpty())
        a.usage(QStringLiteral("нет ключей, которые начинаются с %1").arg(prefixes.join(QStringLiteral(", "))));
    QString out;
    for (const Row &r : rows) {
        // A negative width pads on the right. The range is padded just when a unit follows it, so
        // lines without a unit do not end in spaces.
        if (r.unit.isEmpty())
            out += QStringLiteral("%1  %2  %3\n").arg(r.key, -widths[0]).arg(r.caption, -widths[1]).arg(r.range);
        else
            out += QStringLiteral("%1  %2  %3  %4\n").arg(r.key, -widths[0]).arg(r.caption, -widths[1])
                       .arg(r.range, -widths[2]).arg(r.unit);
    }
    return printOut(out.toUtf8()) ? ExitOk : ExitFailed;
}

} // namespace cli
