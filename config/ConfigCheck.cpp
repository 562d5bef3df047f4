/*
 * Checks a whole station configuration against a table of rules and collects a finding for each
 * place that breaks one. CheckConfig first looks for sections the source file left out, then walks
 * Rules in order; each check reads the configuration and calls back with a field reference and
 * text values, which become the rule's message. The checks share no state and do not change the
 * configuration, so their order affects only the order of the findings. Slots are counted from 0
 * in the data and from 1 in the messages.
 */
#include "ConfigCheck.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int Fuels = 10, Tanks = 16, Pumps = 8, Nozzles = 5;
constexpr int TableTop = 10 * (TTankTable::Entries - 1); // 3990, the last level a table holds

// A port that the list has no caption for is shown by its bare number, so a message can still name
// a value outside the list.
QString portName(int port)
{
    return PickCaption(PortList(), port).value_or(QString::number(port));
}

// Trimming makes a field that holds only blanks count as empty in the rules that test for a
// missing name.
QString name(const uint8_t *field, int capacity)
{
    return FieldToStr(field, capacity).trimmed();
}

// Gives the five separate nozzle fields an index, so callers can loop over them. n must be 0..4;
// it is not checked here.
int nozzle(const TPumpRec &p, int n)
{
    const int8_t values[Nozzles] = {p.P1, p.P2, p.P3, p.P4, p.P5};
    return values[n];
}

// A device on one of the controller's lines, as the port rules see it.
struct Device {
    QString Name;      // "уровнемер резервуара 3"
    int Port;
    int Address;       // -1: a link that needs its line to itself
    // Where a finding sends the user: the address rules point at AddressRef, the shared-port rule
    // at PortRef. Links leave AddressRef empty because they are never passed to the address rules.
    TFieldRef PortRef, AddressRef;
};

// Level gauges of tanks in use and dispenser controllers of dispensers in use,
// each with a type and a port chosen; the slot order of their pages.
QList<Device> addressedDevices(const TTerminalConfig &c)
{
    // The order matters beyond display: sameAddress blames the later of two devices and names the
    // earlier, so a gauge is always named as the one already there when a dispenser controller
    // collides with it.
    QList<Device> list;
    for (int i = 0; i < Tanks; ++i) {
        const TTankRec t = c.tanks[i];
        if (t.active && t.adapter_type != 0 && t.adapter_comport_no != 0)
            list.append({QStringLiteral("уровнемер резервуара %1").arg(i + 1), t.adapter_comport_no,
                         t.adapter_adr, {TPage::Tanks, i, QStringLiteral("adapter_comport_no")},
                         {TPage::Tanks, i, QStringLiteral("adapter_adr")}});
    }
    for (int i = 0; i < Pumps; ++i) {
        const TPumpRec p = c.pumps[i];
        if (p.active && p.adapter_type != 0 && p.adapter_comport_no != 0)
            list.append({QStringLiteral("контроллер ТРК %1").arg(i + 1), p.adapter_comport_no, p.adapter_adr,
                         {TPage::Pumps, i, QStringLiteral("adapter_comport_no")},
                         {TPage::Pumps, i, QStringLiteral("adapter_adr")}});
    }
    return list;
}

// The modem, printer and host link in use with a port chosen.
QList<Device> links(const TTerminalConfig &c)
{
    // Kept apart from addressedDevices so that the -1 address never takes part in the address
    // comparison; linkOnSharedPort joins the two lists itself.
    QList<Device> list;
    const TModemRec modem = c.modem;
    const TPrinterRec printer = c.printer;
    const THostRec host = c.host;
    if (modem.active && modem.port != 0)
        list.append({QStringLiteral("модем"), modem.port, -1, {TPage::Modem, -1, QStringLiteral("port")}, {}});
    if (printer.active && printer.port != 0)
        list.append({QStringLiteral("принтер"), printer.port, -1, {TPage::Printer, -1, QStringLiteral("port")}, {}});
    if (host.active && host.port != 0)
        list.append({QStringLiteral("связь с хостом"), host.port, -1, {TPage::Host, -1, QStringLiteral("port")}, {}});
    return list;
}

