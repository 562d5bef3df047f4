// Differences between two configurations, named as the pages name them, and
// the map from image bytes to the pages' fields.
#include "common/DifferenceLines.h"
#include "common/StationParts.h"
#include "config/ConfigDiff.h"
#include "config/FieldNames.h"

#include <QTest>

namespace {

using Edit = void (*)(TTerminalConfig &, TTankTables &);

// A small station: two fuels, two tanks with gauges and tables, one dispenser.
void station(TTerminalConfig &c, TTankTables &t)
{
    using namespace StationParts;
    // Assigns the whole configuration, so it has to come before the lines that set single fields.
    c = Station(QStringLiteral("ООО Тарн"), QStringLiteral("АЗС-1"));
    StrToField(QStringLiteral("Киев"), c.azsinfo.address, 39);
    // The slots after the two given stay out of use, which the cases rely on: the "grid check" one
    // switches on the third fuel and expects "нет → да".
    SetFuels(c, {{1, 777, "ДТ"}, {1, 95, "А-95"}});
    // active, fuel, hmin, hmax, gauge type, port, address
    SetTanks(c, {{1, 0, 0, 3000, 1, 2, 0}, {1, 1, 0, 2000, 0, 0, 0}});
    // active, type, port, address, the nozzles' tanks
    SetPumps(c, {{1, 1, 0, 0, {0, -1, -1, -1, -1}}});
    c.modem.active = 1;
    c.modem.port = 2;
    StrToField(QStringLiteral("internet"), c.modem.apn, 31);
    c.printer.baudrate = 4800;
    c.www.port = 8080;
    StrToField(QStringLiteral("secret"), c.users.admin_psw, 9);
    // Clears all the tables first, so that the two filled below are the only ones loaded.
    ResetTankTables(t);
    for (int i = 0; i < 2; ++i) {
        // Without this mark the comparison passes the table over, and the table cases would find
        // nothing.
        t[size_t(i)].Loaded = true;
        // Entry j stands for the level j * 10 mm, so level 300 is entry 30 and holds 3000.
        for (int j = 0; j < TTankTable::Entries; ++j)
            t[size_t(i)].Volumes[j] = j * 100;
    }
}

} // namespace

// Needed for a test table column of this function pointer type.
Q_DECLARE_METATYPE(Edit)

class TstConfigDiff : public QObject {
    Q_OBJECT
private slots:
    // Each row gives an edit and the complete list of lines it must produce, so a stray extra
    // difference fails the case as well.
    void edits_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QStringList>("expected");

