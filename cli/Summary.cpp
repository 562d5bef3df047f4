/*
 * Turns a loaded controller configuration into two Russian texts: a sectioned summary to read, and
 * a flat list of key and value lines to copy into a template. Small helpers first turn byte
 * fields, codes and indexes into words. The summary walks the fixed-size arrays and skips inactive
 * records; the keyed text follows the list of field references and skips records by the same
 * active field. Both return strings and print nothing, and they use the calibration tables just to
 * say whether one is loaded.
 */
#include "Summary.h"

#include "config/FieldKeys.h"
#include "config/FieldNames.h"
#include "config/Template.h"

#include <QStringList>

namespace {

template <typename T>
QString N(T value)
{
    return QString::number(value);
}

// Inside this template N is the array's size, deduced from the argument, and not the number
// formatter above. One less than the size is passed on: 9 for a 10-byte password field.
template <size_t N>
QString text(const uint8_t (&field)[N])
{
    return FieldToStr(field, int(N) - 1);
}

QString onOff(uint8_t active)
{
    return active ? QStringLiteral("включён") : QStringLiteral("выключен");
}

// Looks just at whether the decoded text is empty, so the password itself does not leave this
// function. The parameter type ties it to 10-byte fields: another size does not compile.
QString password(const uint8_t (&field)[10])
{
    return text(field).isEmpty() ? QStringLiteral("не задан") : QStringLiteral("задан");
}

// A text from the file, quoted; control characters (below 32, 127 and the
// C1 range that byte 0x98 decodes to) as \xHH, so that a name cannot drive
// the terminal it is printed on.
QString quoted(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        const ushort u = c.unicode();
        // A line feed (10) becomes \x0A and an escape (27) \x1B; the padding keeps the code two
        // digits wide.
        if (u < 32 || (u >= 127 && u < 160))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// index comes from the file and counts from 0, the printed number from 1: index 2 prints as 3.
// Both bounds are tested before fuels[index] is touched, so -1 and 10 give a text instead of a
// read outside the ten records.
QString fuelName(const TTerminalConfig &config, int index)
{
    if (index < 0)
        return QStringLiteral("топливо не задано");
    if (index >= 10)
        return QStringLiteral("топливо %1 (нет такого)").arg(index + 1);
    return QStringLiteral("топливо %1 %2").arg(N(index + 1), quoted(text(config.fuels[index].name)));
}

// Parity and stop bits by the names the window shows; other codes as numbers.
QString parityName(int parity)
{
    return PickCaption(ParityList(), parity).value_or(QStringLiteral("код %1").arg(parity));
}

QString stopBitsName(int stopbits)
{
    return PickCaption(StopBitsList(), stopbits).value_or(QStringLiteral("код %1").arg(stopbits));
}

// The time-out goes to the controller as it is; its unit is the controller's.
QString serial(int port, int adr, int32_t baudrate, int parity, int stopbits, int timeout)
{
    return QStringLiteral("порт %1, адрес %2, %3 бод, чётность %4, стоп-бит %5, таймаут %6")
        .arg(PortName(port), N(adr), N(baudrate), parityName(parity), stopBitsName(stopbits), N(timeout));
}

} // namespace

QString PortName(int port)
{
    if (port == 0)
        return QStringLiteral("-");
    return PickCaption(PortList(), port).value_or(QStringLiteral("№%1 (нет такого)").arg(port));
}

QString GaugeName(int type)
{
    return PickCaption(GaugeTypeList(), type).value_or(QStringLiteral("тип %1 (неизвестный)").arg(type));
}

QString Summary(const TTerminalConfig &config, const TTankTables &tables)
{
    QStringList out;
    out << QStringLiteral("АЗС")
        << QStringLiteral("  Организация: %1").arg(quoted(text(config.azsinfo.organization)))
        << QStringLiteral("  Название: %1").arg(quoted(text(config.azsinfo.name)))
        << QStringLiteral("  Адрес: %1").arg(quoted(text(config.azsinfo.address)));

    out << QStringLiteral("Топливо");
    // Shared by the three lists below and reset before the second and third, so that a section
    // without active records prints "нет" under its heading.
    bool any = false;
    for (int i = 0; i < 10; ++i) {
        const TFuelRec &f = config.fuels[i];
        if (!f.active)
            continue;
        any = true;
        out << QStringLiteral("  %1. %2, код %3").arg(N(i + 1), quoted(text(f.name)), N(f.code));
    }
    if (!any)
        out << QStringLiteral("  нет");

    out << QStringLiteral("Резервуары");
    any = false;
    for (int i = 0; i < 16; ++i) {
        const TTankRec &t = config.tanks[i];
        if (!t.active)
            continue;
        any = true;
        // All nine values go in one arg() call, which substitutes in a single pass: a fuel named
        // "A%5" keeps its %5. With chained calls a later value would land in it.
        out << QStringLiteral("  %1. %2; уровнемер %3, порт %4, адрес %5; h0 %6, hmin %7, hmax %8; %9")
                   .arg(N(i + 1), fuelName(config, t.fuel_idx), GaugeName(t.adapter_type),
                        PortName(t.adapter_comport_no), N(t.adapter_adr), N(t.adapter_h0), N(t.hmin), N(t.hmax),
                        tables[size_t(i)].Loaded ? QStringLiteral("градуировочная таблица есть")
                                                 : QStringLiteral("градуировочной таблицы нет"));
    }
    if (!any)
        out << QStringLiteral("  нет");

    out << QStringLiteral("ТРК");
    any = false;
    for (int i = 0; i < 8; ++i) {
        const TPumpRec &p = config.pumps[i];
        if (!p.active)
            continue;
        any = true;
        const int8_t nozzles[5] = {p.P1, p.P2, p.P3, p.P4, p.P5};
        QStringList links;
        for (int n = 0; n < 5; ++n) {
            // A negative value means that the nozzle has no tank. Both numbers are printed from 1,
            // so a first entry of 2 gives "1 → резервуар 3".
            if (nozzles[n] >= 0)
                links << QStringLiteral("%1 → резервуар %2").arg(N(n + 1), N(nozzles[n] + 1));
        }
        out << QStringLiteral("  %1. тип %2, порт %3, адрес %4; пистолеты: %5")
                   .arg(N(i + 1), N(p.adapter_type), PortName(p.adapter_comport_no), N(p.adapter_adr),
                        links.isEmpty() ? QStringLiteral("нет") : links.join(QStringLiteral(", ")));
    }
    if (!any)
        out << QStringLiteral("  нет");

    // Unlike the records above, the devices are listed even when switched off, with their state in
    // words.
    const TModemRec &m = config.modem;
    const TPrinterRec &pr = config.printer;
    const TWwwRec &w = config.www;
    const THostRec &h = config.host;
    out << QStringLiteral("Устройства")
        << QStringLiteral("  Модем: %1, порт %2, APN %3, USSD %4, телефон администратора %5")
               .arg(onOff(m.active), PortName(m.port), quoted(text(m.apn)), quoted(text(m.cusd)),
                    quoted(text(m.admin_tel)))
        << QStringLiteral("  Принтер: %1, %2")
               .arg(onOff(pr.active), serial(pr.port, pr.adr, pr.baudrate, pr.parity, pr.stopbits, pr.timeout))
        << QStringLiteral("  Сервер: %1, %2, порт %3, синхронизация %4")
               .arg(onOff(w.active), quoted(text(w.server)), N(w.port), N(w.sync_time))
        << QStringLiteral("  Хост: %1, %2")
               .arg(onOff(h.active), serial(h.port, h.adr, h.baudrate, h.parity, h.stopbits, h.timeout));

    out << QStringLiteral("Пароли")
        << QStringLiteral("  Администратор: %1").arg(password(config.users.admin_psw))
        << QStringLiteral("  Оператор: %1").arg(password(config.users.oper_psw));
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString KeyedSummary(const TTerminalConfig &config, const TTankTables &tables)
{
    // The lines are collected before any is joined, because the caption column starts after the
    // widest left part, known when the loop ends.
    struct Line {
        QString left, caption; // "key = value" (or a comment), and the caption
    };
    QList<Line> lines;
    int width = 0;
    for (const TFieldRef &ref : AllFieldRefs()) {
        if (ref.Page == TPage::Printer && (ref.Field == QLatin1String("cut_type") || ref.Field == QLatin1String("copy_doc")))
            continue;
        // A negative Row marks a page of single controls, which is listed whatever its state. For
        // a grid row the active field of that same row decides, and a row whose active field
        // cannot be read counts as unused.
        if (ref.Row >= 0 && FieldNumber(config, TFieldRef{ref.Page, ref.Row, QStringLiteral("active")}).value_or(0) == 0)
            continue;
        // AllFieldRefs must list just fields that FindField knows, since f is dereferenced below.
        const TFieldInfo *f = FindField(ref.Page, ref.Field);
        const QString key = FieldKey(ref);
        QString left;
        if (f->Kind == TFieldKind::Table)
            left = QStringLiteral("# %1: %2").arg(key, tables[size_t(ref.Row)].Loaded
                                                        ? QStringLiteral("градуировочная таблица есть")
                                                        : QStringLiteral("градуировочной таблицы нет"));
        else if (f->Kind == TFieldKind::Password)
            left = QStringLiteral("# %1: пароль %2").arg(key, FieldValueText(config, ref));
        else
            left = QStringLiteral("%1 = %2").arg(key, TemplateValueText(config, ref).value_or(QString()));
        lines << Line{left, DescribeRef(ref)};
        width = qMax(width, int(left.size()));
    }
    QString out;
    // A negative field width pads on the right: at width 12 a left part of 7 characters gets 5
    // spaces, which lines up the captions.
    for (const Line &l : lines)
        out += QStringLiteral("%1  # %2\n").arg(l.left, -width).arg(l.caption);
    return out;
}