// Device names are stored in lower case to fit inside a sentence; this is for the places where one
// opens the message. The argument is a copy, so the device keeps its own name.
QString capitalized(QString s)
{
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// --- the rules' checks, each reporting every place it finds ---

void tankWithoutFuel(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Tanks; ++i) {
        const TTankRec t = c.tanks[i];
        if (t.active && t.fuel_idx == -1)
            report({TPage::Tanks, i, QStringLiteral("fuel_idx")}, {QString::number(i + 1)});
    }
}

void tankFuelNotInUse(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Tanks; ++i) {
        const TTankRec t = c.tanks[i];
        // A tank with no fuel at all (-1) is left to tankWithoutFuel, so one tank does not get
        // both findings.
        if (!t.active || t.fuel_idx == -1)
            continue;
        // The range tests must stay before the lookup, as they keep a bad index from reading
        // outside c.fuels. An index of 10 is reported as fuel 11, though only 10 slots exist.
        if (t.fuel_idx < 0 || t.fuel_idx >= Fuels || !c.fuels[t.fuel_idx].active)
            report({TPage::Tanks, i, QStringLiteral("fuel_idx")}, {QString::number(i + 1), QString::number(t.fuel_idx + 1)});
    }
}

void nozzleTankNotInUse(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Pumps; ++i) {
        const TPumpRec p = c.pumps[i];
        if (!p.active)
            continue;
        for (int n = 0; n < Nozzles; ++n) {
            const int tank = nozzle(p, n);
            // -1 means the nozzle has no tank and is fine. Any other value outside 0..15 is
            // reported without touching c.tanks: the || stops before the lookup, so 16 shows up as
            // tank 17.
            if (tank != -1 && (tank < 0 || tank >= Tanks || !c.tanks[tank].active))
                report({TPage::Pumps, i, QStringLiteral("P%1").arg(n + 1)},
                       {QString::number(i + 1), QString::number(n + 1), QString::number(tank + 1)});
        }
    }
}

void tankWithoutGauge(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Tanks; ++i) {
        const TTankRec t = c.tanks[i];
        if (t.active && t.adapter_type == 0)
            report({TPage::Tanks, i, QStringLiteral("adapter_type")}, {QString::number(i + 1)});
    }
}

void tankHMinNotBelowHMax(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Tanks; ++i) {
        const TTankRec t = c.tanks[i];
        // Equal limits are reported too, since they leave no range between them. This test is
        // independent of the table's top, so one tank can break both this rule and
        // tankHMaxAboveTable.
        if (t.active && t.hmin >= t.hmax)
            report({TPage::Tanks, i, QStringLiteral("hmin")},
                   {QString::number(i + 1), QString::number(t.hmin), QString::number(t.hmax)});
    }
}

void tankHMaxAboveTable(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Tanks; ++i) {
        const TTankRec t = c.tanks[i];
        // The top level itself is allowed: 3990 passes and 3991 is reported.
        if (t.active && t.hmax > TableTop)
            report({TPage::Tanks, i, QStringLiteral("hmax")}, {QString::number(i + 1), QString::number(t.hmax)});
    }
}

// Both devices at one address of one line: the controller's polls reach both.
void sameAddress(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    const QList<Device> devices = addressedDevices(c);
    for (int k = 0; k < devices.size(); ++k) {
        // Each device is compared only with those before it and stops at the first match. Three
        // devices at one address therefore give two findings, both naming the first device, rather
        // than one for every pair.
        for (int j = 0; j < k; ++j) {
            if (devices[j].Port == devices[k].Port && devices[j].Address == devices[k].Address) {
                report(devices[k].AddressRef, {capitalized(devices[k].Name), portName(devices[k].Port),
                                                QString::number(devices[k].Address), devices[j].Name});
                break;
            }
        }
    }
}

