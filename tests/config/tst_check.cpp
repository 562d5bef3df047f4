// The whole-configuration rules: one small fault per case on a station that
// otherwise holds together, each giving exactly its finding.
#include "common/CleanStation.h"
#include "config/CfgFile.h"
#include "config/ConfigCheck.h"

#include <QSet>
#include <QTest>

#include <functional>

namespace {

using TFault = std::function<void(TTerminalConfig &, TTankTables &)>;

// A finding as a case expects it, filled by position in braces, so the order of the members
// matters. The texts point to string literals, which live as long as the program. id and field are
// plain ASCII and read as Latin-1; text holds Cyrillic and is read as UTF-8.
struct Expected {
    const char *id;
    TSeverity severity;
    TPage page;
    // Counted from 0, while the texts count from 1: row 1 goes with "Вид топлива 2". It is -1 on
    // pages without rows, such as the modem's.
    int row;
    const char *field;
    const char *text;
};

// Serves as the failure message, and fileWithoutSections also compares two lists through it.
// Severity is not among the parts printed, so such a comparison does not cover it.
QString describe(const TFindings &findings)
{
    QStringList lines;
    // Field and Text go in through one arg call, which replaces both marks in a single pass, so a
    // percent mark inside Field is not taken for the place of Text.
    for (const TFinding &f : findings)
        lines << QStringLiteral("%1 [%2 %3 %4] %5")
                     .arg(f.Id)
                     .arg(int(f.Where.Page))
                     .arg(f.Where.Row)
                     .arg(f.Where.Field, f.Text);
    return lines.join(QLatin1Char('\n'));
}

// The fault is applied to a fresh clean station; an empty expected list means that the edit must
// give no finding at all.
struct Case {
    const char *name;
    TFault fault;
    QList<Expected> expected;
};

// One small fault each; Expected in the order the rules list their findings.
const QList<Case> &cases()
{
    // Built once, on the first call, and handed out by reference, so the data function and
    // everyRuleHasItsCase walk the same list.
    static const QList<Case> list = [] {
        QList<Case> l;
        const auto add = [&](const char *name, TFault fault, QList<Expected> expected) {
            l.append({name, std::move(fault), std::move(expected)});
        };
        const auto W = TSeverity::Warning;
        const auto N = TSeverity::Notice;

        // Blanks instead of an empty string: a name of spaces alone must count as no name.
        add("fuel without name",
            TFault([](TTerminalConfig &c, TTankTables &) { StrToField(QStringLiteral("  "), c.fuels[1].name, 9); }),
            {{"fuel-name", W, TPage::Fuels, 1, "name", "Вид топлива 2 в работе без наименования"}});
        add("fuel code 0", TFault([](TTerminalConfig &c, TTankTables &) { c.fuels[2].code = 0; }),
            {{"fuel-code", N, TPage::Fuels, 2, "code", "Вид топлива 3 в работе с кодом 0"}});
        // Fuel 1 already has code 92. The finding lands on the later of the two rows and its text
        // names the earlier one.
        add("two fuels, one code", TFault([](TTerminalConfig &c, TTankTables &) { c.fuels[2].code = 92; }),
            {{"fuel-code-twice", W, TPage::Fuels, 2, "code", "Вид топлива 3 с тем же кодом 92, что вид топлива 1"}});
        // An index of -1 means that no fuel was chosen and has its own rule; an index that points
        // at an unusable fuel falls under tank-fuel-off, as in the next cases.
        add("tank without fuel", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[1].fuel_idx = -1; }),
            {{"tank-fuel", W, TPage::Tanks, 1, "fuel_idx", "Резервуар 2 в работе без вида топлива"}});
        add("tank on a fuel not in use", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[1].fuel_idx = 3; }),
            {{"tank-fuel-off", W, TPage::Tanks, 1, "fuel_idx", "Резервуар 2: вид топлива 4 не в работе"}});
        // The tank is untouched here and its fuel goes off, yet the finding still belongs to the
        // tank that refers to it, not to the fuels page.
        add("tank on a fuel switched off", TFault([](TTerminalConfig &c, TTankTables &) { c.fuels[2].active = 0; }),
            {{"tank-fuel-off", W, TPage::Tanks, 2, "fuel_idx", "Резервуар 3: вид топлива 3 не в работе"}});
        // The fuel slots run from 0 to 9, so 10 is the first index past the array. The rule has to
        // check the range before it looks at the slot, and reports the index like that of a fuel
        // not in use.
        add("tank on a fuel slot that does not exist",
            TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[0].fuel_idx = 10; }),
            {{"tank-fuel-off", W, TPage::Tanks, 0, "fuel_idx", "Резервуар 1: вид топлива 11 не в работе"}});
        add("tank without gauge", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[2].adapter_type = 0; }),
            {{"tank-gauge", N, TPage::Tanks, 2, "adapter_type", "Резервуар 3 в работе без уровнемера"}});
        // Equal limits are refused too: Hmin has to be strictly below Hmax.
        add("hmin equal to hmax", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[0].hmin = 2500; }),
            {{"tank-hmin", W, TPage::Tanks, 0, "hmin", "Резервуар 1: Hmin 2500 не меньше Hmax 2500"}});
        // Entries lie 10 mm apart and the last one, 399, stands for 3990 mm. An Hmax of 4000 would
        // be entry 400, so the check for a rising table must stop at the last entry; the single
        // finding expected here is the one about Hmax.
        add("hmax above the table", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[2].hmax = 4000; }),
            {{"tank-hmax", W, TPage::Tanks, 2, "hmax",
                "Резервуар 3: Hmax 4000 выше 3990, где кончается градуировочная таблица"}});
        // A table of zeros does not rise either, but table-zero is expected alone: it takes the
        // place of table-rise.
        add("table all zeros", TFault([](TTerminalConfig &, TTankTables &t) {
            std::fill(std::begin(t[1].Volumes), std::end(t[1].Volumes), 0);
        }),
            {{"table-zero", W, TPage::Tanks, 1, "tbl", "Градуировочная таблица резервуара 2 вся из нулей"}});
        // Entry 120 is the level of 1200 mm and takes the volume of entry 119, 1190 mm. Two equal
        // volumes already break the rule, since each level must hold more than the one below it.
        add("table flat at one level",
            TFault([](TTerminalConfig &, TTankTables &t) { t[0].Volumes[120] = t[0].Volumes[119]; }),
            {{"table-rise", W, TPage::Tanks, 0, "tbl",
                "Градуировочная таблица резервуара 1 не возрастает до Hmax 2500 мм: на уровне 1200 мм объём "
                "8300 не больше объёма на уровне 1190 мм (8300)"}});
        // Zeros from entry 250 on, while Hmax is 3000 mm. Only the first level that fails is
        // reported, 2500 mm with 0 after 25460, and not the equal zeros above it.
        add("table that stops short of hmax", TFault([](TTerminalConfig &, TTankTables &t) {
            std::fill(std::begin(t[2].Volumes) + 250, std::end(t[2].Volumes), 0);
        }),
            {{"table-rise", W, TPage::Tanks, 2, "tbl",
                "Градуировочная таблица резервуара 3 не возрастает до Hmax 3000 мм: на уровне 2500 мм объём "
                "0 не больше объёма на уровне 2490 мм (25460)"}});
        // Nozzle fields hold a tank index from 0, so 5 reads as tank 6 in the text, and the field
        // name P2 gives the nozzle's number.
        add("nozzle on a tank not in use", TFault([](TTerminalConfig &c, TTankTables &) { c.pumps[0].P2 = 5; }),
            {{"nozzle-tank", W, TPage::Pumps, 0, "P2", "ТРК 1, пистолет 2: резервуар 6 не в работе"}});
        // The finding goes to the nozzle that still points at the tank. The tank itself is out of
        // use and is no longer checked.
        add("tank switched off under a nozzle",
            TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[2].active = 0; }),
            {{"nozzle-tank", W, TPage::Pumps, 1, "P1", "ТРК 2, пистолет 1: резервуар 3 не в работе"}});
        add("two gauges, one address", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[1].adapter_adr = 1; }),
            {{"same-address", W, TPage::Tanks, 1, "adapter_adr",
                "Уровнемер резервуара 2 на том же порту RS485-1 и адресе 1, что уровнемер резервуара 1"}});
        // Both the port and the address have to move to make the clash: port 2 is RS485-1, where
        // the gauge of tank 3 answers at 3. Sharing the line is no finding by itself, or a second
        // one would be expected here.
        add("gauge and dispenser controller, one address", TFault([](TTerminalConfig &c, TTankTables &) {
            c.pumps[1].adapter_comport_no = 2;
            c.pumps[1].adapter_adr = 3;
        }),
            {{"same-address", W, TPage::Pumps, 1, "adapter_adr",
                "Контроллер ТРК 2 на том же порту RS485-1 и адресе 3, что уровнемер резервуара 3"}});
        add("address 0", TFault([](TTerminalConfig &c, TTankTables &) { c.pumps[1].adapter_adr = 0; }),
            {{"address-zero", N, TPage::Pumps, 1, "adapter_adr",
                "Контроллер ТРК 2 с адресом 0: у многих устройств это общий (широковещательный) или не "
                "заданный адрес"}});
        // The gauge of tank 3 is on RS485-1 as well, but the modem gets one finding, which names
        // the first gauge on the port.
        add("modem on the gauges' line", TFault([](TTerminalConfig &c, TTankTables &) { c.modem.port = 2; }),
            {{"shared-port", W, TPage::Modem, -1, "port",
                "Модем на порту RS485-1, который занимает и уровнемер резервуара 1"}});
        // Neither the printer nor the host link may share its line, so each gets a finding that
        // names the other. The printer's comes first.
        add("host link on the printer's line", TFault([](TTerminalConfig &c, TTankTables &) { c.host.active = 1; }),
            {{"shared-port", W, TPage::Printer, -1, "port",
                 "Принтер на порту RS232, который занимает и связь с хостом"},
                {"shared-port", W, TPage::Host, -1, "port",
                    "Связь с хостом на порту RS232, который занимает и принтер"}});
        // A 0 in the first byte is enough to make the text empty; the old characters behind it may
        // stay.
        add("modem without APN", TFault([](TTerminalConfig &c, TTankTables &) { c.modem.apn[0] = 0; }),
            {{"modem-apn", W, TPage::Modem, -1, "apn", "Модем включён без APN"}});
        add("web exchange without server", TFault([](TTerminalConfig &c, TTankTables &) { c.www.server[0] = 0; }),
            {{"www-server", W, TPage::Www, -1, "server", "Обмен с сервером включён без имени сервера"}});
        add("web exchange on port 0", TFault([](TTerminalConfig &c, TTankTables &) { c.www.port = 0; }),
            {{"www-port", W, TPage::Www, -1, "port", "Обмен с сервером включён с портом 0"}});
        // With everything off there is nothing left for the rules on fuels, tanks and nozzles to
        // check, so station-empty stands alone. It is placed on the first fuel's check box.
        add("nothing in use", TFault([](TTerminalConfig &c, TTankTables &) {
            for (auto &f : c.fuels)
                f.active = 0;
            for (auto &t : c.tanks)
                t.active = 0;
            for (auto &p : c.pumps)
                p.active = 0;
        }),
            {{"station-empty", W, TPage::Fuels, 0, "active",
                "Ни один вид топлива, резервуар и ТРК не в работе: записанная в контроллер, такая конфигурация "
                "остановит станцию"}});
        // The other side of station-empty: a single part in use is enough to keep it quiet.
        add("one dispenser alone in use", TFault([](TTerminalConfig &c, TTankTables &) {
            for (auto &f : c.fuels)
                f.active = 0;
            for (auto &t : c.tanks)
                t.active = 0;
            // Without this the dispenser left on would still point at tanks just switched off, and
            // nozzle-tank would fire.
            for (auto &p : c.pumps)
                p.P1 = p.P2 = p.P3 = p.P4 = p.P5 = -1;
            // Starts at 1 so that the first of the eight dispensers stays in use.
            for (int i = 1; i < 8; ++i)
                c.pumps[i].active = 0;
        }),
            {});

        // Each numeric rule at its boundary: the last value it accepts gives
        // nothing, the first it refuses its finding.
        add("hmax at the table's top", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[2].hmax = 3990; }), {});
        // The limit is compared in millimetres, not in table entries: 3991 / 10 is still entry
        // 399, yet it must be refused.
        add("hmax one past the table's top", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[2].hmax = 3991; }),
            {{"tank-hmax", W, TPage::Tanks, 2, "hmax",
                "Резервуар 3: Hmax 3991 выше 3990, где кончается градуировочная таблица"}});
        add("hmin one below hmax", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[0].hmin = 2499; }), {});
        add("hmin above hmax", TFault([](TTerminalConfig &c, TTankTables &) { c.tanks[0].hmin = 2501; }),
            {{"tank-hmin", W, TPage::Tanks, 0, "hmin", "Резервуар 1: Hmin 2501 не меньше Hmax 2500"}});
        add("fuel code 1", TFault([](TTerminalConfig &c, TTankTables &) { c.fuels[2].code = 1; }), {});
        add("web exchange on port 1", TFault([](TTerminalConfig &c, TTankTables &) { c.www.port = 1; }), {});
        // The highest value of one byte is an ordinary address to the rules; 0 alone has a
        // finding.
        add("address 255", TFault([](TTerminalConfig &c, TTankTables &) { c.pumps[1].adapter_adr = 255; }), {});
        // Slot 9 becomes a copy of fuel 1, which makes it a fuel in use. It needs a code of its
        // own, since a second 92 would bring fuel-code-twice.
        add("tank on the last fuel slot", TFault([](TTerminalConfig &c, TTankTables &) {
            c.fuels[9] = c.fuels[0];
            c.fuels[9].code = 98;
            c.tanks[0].fuel_idx = 9;
        }),
            {});
        // The copied tank brings its gauge along on the same port, so the address must change too,
        // or same-address would fire against tank 1.
        add("nozzle on the last tank slot", TFault([](TTerminalConfig &c, TTankTables &) {
            c.tanks[15] = c.tanks[0];
            c.tanks[15].adapter_adr = 4;
            c.pumps[0].P3 = 15;
        }),
            {});
        // Index 16 is the first past the sixteen tank slots; it must be reported without reading
        // beyond the array.
        add("nozzle on a tank slot that does not exist",
            TFault([](TTerminalConfig &c, TTankTables &) { c.pumps[0].P3 = 16; }),
            {{"nozzle-tank", W, TPage::Pumps, 0, "P3", "ТРК 1, пистолет 3: резервуар 17 не в работе"}});
        // Entry 250 is exactly Hmax, 2500 mm, which shows that the check includes the level of
        // Hmax itself.
        add("table flat at hmax", TFault([](TTerminalConfig &, TTankTables &t) { t[0].Volumes[250] = t[0].Volumes[249]; }),
            {{"table-rise", W, TPage::Tanks, 0, "tbl",
                "Градуировочная таблица резервуара 1 не возрастает до Hmax 2500 мм: на уровне 2500 мм объём "
                "25460 не больше объёма на уровне 2490 мм (25460)"}});
        // Entry 251 is 2510 mm, above the Hmax of 2500, and what the table holds there is not
        // judged.
        add("table flat just above hmax",
            TFault([](TTerminalConfig &, TTankTables &t) { t[0].Volumes[251] = t[0].Volumes[250]; }), {});
        // Hmax is raised to 3990 so that the check reaches entry 399. It compares 3990 mm with
        // 3980 mm, the last pair the table has.
        add("table flat at the table's top", TFault([](TTerminalConfig &c, TTankTables &t) {
            c.tanks[2].hmax = 3990;
            t[2].Volumes[399] = t[2].Volumes[398];
        }),
            {{"table-rise", W, TPage::Tanks, 2, "tbl",
                "Градуировочная таблица резервуара 3 не возрастает до Hmax 3990 мм: на уровне 3990 мм объём "
                "55521 не больше объёма на уровне 3980 мм (55521)"}});
        return l;
    }();
    return list;
}

} // namespace