        // The lambda is turned into an Edit by hand because the type streamed into a row must be
        // the column's own type. Two equal stations must give no lines.
        QTest::newRow("nothing") << Edit([](TTerminalConfig &, TTankTables &) {}) << QStringList();
        QTest::newRow("text box") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QStringLiteral("АЗС-2"), c.azsinfo.name, 19);
        }) << QStringList{"Регистрационная информация, АЗС: «АЗС-1» → «АЗС-2»"};
        // Text stands in quotes, so an emptied field still shows as «» and not as a gap.
        QTest::newRow("text to empty") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QString(), c.modem.apn, 31);
        }) << QStringList{"Модем, APN: «internet» → «»"};
        QTest::newRow("number box") << Edit([](TTerminalConfig &c, TTankTables &) { c.www.port = 80; })
                                    << QStringList{"WWW, Порт: 8080 → 80"};
        // A value from a list is shown by its caption, not by its number: 2 is RS485-1 and 3 is
        // RS485-2.
        QTest::newRow("choice box") << Edit([](TTerminalConfig &c, TTankTables &) { c.modem.port = 3; })
                                    << QStringList{"Модем, Порт: RS485-1 → RS485-2"};
        QTest::newRow("choice without item") << Edit([](TTerminalConfig &c, TTankTables &) {
            c.printer.baudrate = 9600;
        }) << QStringList{"Принтер, Скорость: 4800 бит/с → 9600 бит/с"};
        // The on/off state of a page reads вкл and выкл, while a check box in a grid, as in "grid
        // check" below, reads да and нет.
        QTest::newRow("on/off") << Edit([](TTerminalConfig &c, TTankTables &) { c.modem.active = 0; })
                                << QStringList{"Модем, Состояние: вкл → выкл"};
        // Row index 1 is shown as 2, and the unit follows both values.
        QTest::newRow("grid number cell") << Edit([](TTerminalConfig &c, TTankTables &) { c.tanks[1].hmax = 2500; })
                                          << QStringList{"Резервуары, 2, Hmax: 2000 мм → 2500 мм"};
        // The limit is signed and must keep its minus sign.
        QTest::newRow("grid negative cell") << Edit([](TTerminalConfig &c, TTankTables &) { c.tanks[0].hmin = -5; })
                                            << QStringList{"Резервуары, 1, Hmin: 0 мм → -5 мм"};
        QTest::newRow("grid choice cell") << Edit([](TTerminalConfig &c, TTankTables &) {
            c.tanks[0].adapter_type = 6;
        }) << QStringList{"Резервуары, 1, Уровнемер Тип: Start Italiano → Сенсор (Modbus)"};
        // Port 0 has no caption in the list, so the bare number is shown rather than an empty
        // text.
        QTest::newRow("grid port cell") << Edit([](TTerminalConfig &c, TTankTables &) {
            c.tanks[0].adapter_comport_no = 0;
        }) << QStringList{"Резервуары, 1, Уровнемер Порт: RS485-1 → 0"};
        QTest::newRow("grid check") << Edit([](TTerminalConfig &c, TTankTables &) { c.fuels[2].active = 1; })
                                    << QStringList{"Виды топлива, 3, Используется: нет → да"};
        QTest::newRow("grid text cell") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QStringLiteral("ДТ-Е"), c.fuels[0].name, 9);
        }) << QStringList{"Виды топлива, 1, Наименование: «ДТ» → «ДТ-Е»"};
        // fuel_idx is shown as the name of the fuel it points at: 0 is ДТ and 1 is А-95.
        QTest::newRow("tank's fuel") << Edit([](TTerminalConfig &c, TTankTables &) { c.tanks[0].fuel_idx = 1; })
                                     << QStringList{"Резервуары, 1, Вид топлива: ДТ → А-95"};
        QTest::newRow("tank's fuel to none") << Edit([](TTerminalConfig &c, TTankTables &) { c.tanks[1].fuel_idx = -1; })
                                             << QStringList{"Резервуары, 2, Вид топлива: А-95 → -"};
        // A nozzle shows its tank counted from 1, with that tank's fuel in brackets. P2 = 1 is
        // tank 2, whose fuel_idx of 1 gives "2 [А-95]"; the old value -1 is "-".
        QTest::newRow("nozzle") << Edit([](TTerminalConfig &c, TTankTables &) { c.pumps[0].P2 = 1; })
                                << QStringList{"ТРК, 1, Пистолет->Резервуар 2: - → 2 [А-95]"};
        QTest::newRow("nozzle to none") << Edit([](TTerminalConfig &c, TTankTables &) { c.pumps[0].P1 = -1; })
                                        << QStringList{"ТРК, 1, Пистолет->Резервуар 1: 1 [ДТ] → -"};
        // Unlike the gauge's port above, type 0 of a controller does have a caption, the dash.
        QTest::newRow("dispenser controller") << Edit([](TTerminalConfig &c, TTankTables &) {
            c.pumps[0].adapter_type = 0;
        }) << QStringList{"ТРК, 1, Контроллер Тип: Slavutich → -"};
        // Passwords are never written out. As both sides would read "задан", the new one gets
        // "(другой)" to show that they differ.
        QTest::newRow("password changed") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QStringLiteral("other"), c.users.admin_psw, 9);
        }) << QStringList{"Пользователи, Администратор: задан → задан (другой)"};
        QTest::newRow("password set") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QStringLiteral("1234"), c.users.oper_psw, 9);
        }) << QStringList{"Пользователи, Оператор: пусто → задан"};
        // By name alone the tank's line would read "ДТ → ДТ", so the index from 0 is added on both
        // sides, even though the names were still distinct in the old configuration. Tank 2 keeps
        // its index 1 and gets no line, although its fuel is now called something else.
        QTest::newRow("two fuels of one name") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QStringLiteral("ДТ"), c.fuels[1].name, 9);
            c.tanks[0].fuel_idx = 1;
        }) << QStringList{"Виды топлива, 2, Наименование: «А-95» → «ДТ»",
                          "Резервуары, 1, Вид топлива: ДТ (0) → ДТ (1)"};
        QTest::newRow("bytes after a text") << Edit([](TTerminalConfig &c, TTankTables &) {
            // Byte 0 comes before the text, "internet" takes 1 to 8, and byte 9 is the first one
            // after it. The field has 32 bytes, so 23 are listed. The visible text is equal on
            // both sides, and the difference must still not be lost.
            c.modem.apn[1 + 8] = 0x41; // after "internet"
        }) << QStringList{"Модем, apn (байты после текста): "
                          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 → "
                          "41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"};
        QTest::newRow("table entry") << Edit([](TTerminalConfig &, TTankTables &t) { t[1].Volumes[30] = 2999; })
                                     << QStringList{"Резервуары, 2, Град. табл., уровень 300: 3000 → 2999"};
        // Neighbouring changed entries share one line. Entries 10 to 12 form a run, entry 13 is
        // unchanged and ends it, and entry 14 gets a line of its own. A run of three is written
        // out in full.
        QTest::newRow("table runs") << Edit([](TTerminalConfig &, TTankTables &t) {
            t[0].Volumes[10] = 1001;
            t[0].Volumes[11] = 1101;
            t[0].Volumes[12] = 1201;
            t[0].Volumes[14] = 0;
        }) << QStringList{"Резервуары, 1, Град. табл., уровни 100–120: 1000, 1100, 1200 → 1001, 1101, 1201",
                          "Резервуары, 1, Град. табл., уровень 140: 1400 → 0"};
        // Entries 393 to 399 make seven values, too many to write out: the line keeps the first
        // two, the last and the count.
        QTest::newRow("long table run") << Edit([](TTerminalConfig &, TTankTables &t) {
            for (int j = 393; j < 400; ++j)
                t[1].Volumes[j] = 7;
        }) << QStringList{"Резервуары, 2, Град. табл., уровни 3930–3990: 39300, 39400, …, 39900 (7 значений) → "
                          "7, 7, …, 7 (7 значений)"};
        // The count agrees with its number: 301 значение, 22 значения.
        QTest::newRow("table run of 301") << Edit([](TTerminalConfig &, TTankTables &t) {
            // From 99 to 399 is 301 entries, and a count ending in 1 takes "значение".
            for (int j = 99; j < 400; ++j)
                t[1].Volumes[j] = 7;
        }) << QStringList{"Резервуары, 2, Град. табл., уровни 990–3990: 9900, 10000, …, 39900 (301 значение) → "
                          "7, 7, …, 7 (301 значение)"};
        QTest::newRow("table run of 22") << Edit([](TTerminalConfig &, TTankTables &t) {
            // From 378 to 399 is 22 entries, and a count ending in 2 takes "значения".
            for (int j = 378; j < 400; ++j)
                t[1].Volumes[j] = 7;
        }) << QStringList{"Резервуары, 2, Град. табл., уровни 3780–3990: 37800, 37900, …, 39900 (22 значения) → "
                          "7, 7, …, 7 (22 значения)"};
        // Entry 5 changes from 500 to 1, but a table loaded on one side alone is not compared, so
        // no line may appear.
        QTest::newRow("table not loaded on one side") << Edit([](TTerminalConfig &, TTankTables &t) {
            t[0].Loaded = false;
            t[0].Volumes[5] = 1;
        }) << QStringList();
        // The edits run from the last page to the first, so the order of the lines can only come
        // from the comparison. The table's line comes after all the pages, not next to the other
        // fields of the tanks.
        QTest::newRow("pages in tree order") << Edit([](TTerminalConfig &c, TTankTables &t) {
            t[0].Volumes[0] = 1;
            // Setting the first byte to 1 makes the password one character long, which is enough
            // for it to count as set.
            c.users.oper_psw[0] = 1;
            // The field holds a code and not the number of bits: 0 is shown as 1 and 1 as 2.
            c.host.stopbits = 1;
            c.www.sync_time = 15;
            c.printer.cut_type = 2;
            c.modem.port = 4;
            c.pumps[7].adapter_adr = 3;
            c.tanks[15].hmin = 10;
            c.fuels[9].code = 1;
            StrToField(QStringLiteral("Ул. Тихая, 1"), c.azsinfo.address, 39);
        }) << QStringList{"Регистрационная информация, Адрес: «Киев» → «Ул. Тихая, 1»",
                          "Виды топлива, 10, Код: 0 → 1",
                          "Резервуары, 16, Hmin: 0 мм → 10 мм",
                          "ТРК, 8, Контроллер Адрес: 0 → 3",
                          "Модем, Порт: RS485-1 → UART",
                          "Принтер, Обрезка: нет → полная",
                          "WWW, Период обмена: 0 мин → 15 мин",
                          "Хост, Стоп-бит: 1 → 2",
                          "Пользователи, Оператор: пусто → задан",
                          "Резервуары, 1, Град. табл., уровень 0: 0 → 1"};
    }

    void edits()
    {
        QFETCH(Edit, edit);
        QFETCH(QStringList, expected);
        TTerminalConfig before, after;
        TTankTables beforeTables, afterTables;
        // Both sides are built separately by the same function, so they are equal until the edit
        // touches the second one.
        station(before, beforeTables);
        station(after, afterTables);
        edit(after, afterTables);
        QCOMPARE(DifferenceLines(CompareConfigs(before, beforeTables, after, afterTables)), expected);
    }

    // Checks the parts of a difference one by one, where edits() sees them already joined into
    // lines.
    void referencesForTheWindow()
    {
        TTerminalConfig before, after;
        TTankTables beforeTables, afterTables;
        station(before, beforeTables);
        station(after, afterTables);
        after.pumps[0].P3 = 1;
        afterTables[1].Volumes[2] = 5;
        const QList<TDifference> diffs = CompareConfigs(before, beforeTables, after, afterTables);
        // Has to pass before the list is indexed below.
        QCOMPARE(diffs.size(), 2);
        // Ref counts rows from 0, while the Row text beside it counts from 1: the same dispenser
        // is 0 here and "1" there.
        QVERIFY(diffs[0].Ref == (TFieldRef{TPage::Pumps, 0, QStringLiteral("P3")}));
        QCOMPARE(diffs[0].Page, QStringLiteral("ТРК"));
        QCOMPARE(diffs[0].Row, QStringLiteral("1"));
        QCOMPARE(diffs[0].Column, QStringLiteral("Пистолет->Резервуар 3"));
        QCOMPARE(diffs[0].Old, QStringLiteral("-"));
        QCOMPARE(diffs[0].New, QStringLiteral("2 [А-95]"));
        // A changed entry refers to the table as a whole, tbl of tank 2. Which entry it was shows
        // in the Column text alone: entry 2 is level 20.
        QVERIFY(diffs[1].Ref == (TFieldRef{TPage::Tanks, 1, QStringLiteral("tbl")}));
        QCOMPARE(diffs[1].Column, QStringLiteral("Град. табл., уровень 20"));
    }

    // The offsets are written as start of the block, plus record size times index, plus place in
    // the record, so that a row can be checked by hand. A page without rows expects -1.
    void imageOffsets_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("described");
        QTest::addColumn<int>("row");
        QTest::newRow("organization") << 0 << "Регистрационная информация, Организация" << -1;
        // The last byte of a field must lead to the same field as its first, so the lookup goes by
        // the field's whole extent.
        QTest::newRow("station name's last byte") << 59 << "Регистрационная информация, АЗС" << -1;
        // Fuels start at 100 and take 17 bytes each: 100 + 17 + 2 = 119 lies in the second record.
        QTest::newRow("fuel 2's code") << 100 + 17 + 2 << "Виды топлива, 2, Код" << 1;
        // A spare byte inside a record belongs to no field, so the description ends with the row.
        QTest::newRow("fuel 10's spare") << 100 + 17 * 9 + 13 << "Виды топлива, 10" << 9;
        // Ten fuels of 17 bytes put the tanks at 270. Their records take 16 bytes, so 32 skips two
        // of them and 10 is the place inside the third.
        QTest::newRow("tank 3's hmax") << 270 + 32 + 10 << "Резервуары, 3, Hmax" << 2;
        QTest::newRow("tank 1's gauge H0") << 275 << "Резервуары, 1, Уровнемер H0" << 0;
        // Sixteen tanks of 16 bytes put the dispensers at 270 + 256 = 526, with 17 bytes for each.
        QTest::newRow("pump 8's P5") << 526 + 17 * 7 + 8 << "ТРК, 8, Пистолет->Резервуар 5" << 7;
        QTest::newRow("modem's admin_tel") << 706 << "Модем, Админ. тел" << -1;
        // Outside the fields of a page without rows the page's name is all that remains.
        QTest::newRow("spare after the modem") << 722 << "Модем" << -1;
        QTest::newRow("printer's baudrate") << 748 << "Принтер, Скорость" << -1;
        QTest::newRow("printer's copy_doc") << 754 << "Принтер, Копия чека" << -1;
        QTest::newRow("www's sync_time") << 796 << "WWW, Период обмена" << -1;
        QTest::newRow("host's timeout") << 869 << "Хост, Таймаут" << -1;
        QTest::newRow("operator password's last byte") << 897 << "Пользователи, Оператор" << -1;
    }

    void imageOffsets()
    {
        QFETCH(int, offset);
        QFETCH(QString, described);
        QFETCH(int, row);
        const TFieldRef ref = FieldAtImageOffset(offset);
        // The description counts rows from 1 and Row from 0, so both are checked: fuel 2 goes with
        // row 1.
        QCOMPARE(DescribeRef(ref), described);
        QCOMPARE(ref.Row, row);
    }

    void valuesAsPagesShowThem()
    {
        TTerminalConfig c;
        TTankTables t;
        station(c, t);
        QCOMPARE(FieldValueText(c, {TPage::Tanks, 0, "adapter_comport_no"}), QStringLiteral("RS485-1"));
        // The bare value, without the "бит/с" that a difference line adds.
        QCOMPARE(FieldValueText(c, {TPage::Printer, -1, "baudrate"}), QStringLiteral("4800"));
        // Here too a password shows just that it is set.
        QCOMPARE(FieldValueText(c, {TPage::Users, -1, "admin_psw"}), QStringLiteral("задан"));
        QCOMPARE(FieldNumber(c, {TPage::Tanks, 1, "fuel_idx"}), std::optional<qint64>(1));
        // station() sets up two tanks, and the sixth has to read -1, no fuel, since 0 would point
        // at the first one.
        QCOMPARE(FieldNumber(c, {TPage::Tanks, 5, "fuel_idx"}), std::optional<qint64>(-1));
        QCOMPARE(FieldNumber(c, {TPage::Www, -1, "port"}), std::optional<qint64>(8080));
        // A text field has no number, and the answer is an empty optional rather than 0.
        QCOMPARE(FieldNumber(c, {TPage::Www, -1, "server"}), std::nullopt);
        QCOMPARE(FieldCaption(TPage::Tanks, u"tbl"), QStringLiteral("Град. табл."));
        // The gauge types have gaps in their numbers: 6 and 8 have captions and 5 has none, so a
        // caption must be looked up by value and not by its place in the list.
        QCOMPARE(PickCaption(GaugeTypeList(), 5), std::nullopt);
        QCOMPARE(PickCaption(GaugeTypeList(), 8), std::optional<QString>(QStringLiteral("ОВЕН МВ110")));
    }
};

QTEST_GUILESS_MAIN(TstConfigDiff)
#include "tst_configdiff.moc"