void addressZero(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (const Device &d : addressedDevices(c)) {
        if (d.Address == 0)
            report(d.AddressRef, {capitalized(d.Name)});
    }
}

// The modem, printer and host link each need their line to themselves.
void linkOnSharedPort(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    const QList<Device> own = links(c);
    // The links are included among the others so that two links on one port find each other. They
    // also come first, so a clash with another link is named ahead of one with a gauge or
    // dispenser.
    const QList<Device> others = own + addressedDevices(c);
    for (const Device &link : own) {
        const auto other = std::find_if(others.begin(), others.end(), [&](const Device &d) {
            // Comparing names is what keeps a link from matching itself, so every link must have
            // its own name. A modem and a printer on one port give two findings, each naming the
            // other.
            return d.Port == link.Port && d.Name != link.Name;
        });
        if (other != others.end())
            report(link.PortRef, {capitalized(link.Name), portName(link.Port), other->Name});
    }
}

bool tableAllZero(const TTankTable &table)
{
    return std::all_of(std::begin(table.Volumes), std::end(table.Volumes), [](int32_t v) { return v == 0; });
}

void tableAllZeros(const TTerminalConfig &c, const TTankTables &tables, const TReport &report)
{
    for (int i = 0; i < Tanks; ++i) {
        // The Loaded test comes before the contents: a table that was never read says nothing
        // about the station, even if its volumes are all zero.
        if (c.tanks[i].active && tables[size_t(i)].Loaded && tableAllZero(tables[size_t(i)]))
            report({TPage::Tanks, i, QStringLiteral("tbl")}, {QString::number(i + 1)});
    }
}

// A table must rise level by level up to hmax, as its editor requires; the
// first level that does not is named.
void tableNotRising(const TTerminalConfig &c, const TTankTables &tables, const TReport &report)
{
    for (int i = 0; i < Tanks; ++i) {
        const TTankTable &table = tables[size_t(i)];
        const TTankRec t = c.tanks[i];
        // An all-zero table would fail at its first step, but tableAllZeros already reports it, so
        // it is skipped here to avoid a second finding.
        if (!t.active || !table.Loaded || tableAllZero(table))
            continue;
        // Entry j holds the volume at level 10 * j. Integer division rounds down, so Hmax 2505
        // checks entries up to 250 (level 2500). The cap keeps an Hmax above the table from
        // reading past entry 399, and an Hmax below 10 leaves nothing to compare.
        const int last = std::min<int>(t.hmax, TableTop) / 10;
        for (int j = 1; j <= last; ++j) {
            // Equal neighbours count as a failure, not only falling ones: 500 at level 20 followed
            // by 500 at level 30 stops at j = 3 and reports level 30.
            if (table.Volumes[j] <= table.Volumes[j - 1]) {
                // The argument order must match the rule's text, which quotes %6 (the lower level)
                // before %5 (its volume).
                report({TPage::Tanks, i, QStringLiteral("tbl")},
                       {QString::number(i + 1), QString::number(t.hmax), QString::number(10 * j),
                        QString::number(table.Volumes[j]), QString::number(table.Volumes[j - 1]),
                        QString::number(10 * (j - 1))});
                break;
            }
        }
    }
}

void modemWithoutApn(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    // The capacity passed here, as in the other name rules, must match the declared size of the
    // field's text.
    if (c.modem.active && name(c.modem.apn, 31).isEmpty())
        report({TPage::Modem, -1, QStringLiteral("apn")}, {});
}

void wwwWithoutServer(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    if (c.www.active && name(c.www.server, 31).isEmpty())
        report({TPage::Www, -1, QStringLiteral("server")}, {});
}

void wwwPortZero(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    const TWwwRec www = c.www;
    if (www.active && www.port == 0)
        report({TPage::Www, -1, QStringLiteral("port")}, {});
}

void fuelWithoutName(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Fuels; ++i) {
        if (c.fuels[i].active && name(c.fuels[i].name, 9).isEmpty())
            report({TPage::Fuels, i, QStringLiteral("name")}, {QString::number(i + 1)});
    }
}