// Lets QVariant carry these types, which the test table's columns need. It has to stand outside
// the unnamed namespace and ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(TFault)
Q_DECLARE_METATYPE(QList<Expected>)

class TstCheck : public QObject {
    Q_OBJECT
private slots:
    // All the fault cases lean on this one: as the clean station gives nothing, whatever a case
    // finds comes from its fault.
    void cleanStationHasNoFinding()
    {
        const TFindings findings = CheckConfig(CleanStation(), CleanTables());
        QVERIFY2(findings.isEmpty(), qPrintable(describe(findings)));
    }

    // Qt Test pairs this with the slot of the same name without _data and runs that slot once for
    // each row added here.
    void oneFaultOneFinding_data()
    {
        QTest::addColumn<TFault>("fault");
        QTest::addColumn<QList<Expected>>("expected");
        for (const Case &c : cases())
            QTest::newRow(c.name) << c.fault << c.expected;
    }

    void oneFaultOneFinding()
    {
        QFETCH(TFault, fault);
        QFETCH(QList<Expected>, expected);
        // Fresh copies for each row, so one fault cannot leak into the next case.
        TTerminalConfig config = CleanStation();
        TTankTables tables = CleanTables();
        fault(config, tables);
        const TFindings findings = CheckConfig(config, tables);
        // Must come before the loop: a failed check leaves the function, so findings is never
        // indexed past its end. The message shows the whole list found.
        QVERIFY2(findings.size() == expected.size(), qPrintable(describe(findings)));
        // Compared by position, so the order of the findings is part of what the case demands.
        for (int i = 0; i < expected.size(); ++i) {
            const TFinding &f = findings[i];
            const Expected &e = expected[i];
            QCOMPARE(f.Id, QString::fromLatin1(e.id));
            QCOMPARE(f.Severity, e.severity);
            QCOMPARE(f.Where.Page, e.page);
            QCOMPARE(f.Where.Row, e.row);
            QCOMPARE(f.Where.Field, QString::fromLatin1(e.field));
            QCOMPARE(f.Text, QString::fromUtf8(e.text));
        }
    }

