// What the pages were last read, loaded, written or saved as, against what
// they hold now: the window's unsaved mark.
#include "common/StationParts.h"
#include "config/SavedState.h"

#include <QTest>

#include <functional>

namespace {

using Edit = std::function<void(TTerminalConfig &, TTankTables &)>;

// Two fuels, one tank whose table is read (tank 1), the other's table not (tank 2).
void station(TTerminalConfig &c, TTankTables &t)
{
    using namespace StationParts;
    c = Station(QStringLiteral("ООО Тарн"), QStringLiteral("АЗС-1"));
    SetFuels(c, {{1, 95, "А-95"}, {1, 777, "ДТ"}});
    SetTanks(c, {{1, 0, 0, 3000, 1, 2, 0}, {1, 1, 0, 2000, 0, 0, 0}});
    ResetTankTables(t);
    t[0].Loaded = true;
    // Entry j holds j * 100, so entry 12, which the rows below edit, starts at 1200. Only index 0
    // is filled; the table of tank 2 stays as ResetTankTables left it.
    for (int j = 0; j < TTankTable::Entries; ++j)
        t[0].Volumes[j] = j * 100;
}

// Table 2 as a read from the controller leaves it: Loaded, not Modified.
void readTable2(TTankTables &t)
{
    t[1].Loaded = true;
    for (int j = 0; j < TTankTable::Entries; ++j)
        t[1].Volumes[j] = j * 50;
}

} // namespace

// addColumn and QFETCH carry values by metatype, so the std::function type must be declared at
// global scope and before differs_data uses it.
Q_DECLARE_METATYPE(Edit)

class TstSavedState : public QObject {
    Q_OBJECT
private slots:
    void differs_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("adopt"); // AdoptReadTables with the edited tables before comparing
        QTest::addColumn<bool>("differs");

        QTest::newRow("nothing") << Edit([](TTerminalConfig &, TTankTables &) {}) << false << false;
        QTest::newRow("a text field") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QStringLiteral("АЗС-2"), c.azsinfo.name, 19);
        }) << false << true;
        // The field ends with the text it began with, so the answer has to come from the contents
        // and not from the fact that something was written.
        QTest::newRow("a text field, then back") << Edit([](TTerminalConfig &c, TTankTables &) {
            StrToField(QStringLiteral("АЗС-2"), c.azsinfo.name, 19);
            StrToField(QStringLiteral("АЗС-1"), c.azsinfo.name, 19);
        }) << false << false;
        QTest::newRow("a grid cell") << Edit([](TTerminalConfig &c, TTankTables &) { c.tanks[1].hmax = 2500; })
                                     << false << true;
        // The byte is changed through the binary image, since no page gives a way to it. Differs
        // must not count it, or the mark would show with nothing on the pages to explain it.
        QTest::newRow("a spare byte no page shows") << Edit([](TTerminalConfig &c, TTankTables &) {
            QByteArray image = ConfigToImage(c);
            image[722] = char(0x5A);
            c = ConfigFromImage(image);
        }) << false << false;
        QTest::newRow("a level of a read table") << Edit([](TTerminalConfig &, TTankTables &t) {
            t[0].Volumes[12] += 1;
            t[0].Modified = true;
        }) << false << true;
        // Entry 12 goes from 1200 to 1201 and back while Modified stays true. For a table the
        // saved state holds, the volumes decide and the flag alone makes no difference.
        QTest::newRow("a level of a read table, then back") << Edit([](TTerminalConfig &, TTankTables &t) {
            t[0].Volumes[12] += 1;
            t[0].Volumes[12] -= 1;
            t[0].Modified = true;
        }) << false << false;
        // The table is loaded now but not in the saved state, which counts as a difference until
        // AdoptReadTables takes it over; the next row makes the same read and adopts it.
        QTest::newRow("a table read since, not adopted") << Edit([](TTerminalConfig &, TTankTables &t) {
            readTable2(t);
        }) << false << true;
        QTest::newRow("a table read since, adopted") << Edit([](TTerminalConfig &, TTankTables &t) {
            readTable2(t);
        }) << true << false;
        QTest::newRow("a table opened with zeros and edited") << Edit([](TTerminalConfig &, TTankTables &t) {
            t[1].Loaded = true;
            t[1].Modified = true;
            t[1].Volumes[1] = 10;
        }) << true << true;
        // No volume is touched, yet the table still differs after the adopt step. Modified is what
        // tells it from a controller read, so AdoptReadTables has to leave it out.
        QTest::newRow("a table opened with zeros, saved unchanged") << Edit([](TTerminalConfig &, TTankTables &t) {
            t[1].Loaded = true;
            t[1].Modified = true;
        }) << true << true;
    }
    void differs()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, adopt);
        QFETCH(bool, differs);
        TSavedState saved;
        station(saved.Config, saved.Tables);
        // Edits go to copies, so the saved state keeps its starting contents. The check before the
        // edit proves that a later difference comes from the edit alone.
        TTerminalConfig config = saved.Config;
        TTankTables tables = saved.Tables;
        QVERIFY(!saved.Differs(config, tables));
        edit(config, tables);
        if (adopt)
            saved.AdoptReadTables(tables);
        QCOMPARE(saved.Differs(config, tables), differs);
    }

    // A table read, adopted, then edited and taken back: compared with what was read.
    void anAdoptedTableIsComparedWithItsRead()
    {
        TSavedState saved;
        station(saved.Config, saved.Tables);
        TTankTables tables = saved.Tables;
        readTable2(tables);
        saved.AdoptReadTables(tables);
        tables[1].Volumes[7] = 1;
        tables[1].Modified = true;
        QVERIFY(saved.Differs(saved.Config, tables));
        // 350 is what readTable2 put in entry 7. Modified is still true here, and the table must
        // compare equal all the same.
        tables[1].Volumes[7] = 7 * 50;
        QVERIFY(!saved.Differs(saved.Config, tables));
        // A table the state holds stays as it was read: adopting again replaces nothing.
        tables[1].Volumes[7] = 1;
        // Loaded without Modified looks just like a fresh read, yet the saved 350 must survive and
        // not be replaced by 1.
        tables[1].Modified = false;
        saved.AdoptReadTables(tables);
        QCOMPARE(saved.Tables[1].Volumes[7], 7 * 50);
    }
};

QTEST_GUILESS_MAIN(TstSavedState)
#include "tst_savedstate.moc"