void fuelCodeZero(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int i = 0; i < Fuels; ++i) {
        const TFuelRec f = c.fuels[i];
        if (f.active && f.code == 0)
            report({TPage::Fuels, i, QStringLiteral("code")}, {QString::number(i + 1)});
    }
}

// Code 0 is left to the rule above: a station may use 0 for "no code" throughout.
void fuelCodeTwice(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    for (int k = 0; k < Fuels; ++k) {
        const TFuelRec f = c.fuels[k];
        if (!f.active || f.code == 0)
            continue;
        // Only the first earlier fuel with the same code is named, so a code used by fuels 1, 4
        // and 6 gives findings for 4 and 6, both pointing to fuel 1.
        for (int j = 0; j < k; ++j) {
            const TFuelRec e = c.fuels[j];
            if (e.active && e.code == f.code) {
                report({TPage::Fuels, k, QStringLiteral("code")},
                       {QString::number(k + 1), QString::number(f.code), QString::number(j + 1)});
                break;
            }
        }
    }
}

// Nothing in use: written to a controller, such a configuration stops every
// fuel, tank and dispenser of the station (blank pages after a failed read).
void stationEmpty(const TTerminalConfig &c, const TTankTables &, const TReport &report)
{
    // One active fuel, tank or dispenser is enough to end the check without a finding. The modem,
    // server and host settings do not count, so a configuration with only those active is still
    // reported.
    for (int i = 0; i < Fuels; ++i) {
        if (c.fuels[i].active)
            return;
    }
    for (int i = 0; i < Tanks; ++i) {
        if (c.tanks[i].active)
            return;
    }
    for (int i = 0; i < Pumps; ++i) {
        if (c.pumps[i].active)
            return;
    }
    report({TPage::Fuels, 0, QStringLiteral("active")}, {});
}

// The rules. A new rule is one entry here and one case in the core tests.
const QList<TCheckRule> Rules = {
    {"station-empty", TSeverity::Warning,
     "Ни один вид топлива, резервуар и ТРК не в работе: записанная в контроллер, такая конфигурация остановит "
     "станцию",
     stationEmpty},
    {"fuel-name", TSeverity::Warning, "Вид топлива %1 в работе без наименования", fuelWithoutName},
    {"fuel-code", TSeverity::Notice, "Вид топлива %1 в работе с кодом 0", fuelCodeZero},
    {"fuel-code-twice", TSeverity::Warning, "Вид топлива %1 с тем же кодом %2, что вид топлива %3", fuelCodeTwice},
    {"tank-fuel", TSeverity::Warning, "Резервуар %1 в работе без вида топлива", tankWithoutFuel},
    {"tank-fuel-off", TSeverity::Warning, "Резервуар %1: вид топлива %2 не в работе", tankFuelNotInUse},
    {"tank-gauge", TSeverity::Notice, "Резервуар %1 в работе без уровнемера", tankWithoutGauge},
    {"tank-hmin", TSeverity::Warning, "Резервуар %1: Hmin %2 не меньше Hmax %3", tankHMinNotBelowHMax},
    {"tank-hmax", TSeverity::Warning, "Резервуар %1: Hmax %2 выше 3990, где кончается градуировочная таблица",
     tankHMaxAboveTable},
    {"table-zero", TSeverity::Warning, "Градуировочная таблица резервуара %1 вся из нулей", tableAllZeros},
    {"table-rise", TSeverity::Warning,
     "Градуировочная таблица резервуара %1 не возрастает до Hmax %2 мм: на уровне %3 мм объём %4 не больше "
     "объёма на уровне %6 мм (%5)",
     tableNotRising},
    {"nozzle-tank", TSeverity::Warning, "ТРК %1, пистолет %2: резервуар %3 не в работе", nozzleTankNotInUse},
    {"same-address", TSeverity::Warning, "%1 на том же порту %2 и адресе %3, что %4", sameAddress},
    {"address-zero", TSeverity::Notice,
     "%1 с адресом 0: у многих устройств это общий (широковещательный) или не заданный адрес", addressZero},
    {"shared-port", TSeverity::Warning, "%1 на порту %2, который занимает и %3", linkOnSharedPort},
    {"modem-apn", TSeverity::Warning, "Модем включён без APN", modemWithoutApn},
    {"www-server", TSeverity::Warning, "Обмен с сервером включён без имени сервера", wwwWithoutServer},
    {"www-port", TSeverity::Warning, "Обмен с сервером включён с портом 0", wwwPortZero},
};