    // A rule added to the table without a case above fails here.
    void everyRuleHasItsCase()
    {
        QSet<QString> covered;
        for (const Case &c : cases()) {
            for (const Expected &e : c.expected)
                covered.insert(QString::fromLatin1(e.id));
        }
        // The rule's own Id is the failure message and so names the rule that lacks a case. The
        // file-sections finding has no case in the list, so this holds only while it stays out of
        // CheckRules().
        for (const TCheckRule &rule : CheckRules())
            QVERIFY2(covered.contains(QString::fromLatin1(rule.Id)), rule.Id);
    }

    // A .cfg that leaves out sections a write clears is a warning of its
    // own, listed first, named by the sections the reader saw: a file of
    // only <azsinfo> would empty the station, and a file of older versions
    // counts its own names (gprs, http, admin) and leaves out only fuels.
    void fileWithoutSections_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("text"); // the file's finding; empty: none
        QTest::addColumn<int>("page");
        // The documents written by hand below use ASCII alone, so their bytes already agree with
        // the declared windows-1251.
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<configure>\r\n";
        const QByteArray tail = "</configure>\r\n";
        // Seven sections are missing and all are named in one finding; its page is that of the
        // first one, fuels.
        QTest::newRow("only azsinfo")
            << head + "<azsinfo organization=\"O\" name=\"N\" address=\"A\"/>\r\n" + tail
            << "В файле нет разделов fuels, tanks, pumps, modem, www, host, users: записанная в контроллер, такая "
               "конфигурация заменит их данные значениями по умолчанию (Виды топлива, Резервуары, ТРК, Модем, WWW, "
               "Хост, Пользователи)"
            << int(TPage::Fuels);
        // Renaming the opening tag hides the section from the reader and leaves the rest of a full
        // file as it was. With one section missing the text uses the singular.
        QTest::newRow("without host")
            << WriteCfg(CleanStation(), CleanTables()).replace(QByteArray("<host "), QByteArray("<hostx "))
            << "В файле нет раздела host: записанная в контроллер, такая конфигурация заменит его данные значениями "
               "по умолчанию (Хост)"
            << int(TPage::Host);
        // Empty elements count as present. azsinfo is missing here too but is not named, as it is
        // not among the sections a write clears.
        QTest::newRow("older names")
            << head + "<tanks/><pumps/><gprs apn=\"a\"/><http name=\"s\"/><host/><admin psw=\"1\"/>" + tail
            << "В файле нет раздела fuels: записанная в контроллер, такая конфигурация заменит его данные значениями "
               "по умолчанию (Виды топлива)"
            << int(TPage::Fuels);
        QTest::newRow("as the tool writes it") << WriteCfg(CleanStation(), CleanTables()) << QString() << 0;
    }
    void fileWithoutSections()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, text);
        QFETCH(int, page);
        // Starts from the empty configuration, so a section the file lacks keeps its defaults
        // instead of the clean station's data.
        TTerminalConfig config = EmptyConfig();
        TTankTables tables = CleanTables();
        TCfgSections present;
        ReadCfg(document, config, tables, QStringLiteral("x"), &present);
        const TFindings findings = CheckConfig(config, tables, present);
        // The same data checked without the list of sections. What the two results differ by is
        // then the file's own finding, whatever else the rules say about so bare a configuration.
        const TFindings others = CheckConfig(config, tables);
        if (text.isEmpty()) {
            QCOMPARE(describe(findings), describe(others));
            return;
        }
        // Guards the calls to first() below, which need a list that is not empty.
        QCOMPARE(findings.size(), others.size() + 1);
        QCOMPARE(findings.first().Id, QStringLiteral("file-sections"));
        QCOMPARE(findings.first().Severity, TSeverity::Warning);
        QCOMPARE(findings.first().Text, text);
        QCOMPARE(int(findings.first().Where.Page), page);
        QCOMPARE(describe(findings.mid(1)), describe(others));
    }

    // What is not in use is not checked, and a table nobody read is not judged.
    void partsNotInUseAndTablesNotReadAreLeftAlone()
    {
        TTerminalConfig config = CleanStation();
        TTankTables tables = CleanTables();
        // A missing APN and a port of 0 are findings in the cases above; with active at 0 they
        // must give none.
        config.modem.active = 0;
        config.modem.apn[0] = 0;
        config.www.active = 0;
        config.www.port = 0;
        config.pumps[0].active = 0;
        config.pumps[0].P1 = 9;
        // Tank 1 stays in use, but its table is now a blank one that was never read, so its zeros
        // must not bring table-zero.
        tables[0] = TTankTable {};
        const TFindings findings = CheckConfig(config, tables);
        QVERIFY2(findings.isEmpty(), qPrintable(describe(findings)));
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstCheck)
#include "tst_check.moc"