// %1, %2, ... replaced in one pass, so a value holding "%2" stays as it is.
QString fill(const QString &text, const QStringList &args)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit()) {
            const int n = text[i + 1].digitValue();
            // Only one digit is read, so a rule can use %1 to %9 and "%10" would be %1 followed by
            // "0". A number with no matching argument stays in the text as it is, which makes a
            // rule that reports too few values visible.
            if (n >= 1 && n <= args.size()) {
                out += args[n - 1];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

const QList<TCheckRule> &CheckRules()
{
    // Returns the list itself, not a copy. It is built during static initialisation, so another
    // file's static initialiser must not rely on it being ready.
    return Rules;
}

TFindings CheckConfig(const TTerminalConfig &config, const TTankTables &tables, const TCfgSections &fromFile)
{
    TFindings findings;
    // A file that leaves out sections a write clears: written, it wipes
    // them in the controller (a file holding only <azsinfo> empties a station).
    struct Cleared {
        const char *section;
        TFieldRef where;
    };
    // Each section goes with the field a finding should open. The order decides which page the
    // user is sent to, because the first missing section supplies the reference.
    const Cleared cleared[] = {
        {"fuels", {TPage::Fuels, 0, QStringLiteral("active")}}, {"tanks", {TPage::Tanks, 0, QStringLiteral("active")}},
        {"pumps", {TPage::Pumps, 0, QStringLiteral("active")}}, {"modem", {TPage::Modem, -1, QStringLiteral("active")}},
        {"www", {TPage::Www, -1, QStringLiteral("active")}},     {"host", {TPage::Host, -1, QStringLiteral("active")}},
        {"users", {TPage::Users, -1, QStringLiteral("admin_psw")}},
    };
    QStringList missing, pages;
    std::optional<TFieldRef> first;
    for (const Cleared &c : cleared) {
        if (fromFile.contains(QLatin1String(c.section)))
            continue;
        // Both lists grow together, so the section names and page captions in the message run in
        // the same order.
        missing << QLatin1String(c.section);
        pages << PageCaption(c.where.Page);
        if (!first)
            first = c.where;
    }
    // All missing sections share one finding instead of one each. With "www" and "host" missing,
    // the plural text lists "www, host" and the finding points at the Www page.
    if (first)
        findings.append({QStringLiteral("file-sections"), TSeverity::Warning, *first,
                         (missing.size() == 1
                              ? QStringLiteral("В файле нет раздела %1: записанная в контроллер, такая конфигурация "
                                               "заменит его данные значениями по умолчанию (%2)")
                              : QStringLiteral("В файле нет разделов %1: записанная в контроллер, такая конфигурация "
                                               "заменит их данные значениями по умолчанию (%2)"))
                             .arg(missing.join(QStringLiteral(", ")), pages.join(QStringLiteral(", ")))});
    for (const TCheckRule &rule : Rules) {
        const QString text = QString::fromUtf8(rule.Text);
        // The callback holds references to locals of this loop, so a check must call it before
        // returning and must not keep it. A check may call it any number of times; each call adds
        // one finding under the rule's id and severity.
        rule.Check(config, tables, [&](const TFieldRef &where, const QStringList &args) {
            findings.append({QString::fromLatin1(rule.Id), rule.Severity, where, fill(text, args)});
        });
    }
    return findings;
}

QString SeverityName(TSeverity severity)
{
    return severity == TSeverity::Warning ? QStringLiteral("предупреждение") : QStringLiteral("замечание");
}
