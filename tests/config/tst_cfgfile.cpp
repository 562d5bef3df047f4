/*
 * Tests the conversion between TTerminalConfig with its tank tables and the XML-like .cfg
 * document, in both directions, plus the integer and reference parsing beneath it. Helpers build
 * known structures: previous() and previousTables() stand for what memory held before a load,
 * richConfig() and richTables() for data that survives a save and a load. Tests pass these through
 * WriteCfg and ReadCfg and compare raw byte images, so a stray change in a field nobody names
 * still shows. Data slots supply rows as a document and its expected outcome. Refused documents
 * must raise TError and leave the caller's structures as they were.
 */
#include "common/ErrorKind.h"
#include "config/CfgFile.h"
#include "config/CfgText.h"
#include "config/Error.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>

namespace {

using Edit = std::function<void(TTerminalConfig &)>;

// The image covers the whole object, including text bytes past the stored length. Expected
// structures must therefore be built from the same starting bytes as the actual ones, or unused
// bytes will differ.
QByteArray raw(const TTerminalConfig &c)
{
    return QByteArray(reinterpret_cast<const char *>(&c), sizeof c);
}

QByteArray raw(const TTankTable &t)
{
    return QByteArray(reinterpret_cast<const char *>(&t), sizeof t);
}

// TARN_TEST_DATA has to be a string literal from the build, because it is joined to the slash at
// compile time. A fixture that cannot be opened aborts the whole run through qFatal instead of
// yielding an empty array that would look like a reader error.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(TARN_TEST_DATA "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// Stores text as a length byte followed by the bytes, so the field needs capacity + 1 bytes.
// Longer input is cut: "0123456789AB" with capacity 9 stores length 9 and "012345678". Bytes after
// the text keep their old content, which is why callers start from a cleared field when images are
// compared.
void setText(uint8_t *field, int capacity, const QByteArray &bytes)
{
    const int len = std::min<int>(int(bytes.size()), capacity);
    field[0] = uint8_t(len);
    std::memcpy(field + 1, bytes.constData(), size_t(len));
}

// The inverse of setText. The length byte is limited to the capacity, so a damaged length such as
// 200 in a field of 19 cannot make the copy run past the field.
QByteArray text(const uint8_t *field, int capacity)
{
    return QByteArray(reinterpret_cast<const char *>(field + 1), std::min<int>(field[0], capacity));
}

// What a configuration held before a load: garbage in every section that the
// load resets, an empty station and recognizable printer values.
TTerminalConfig previous()
{
    TTerminalConfig c;
    // 0x5A differs from what a reset leaves, for example -1 in a tank's fuel_idx, so a section the
    // load forgot to reset shows up in the comparison.
    std::memset(&c, 0x5A, sizeof c);
    std::memset(&c.azsinfo, 0, sizeof c.azsinfo);
    // The order is active, adr, port, baudrate, parity, stopbits, timeout, cut_type, copy_doc.
    // Address 9 and port 2 differ on purpose here, so a swap of the two would be noticed in rows
    // that keep the old printer.
    c.printer = {1, 9, 2, 4800, 1, 1, 300, 2, 1};
    return c;
}

// Each value is one that a load should either replace or visibly keep: Number 99 becomes the tank
// number, Loaded and the volumes are cleared for a tank without a table, and HMax 999 stays when
// the document brings no table for the tank.
TTankTables previousTables()
{
    TTankTables t;
    for (auto &table : t) {
        table.Number = 99;
        table.Loaded = true;
        table.Modified = false;
        table.HMax = 999;
        std::fill(std::begin(table.Volumes), std::end(table.Volumes), 0x11111111);
    }
    return t;
}

// Takes its argument by value, so the caller's configuration stays as it was. The result is the
// starting point for expected images: previous content after the reset that a load also applies.
TTerminalConfig resetCopy(TTerminalConfig c)
{
    ResetConfig(c);
    return c;
}

TTankTables emptyTables()
{
    TTankTables t;
    ResetTankTables(t);
    return t;
}

// Where two byte images first differ, for a readable failure.
QByteArray firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    // Compares the common length first; if one array is a prefix of the other, the sizes are
    // reported instead. The uchar casts print byte C4 as 196 where a signed char would give -60.
    for (qsizetype i = 0; i < std::min(actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i])
            return "byte " + QByteArray::number(i) + ": actual " + QByteArray::number(uchar(actual[i])) +
                   ", expected " + QByteArray::number(uchar(expected[i]));
    return "sizes " + QByteArray::number(actual.size()) + " and " + QByteArray::number(expected.size());
}

// Has to be a macro: on failure QVERIFY2 returns from the function it is expanded in, so the test
// itself stops. That also limits its use to functions returning void. Each argument is evaluated
// once, into a_ or e_, and do/while makes it a single statement after an if or else.
#define COMPARE_BYTES(actual, expected)                                                                    \
    do {                                                                                                   \
        const QByteArray a_ = (actual), e_ = (expected);                                                   \
        QVERIFY2(a_ == e_, firstDifference(a_, e_).constData());                                           \
    } while (false)

// Runs a load over previous content and returns just the configuration; the tank tables are
// dropped. Tests that look at tables, or at what a failed load leaves behind, call ReadCfg
// themselves.
TTerminalConfig load(const QByteArray &doc, TTerminalConfig config = previous(), const QString &legacy = "528064")
{
    TTankTables tables = previousTables();
    ReadCfg(doc, config, tables, legacy);
    return config;
}

// A configuration with something in every section, every field within what a
// save and a load carry unchanged.
TTerminalConfig richConfig()
{
    // EmptyConfig comes before ResetConfig throughout these tests. Starting from a fully set
    // structure matters, since the sections below fill some fields and the byte comparison looks
    // at all of them.
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    setText(c.azsinfo.organization, 39, "\xCE\xCE\xCE \"\xD2\xE0\xF0\xED\" & Co");
    // The literal is split after \xB9 because a hex escape takes as many hex digits as follow;
    // written together, the 3 would become part of the escape.
    setText(c.azsinfo.name, 19, "\xC0\xC7\xD1 \xB9" "3\t<tab>");
    setText(c.azsinfo.address, 39, "line1\r\nline2 'quoted'");
    c.fuels[0] = {1, 777, {}};
    setText(c.fuels[0].name, 9, "\xC4\xD2");
    c.fuels[3] = {2, 65535, {}};
    setText(c.fuels[3].name, 9, "A-95");
    c.fuels[9] = {1, 0, {}};
    // The order is active, fuel_idx, adapter type, port, adr, h0, hmin, hmax. The three tanks
    // cover different table sizes: hmax 25 saves levels 0, 10 and 20, 5000 saves all 400 entries,
    // and -1 saves none. Active is 1 in each because a load stores 1 for any tank in use.
    c.tanks[0] = {1, 3, 2, 3, 7, -20, -5, 25};
    c.tanks[4] = {1, 0, 0, 0, 0, 0, 0, 5000};
    c.tanks[15] = {1, -1, 8, 4, 255, 32767, -32768, -1};
    c.pumps[0] = {1, 1, 2, 3, 0, -1, 15, 3, -1};
    c.pumps[3] = {1, 0, 0, 0, 1, 1, 1, 1, 1};
    // A pump with active 2 needs -1 in all five P fields to survive a round trip, because the load
    // sets them so whatever the document says.
    c.pumps[7] = {2, 1, 1, 1, -1, -1, -1, -1, -1};
    c.modem.active = 1;
    c.modem.port = 3;
    setText(c.modem.apn, 31, "internet.example");
    setText(c.modem.cusd, 9, "*100#");
    setText(c.modem.admin_tel, 15, "+79001234567");
    // The last two values, cut_type and copy_doc, are not part of the document. After a load they
    // come from the earlier configuration, so saveThenLoad replaces them in its expectation.
    c.printer = {1, 2, 4, 115200, 2, 1, 65535, 1, 0};
    c.www.active = 1;
    setText(c.www.server, 31, "azs.example.ru");
    c.www.port = 8080;
    c.www.sync_time = 65535;
    c.host = {1, 5, 2, -1, 0, 1, 500};
    setText(c.users.admin_psw, 9, "12&3");
    setText(c.users.oper_psw, 9, "5\"6'");
    return c;
}

// Volumes are filled for all entries, beyond what gets saved. Tank 0 has hmax 25, so its entries
// from 3 on must be lost in a save, and the values of tank 7 must not appear at all.
TTankTables richTables()
{
    TTankTables t = emptyTables();
    for (int j = 0; j < TTankTable::Entries; ++j) {
        t[0].Volumes[j] = j * 7 - 100;
        t[4].Volumes[j] = j * 1000 + 1;
        t[7].Volumes[j] = 42; // tank 7 is not in use
    }
    return t;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot named with the suffix _data
// runs first and fills the table for the test of the same name, which then runs once per row;
// renaming one of a pair without the other breaks that link.
class TestCfgFile : public QObject {
    Q_OBJECT

private slots:
    void writesEmptyConfiguration();
    void writesBlocks_data();
    void writesBlocks();
    void tableEntries_data();
    void tableEntries();
    void withoutTableOmitsTbl();
    void textBytesRoundTrip_data();
    void textBytesRoundTrip();
    void noneIsMinusOne();
    void saveThenLoad();

    void reads_data();
    void reads();
    void readsTable_data();
    void readsTable();
    void readsLegacyFile();
    void ignoresDeclaredEncoding();
    void malformedChangesNothing_data();
    void malformedChangesNothing();
    void documentWithoutConfigurationRefused_data();
    void documentWithoutConfigurationRefused();
    void utf16Refused_data();
    void utf16Refused();
    void hostileInput_data();
    void hostileInput();

    void parsesIntegers_data();
    void parsesIntegers();
    void decodesReferences_data();
    void decodesReferences();
    void legacyOperPassword();
};

void TestCfgFile::writesEmptyConfiguration()
{
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    const QByteArray written = WriteCfg(c, emptyTables());
    COMPARE_BYTES(written, fixture("empty.cfg"));
    // Pins the line endings independently of the fixture's content: 12 lines, each ended by CR LF.
    QCOMPARE(written.count("\r\n"), 12);
}

void TestCfgFile::writesBlocks_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("block");

    // The document is written while the rows are being built, so an exception from WriteCfg would
    // surface in the data slot. Table 1 gets a negative and the largest 32-bit volume, which
    // appear only in the row that puts tank 1 in use. An empty withoutTable means every tank in
    // use keeps its table.
    auto row = [](const char *name, const Edit &edit, const std::array<bool, 16> &withoutTable,
                  const QByteArray &block) {
        TTerminalConfig c = EmptyConfig();
        ResetConfig(c);
        edit(c);
        TTankTables tables = emptyTables();
        tables[1].Volumes[0] = -7;
        tables[1].Volumes[1] = 2147483647;
        QTest::newRow(name) << WriteCfg(c, tables, withoutTable) << block;
    };
    // StrToField turns the two Cyrillic letters into the bytes C4 and D2, and the writer gives
    // bytes from 0x80 up as hex references. The document therefore stays plain ASCII for such
    // names.
    row("fuel slot 0", [](TTerminalConfig &c) {
        c.fuels[0] = {1, 777, {}};
        StrToField(QStringLiteral("ДТ"), c.fuels[0].name, 9);
    }, {}, "    <fuels>\r\n      <item index=\"0\" active=\"1\" code=\"777\" name=\"&#xC4;&#xD2;\"/>\r\n    </fuels>\r\n");
    // With hmax 10 the table has two entries, level 0 and level 10. The block runs on into the
    // empty pumps element, which also fixes the order of the sections.
    row("tank with adapter and table", [](TTerminalConfig &c) {
        c.tanks[1] = {1, 2, 4, 3, 9, -1, 0, 10};
    }, {},
        "    <tanks>\r\n"
        "      <item index=\"1\" active=\"1\" fuel_idx=\"2\" hmin=\"0\" hmax=\"10\">\r\n"
        "        <adapter type=\"4\" port=\"3\" adr=\"9\" h0=\"-1\"/>\r\n"
        "        <tbl>\r\n"
        "          <item level=\"0\" volume=\"-7\"/>\r\n"
        "          <item level=\"10\" volume=\"2147483647\"/>\r\n"
        "        </tbl>\r\n"
        "      </item>\r\n"
        "    </tanks>\r\n"
        "    <pumps/>\r\n");
    // Adapter fields that are all zero leave out the adapter element, and the flag at index 2
    // leaves out the table. With no children left, the item closes itself. Active 5 is written
    // unchanged, although a load would store it as 1.
    row("tank without adapter or table", [](TTerminalConfig &c) {
        c.tanks[2] = {5, 0, 0, 0, 0, 0, 0, 100};
    }, {false, false, true},
        "    <tanks>\r\n"
        "      <item index=\"2\" active=\"5\" fuel_idx=\"0\" hmin=\"0\" hmax=\"100\"/>\r\n"
        "    </tanks>\r\n");
    // Active is written unsigned, so 200 stays 200, while the P fields are signed and show -1.
    // Pump 6 has a zero adapter and therefore no child element.
    row("pumps", [](TTerminalConfig &c) {
        c.pumps[0] = {1, 1, 2, 3, 0, 1, 2, 3, 15};
        c.pumps[6] = {200, 0, 0, 0, -1, -1, -1, -1, -1};
    }, {},
        "    <pumps>\r\n"
        "      <item index=\"0\" active=\"1\" P1=\"0\" P2=\"1\" P3=\"2\" P4=\"3\" P5=\"15\">\r\n"
        "        <adapter type=\"1\" port=\"2\" adr=\"3\"/>\r\n"
        "      </item>\r\n"
        "      <item index=\"6\" active=\"200\" P1=\"-1\" P2=\"-1\" P3=\"-1\" P4=\"-1\" P5=\"-1\"/>\r\n"
        "    </pumps>\r\n");
    // Attributes do not follow the field order: adr is the second field of the printer and host
    // but the last attribute. Printer adr 2 and port 3, and host adr 8 and port 9, show that the
    // two are not mixed up.
    row("single sections", [](TTerminalConfig &c) {
        c.modem = {255, 4, {}, {}, {}};
        setText(c.modem.apn, 31, "a<b>");
        c.printer = {1, 2, 3, -9600, 4, 5, 65535, 2, 1};
        c.www = {1, {}, 65535, 1440};
        c.host = {7, 8, 9, 2147483647, 10, 11, 12};
        setText(c.users.admin_psw, 9, "0123456789AB");
    }, {},
        "    <modem active=\"255\" port=\"4\" apn=\"a&lt;b&gt;\" cusd=\"\" admin_tel=\"\"/>\r\n"
        "    <printer active=\"1\" port=\"3\" baudrate=\"-9600\" parity=\"4\" stopbits=\"5\" timeout=\"65535\" adr=\"2\"/>\r\n"
        "    <www active=\"1\" server=\"\" port=\"65535\" sync_time=\"1440\"/>\r\n"
        "    <host active=\"7\" port=\"9\" baudrate=\"2147483647\" parity=\"10\" stopbits=\"11\" timeout=\"12\" adr=\"8\"/>\r\n"
        "    <users admin_psw=\"012345678\" oper_psw=\"\"/>\r\n"
        "  </configure>\r\n");
    // The memset also overwrites the length byte, so 200 is set afterwards. The writer must stop
    // at the capacity of 19 and not read on into the next field.
    row("length byte above capacity", [](TTerminalConfig &c) {
        std::memset(c.azsinfo.name, 'n', sizeof c.azsinfo.name);
        c.azsinfo.name[0] = 200;
    }, {}, "    <azsinfo organization=\"\" name=\"nnnnnnnnnnnnnnnnnnn\" address=\"\"/>\r\n");
}

void TestCfgFile::writesBlocks()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, block);
    // Looks for the block anywhere in the document, so each row states just its own section. The
    // exact spacing and line ends still count. On failure the whole document is printed.
    QVERIFY2(written.contains(block), written.constData());
}

void TestCfgFile::tableEntries_data()
{
    QTest::addColumn<int>("hmax");
    QTest::addColumn<int>("entries");
    // Entry j stands for level j * 10 and is written while that level does not exceed hmax and j
    // is below 400. So 5 and 9 give level 0 alone, 10 gives two entries, 3990 gives 400, and
    // larger values stay at 400. With -1 even level 0 is too high.
    QTest::newRow("5") << 5 << 1;
    QTest::newRow("9") << 9 << 1;
    QTest::newRow("10") << 10 << 2;
    QTest::newRow("3990") << 3990 << 400;
    QTest::newRow("5000") << 5000 << 400;
    QTest::newRow("32767") << 32767 << 400;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("-1") << -1 << 0;
}

void TestCfgFile::tableEntries()
{
    QFETCH(int, hmax);
    QFETCH(int, entries);
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    c.tanks[3] = {1, 0, 0, 0, 0, 0, 0, int16_t(hmax)};
    const QByteArray written = WriteCfg(c, emptyTables());
    QCOMPARE(int(written.count("level=")), entries);
    if (entries == 0) {
        // A tank without entries still gets an empty tbl element. That differs from leaving tbl
        // out, which tells the reader that no table was saved.
        QVERIFY(written.contains("        <tbl/>\r\n      </item>\r\n"));
    } else {
        // The last level follows from the count, for example 400 entries end at 3990. Having the
        // closing tag in the pattern proves that nothing comes after that entry.
        const QByteArray last = "<item level=\"" + QByteArray::number((entries - 1) * 10) + "\" volume=\"0\"/>\r\n        </tbl>";
        QVERIFY2(written.contains(last), written.constData());
    }
}

void TestCfgFile::withoutTableOmitsTbl()
{
    TTerminalConfig c = richConfig();
    std::array<bool, 16> without{};
    without[0] = true;
    const QByteArray written = WriteCfg(c, richTables(), without);
    // The adapter line directly followed by the end of the item shows that tank 0 lost its table
    // but kept its adapter.
    QVERIFY(written.contains("        <adapter type=\"2\" port=\"3\" adr=\"7\" h0=\"-20\"/>\r\n      </item>\r\n"));
    QCOMPARE(int(written.count("<tbl")), 2); // tanks 4 and 15 keep theirs

    // The tables start as loaded, with nonzero volumes, so the checks below prove that the load
    // cleared them for tank 0. Tank 15 and tank 4 still carry a tbl element, and tank 4 must come
    // back as loaded.
    TTankTables tables = previousTables();
    TTerminalConfig back = previous();
    ReadCfg(written, back, tables, "x");
    QVERIFY(!tables[0].Loaded);
    QVERIFY(!tables[0].Modified);
    QCOMPARE(tables[0].Volumes[0], 0);
    QVERIFY(tables[4].Loaded);
}

void TestCfgFile::textBytesRoundTrip_data()
{
    // Rows must fit in 9 bytes, because the text also goes into a fuel name; longer ones would be
    // cut and fail the comparison.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("ampersand and quote") << QByteArray("A&B\"C") << QByteArray("A&amp;B&quot;C");
    QTest::newRow("apostrophe, angles") << QByteArray("'<x>'") << QByteArray("&apos;&lt;x&gt;&apos;");
    // Control bytes are written as they are. A standard XML parser would turn a tab or line feed
    // in an attribute into a space, so the reader must not normalize values if these rows are to
    // come back unchanged.
    QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a\tb");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("a\nb");
    QTest::newRow("carriage return") << QByteArray("a\r\n") << QByteArray("a\r\n");
    // The explicit size 3 is needed on both sides, since a QByteArray built from a plain literal
    // ends at the first zero byte.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
    QTest::newRow("high bytes") << QByteArray("\x80\x98\xFF\xC4") << QByteArray("&#x80;&#x98;&#xFF;&#xC4;");
    // The ampersand has to be escaped even when it begins something that looks like a reference;
    // otherwise the stored text "&#65;" would come back as "A".
    QTest::newRow("reference-like text") << QByteArray("&#65;") << QByteArray("&amp;#65;");
    QTest::newRow("blanks") << QByteArray("  a  ") << QByteArray("  a  ");
}

void TestCfgFile::textBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, written);
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    c.fuels[2].active = 1;
    setText(c.fuels[2].name, 9, bytes);
    setText(c.azsinfo.organization, 39, bytes);
    const QByteArray doc = WriteCfg(c, emptyTables());
    // The "/>" right after the name ties this to the fuel item, where name is the last attribute.
    // The station's name is followed by its address.
    QVERIFY2(doc.contains("name=\"" + written + "\"/>"), doc.constData());
    QVERIFY(doc.contains("organization=\"" + written + "\""));

    const TTerminalConfig back = load(doc);
    COMPARE_BYTES(text(back.fuels[2].name, 9), bytes);
    COMPARE_BYTES(text(back.azsinfo.organization, 39), bytes);
}

void TestCfgFile::noneIsMinusOne()
{
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    // Both -1 values stand for "none" in signed 8-bit fields, whose byte is 255. The document must
    // say -1, never 255, and reading it back must give the same byte. P2 is 0, which is a real
    // value and must stay distinct.
    c.tanks[0] = {1, -1, 0, 0, 0, 0, 0, -1};
    c.pumps[0] = {1, 0, 0, 0, -1, 0, 0, 0, 0};
    const QByteArray doc = WriteCfg(c, emptyTables());
    QVERIFY(doc.contains("fuel_idx=\"-1\""));
    QVERIFY(doc.contains("P1=\"-1\" P2=\"0\""));
    QVERIFY(!doc.contains("255"));
    const TTerminalConfig back = load(doc);
    QCOMPARE(uint8_t(back.tanks[0].fuel_idx), uint8_t(255));
    QCOMPARE(uint8_t(back.pumps[0].P1), uint8_t(255));
    QCOMPARE(back.pumps[0].P2, int8_t(0));
}

void TestCfgFile::saveThenLoad()
{
    TTerminalConfig saved = richConfig();
    // These three edits are made just in the saved copy, not in the expectation, so they describe
    // what a round trip loses: entries not in use are dropped and a tank's active turns into 1.
    saved.fuels[5] = {0, 95, {}};  // not in use: comes back cleared
    saved.tanks[4].active = 3;     // comes back 1
    saved.tanks[6].hmax = 100;     // not in use: comes back cleared
    const QByteArray doc = WriteCfg(saved, richTables());

    TTerminalConfig config = previous();
    TTankTables tables = previousTables();
    ReadCfg(doc, config, tables, "x");

    TTerminalConfig expected = richConfig();
    // The writer does not save these two fields, so the expected values are those the
    // configuration held before the load.
    expected.printer.cut_type = previous().printer.cut_type;
    expected.printer.copy_doc = previous().printer.copy_doc;
    COMPARE_BYTES(raw(config), raw(expected));

    const TTankTables source = richTables();
    for (int i = 0; i < 16; ++i) {
        // Starts from the earlier table to show what the load keeps: HMax remains 999 for tanks
        // without a table, while Number, the flags and the volumes are set for all 16.
        TTankTable want = previousTables()[size_t(i)];
        want.Number = i + 1;
        want.Loaded = want.Modified = false;
        std::fill(std::begin(want.Volumes), std::end(want.Volumes), 0);
        if (i == 0 || i == 4 || i == 15) {
            want.Loaded = want.Modified = true;
            want.HMax = expected.tanks[i].hmax;
            // The same limit as in the writer: entries whose level is above hmax were not saved
            // and stay 0. For tank 0 with hmax 25 that leaves entries 0 to 2.
            for (int j = 0; j < TTankTable::Entries && j * 10 <= want.HMax; ++j)
                want.Volumes[j] = source[size_t(i)].Volumes[j];
        }
        COMPARE_BYTES(raw(tables[size_t(i)]), raw(want));
    }
    // Checks with fixed numbers, independent of the loop above: entry 2 is level 20 and holds -86.
    // Entry 3 would be level 30, above hmax 25, so its -79 was not saved. Entry 399 of tank 4 is
    // the last one a table has.
    QCOMPARE(tables[0].Volumes[2], 2 * 7 - 100);
    QCOMPARE(tables[0].Volumes[3], 0);
    QCOMPARE(tables[4].Volumes[399], 399001);

    // What was read writes the same document again, but for the tank's active.
    QByteArray again = doc;
    again.replace("<item index=\"4\" active=\"3\"", "<item index=\"4\" active=\"1\"");
    // Guards the comparison: if the item were written differently, replace would find nothing and
    // the text for active 3 would remain.
    QVERIFY(again != doc);
    COMPARE_BYTES(WriteCfg(config, tables), again);
}

void TestCfgFile::reads_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("expected");

    // The expectation starts from the previous configuration after a reset, and the edit adds what
    // the document should bring. A row with an empty edit thus says that the document changes
    // nothing beyond the reset.
    auto row = [](const char *name, const QByteArray &doc, const Edit &edit) {
        TTerminalConfig c = resetCopy(previous());
        edit(c);
        QTest::newRow(name) << doc << raw(c);
    };
    // A document with no fuels section gets this one fuel in slot 0, with code 777 and a two-byte
    // name. That is why most rows below contain an empty fuels element: its presence turns this
    // default off.
    const auto defaultFuel = [](TTerminalConfig &c) {
        c.fuels[0] = {1, 777, {2, 0xC4, 0xD2}};
    };
    // The returned function captures by value because it is called after this one has returned.
    // Clearing the whole record first keeps the unused name bytes zero, as the image comparison
    // needs.
    const auto fuel = [](int slot, uint8_t active, uint16_t code, const QByteArray &name) {
        return [=](TTerminalConfig &c) {
            c.fuels[slot] = {active, code, {}};
            setText(c.fuels[slot].name, 9, name);
        };
    };

    row("one empty section: older fuel, the rest empty", "<configure><azsinfo/></configure>", defaultFuel);
    row("another document element name",
        R"(<station><fuels><item index="2" active="1" code="95" name="A-95"/></fuels></station>)",
        fuel(2, 1, 95, "A-95"));
    row("names in capitals",
        R"(<CONFIGURE><FUELS><ITEM INDEX="1" Active="1" CODE="92" NAME="AI"/></FUELS></CONFIGURE>)",
        fuel(1, 1, 92, "AI"));
    // The second section replaces the first instead of adding to it: slot 0 from the first one
    // must not appear.
    row("two fuels: the last counts",
        R"(<c><fuels><item index="0" active="1" code="1"/></fuels><fuels><item index="1" active="1" code="2" name="b"/></fuels></c>)",
        fuel(1, 1, 2, "b"));
    row("repeated attribute: the last counts",
        R"(<c><fuels><item index='0' code='1' active='1' code='2' name="x" name='y'/></fuels></c>)",
        fuel(0, 1, 2, "y"));
    // The element name inside a section does not matter, so "fuel" works like "item". The later
    // entry replaces the whole record: its missing code becomes 0 and does not keep the 1 of the
    // earlier entry.
    row("later item for the same slot overwrites",
        R"(<c><fuels><item index="4" active="1" code="1"/><fuel index="4" active="3" name="z"/></fuels></c>)",
        fuel(4, 3, 0, "z"));
    row("fuel index 10 skipped", R"(<c><fuels><item index="10" active="1" code="5"/></fuels></c>)", [](TTerminalConfig &) {});
    row("fuel without index skipped", R"(<c><fuels><item active="1" code="5"/></fuels></c>)", [](TTerminalConfig &) {});
    row("fuel index -1 skipped", R"(<c><fuels><item index="-1" active="1"/></fuels></c>)", [](TTerminalConfig &) {});
    // A missing name gives "-", while the rows with name="" give an empty text. The reader has to
    // tell an absent attribute from an empty one.
    row("fuel defaults", R"(<c><fuels><item index="9"/></fuels></c>)", fuel(9, 0, 0, "-"));
    // Text that is not a number counts as -1, which is 255 in an unsigned 8-bit field. Numbers
    // that are too large keep their low bits, as the code rows below show: 65536 becomes 0 in 16
    // bits and -1 becomes 65535.
    row("fuel active abc is 255", R"(<c><fuels><item index="0" active="abc" code="1" name=""/></fuels></c>)",
        fuel(0, 255, 1, ""));
    row("fuel code $1F is 31", R"(<c><fuels><item index="0" active="1" code="$1F" name=""/></fuels></c>)",
        fuel(0, 1, 31, ""));
    row("fuel code 65536 is 0", R"(<c><fuels><item index="0" active="1" code="65536" name=""/></fuels></c>)",
        fuel(0, 1, 0, ""));
    row("fuel code -1 is 65535", R"(<c><fuels><item index="0" active="1" code="-1" name=""/></fuels></c>)",
        fuel(0, 1, 65535, ""));
    row("fuel name cut to 9 bytes", R"(<c><fuels><item index="0" active="1" code="1" name="0123456789AB"/></fuels></c>)",
        fuel(0, 1, 1, "012345678"));
    row("unescaped high bytes stand for themselves",
        "<c><fuels><item index='0' active='1' code='1' name='\xC4\xD2'/></fuels></c>", fuel(0, 1, 1, "\xC4\xD2"));
    row("references in any letter case",
        R"(<c><fuels><item index="0" active="1" code="1" name="&AMP;&Lt;&#65;&#x42;&#X43;&QUOT;"/></fuels></c>)",
        fuel(0, 1, 1, "&<ABC\""));
    // 321 is 0x141, whose low 8 bits are 0x41, the letter A; 0x1C4 leaves C4.
    row("numeric reference above 255 keeps 8 bits",
        R"(<c><fuels><item index="0" active="1" code="1" name="&#321;&#x1C4;"/></fuels></c>)",
        fuel(0, 1, 1, "A\xC4"));
    // The two kept references already fill the 9 bytes of the name, 6 for "&nbsp;" and 3 for
    // "&#;", so the unterminated "&amp" at the end is cut off.
    row("unknown and unterminated references kept",
        R"(<c><fuels><item index="0" active="1" code="1" name="&nbsp;&#;&amp"/></fuels></c>)",
        fuel(0, 1, 1, "&nbsp;&#;"));
    row("prolog skipped",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<!DOCTYPE configure [<!ELEMENT configure ANY>]>\r\n"
        "<!-- saved -->\r\n<?xml-stylesheet href=\"a.xsl\"?>\r\n<configure><fuels/></configure>\r\n<!-- after -->",
        [](TTerminalConfig &) {});
    row("text and comments between elements ignored",
        "<c>text<!-- c --><fuels>\n\t<![CDATA[x]]><item index = \"0\"\tactive=\"1\" code=\"1\" name=\"\"/>more</fuels></c>",
        fuel(0, 1, 1, ""));

    row("station present", R"(<c><fuels/><azsinfo name="N"/></c>)", [](TTerminalConfig &c) {
        setText(c.azsinfo.name, 19, "N");
    });
    // Missing heights become -1 but a missing fuel_idx becomes 0. With no adapter element the
    // adapter fields stay 0, unlike an adapter without attributes in the row after next.
    row("tank defaults",
        R"(<c><fuels/><tanks><item index="15" active="1"/></tanks></c>)", [](TTerminalConfig &c) {
            c.tanks[15] = {1, 0, 0, 0, 0, 0, -1, -1};
        });
    row("tank active 0 or index 16 skipped",
        R"(<c><fuels/><tanks><item index="1" active="0" hmax="5"/><item index="16" active="1"/><item active="1"/></tanks></c>)",
        [](TTerminalConfig &) {});
    // An adapter element that is present but empty gives 255 for type, port and adr, and -1 for
    // h0. An hmax of 70000 wraps to 4464 in 16 bits, and hmin "x" becomes -1.
    row("tank active 7 stored as 1, adapter defaults",
        R"(<c><fuels/><tanks><item index="2" active="7" fuel_idx="-1" hmin="x" hmax="70000"><ADAPTER/></item></tanks></c>)",
        [](TTerminalConfig &c) {
            c.tanks[2] = {1, -1, 255, 255, 255, -1, -1, int16_t(70000 - 65536)};
        });
    row("pump active 1 without P: zeros",
        R"(<c><fuels/><pumps><item index="7" active="1"/></pumps></c>)", [](TTerminalConfig &c) {
            c.pumps[7] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
        });
    // For active 2 the P attributes in the document are ignored.
    row("pump active 2: all 255",
        R"(<c><fuels/><pumps><item index="0" active="2" P1="1" P2="2"/></pumps></c>)", [](TTerminalConfig &c) {
            c.pumps[0] = {2, 0, 0, 0, -1, -1, -1, -1, -1};
        });
    // P3="255" and p2="-1" end up as the same byte, the missing P4 becomes 0, and the missing
    // adapter port 255. Index 8 lies past the eight pumps and is skipped.
    row("pump nozzles and adapter",
        R"(<c><fuels/><pumps><item index="3" active="1" P1="15" p2="-1" P3="255" P5="$0A"><adapter type="1" adr="4"/></item><item index="8" active="1"/></pumps></c>)",
        [](TTerminalConfig &c) {
            c.pumps[3] = {1, 1, 255, 4, 15, -1, -1, 0, 10};
        });
    row("modem defaults", R"(<c><fuels/><modem/></c>)", [](TTerminalConfig &c) { c.modem.port = 1; });
    // The older gprs element carries just the apn: its cusd, active and port are ignored, so the
    // modem is on at port 1 even though the document says otherwise.
    row("gprs: modem on, port 1",
        R"(<c><fuels/><gprs apn="internet" cusd="x" active="0" port="3"/></c>)", [](TTerminalConfig &c) {
            c.modem.active = 1;
            c.modem.port = 1;
            setText(c.modem.apn, 31, "internet");
        });
    row("modem wins over gprs", R"(<c><fuels/><gprs apn="old"/><modem active="0" port="2" apn="new"/></c>)",
        [](TTerminalConfig &c) {
            c.modem.port = 2;
            setText(c.modem.apn, 31, "new");
        });
    row("www defaults", R"(<c><fuels/><www/></c>)", [](TTerminalConfig &c) {
        c.www.port = 1;
        c.www.sync_time = 65535;
    });
    row("http: web exchange on",
        R"(<c><fuels/><http name="srv" port="8080" sync_time_min="15"/></c>)", [](TTerminalConfig &c) {
            c.www.active = 1;
            setText(c.www.server, 31, "srv");
            c.www.port = 8080;
            c.www.sync_time = 15;
        });
    row("http without port and period", R"(<c><fuels/><http name="srv"/></c>)", [](TTerminalConfig &c) {
        c.www.active = 1;
        setText(c.www.server, 31, "srv");
        c.www.port = 65535;
        c.www.sync_time = 65535;
    });
    // The older admin element has no operator password, so it comes from the argument that reads()
    // hands to the load.
    row("admin: legacy operator password",
        R"(<c><fuels/><admin psw="4321"/></c>)", [](TTerminalConfig &c) {
            setText(c.users.admin_psw, 9, "4321");
            setText(c.users.oper_psw, 9, "135790");
        });
    // The admin element comes after users and still has no effect, so the choice depends on the
    // element's name and not on its position.
    row("users wins over admin", R"(<c><fuels/><users admin_psw="a" oper_psw="o"/><admin psw="4321"/></c>)",
        [](TTerminalConfig &c) {
            setText(c.users.admin_psw, 9, "a");
            setText(c.users.oper_psw, 9, "o");
        });
    // The printer is the section that keeps earlier values for missing attributes. An attribute
    // that is present but not a number still overwrites, with -1, and cut_type and copy_doc are
    // ignored even when given.
    row("printer: missing attributes keep their values, cut and copy always",
        R"(<c><fuels/><printer active="0" baudrate="abc" cut_type="0" copy_doc="0"/></c>)",
        [](TTerminalConfig &c) {
            c.printer.active = 0;
            c.printer.baudrate = -1;
        });
    // Values too large for their fields wrap: adr 300 becomes 44 in 8 bits and timeout 70000
    // becomes 4464 in 16 bits.
    row("printer all attributes",
        R"(<c><fuels/><printer active="1" port="3" baudrate="115200" parity="2" stopbits="1" timeout="70000" adr="300"/></c>)",
        [](TTerminalConfig &c) {
            c.printer = {1, 300 - 256, 3, 115200, 2, 1, 70000 - 65536, c.printer.cut_type, c.printer.copy_doc};
        });
    // For the host a missing attribute is 0, whereas an unreadable one is -1, which is 65535 in
    // the unsigned timeout.
    row("host: missing attributes are 0", R"(<c><fuels/><host adr="3" timeout="x"/></c>)", [](TTerminalConfig &c) {
        c.host.adr = 3;
        c.host.timeout = 65535;
    });
}

void TestCfgFile::reads()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, expected);
    COMPARE_BYTES(raw(load(document, previous(), "135790")), expected);
}

void TestCfgFile::readsTable_data()
{
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QByteArray>("volumes");

    // Builds the expected volumes from a zeroed table plus the listed entries, so any other entry
    // the load touches makes the row fail.
    auto row = [](const char *name, const QByteArray &items, std::initializer_list<std::pair<int, int32_t>> set) {
        TTankTable t{};
        for (const auto &[entry, volume] : set)
            t.Volumes[entry] = volume;
        QTest::newRow(name) << items
                            << QByteArray(reinterpret_cast<const char *>(t.Volumes), sizeof t.Volumes);
    };
    row("none", "", {});
    // The entry is the level divided by 10, rounded toward zero: 15 gives 1 and -9 gives 0, while
    // -10 gives -1 and 4000 gives 400, both outside the table.
    row("level 15 sets entry 1", R"(<item level="15" volume="5"/>)", {{1, 5}});
    row("level 3999 sets entry 399", R"(<item level="3999" volume="6"/>)", {{399, 6}});
    row("level 4000 sets nothing", R"(<item level="4000" volume="7"/>)", {});
    row("level -9 rounds toward zero", R"(<item level="-9" volume="8"/>)", {{0, 8}});
    row("level -10 sets nothing", R"(<item level="-10" volume="8"/>)", {});
    row("level missing or not a number skipped", R"(<item volume="9"/><item level="ten" volume="9"/>)", {});
    row("volume missing is -1", R"(<item level="$14"/>)", {{2, -1}});
    // 4294967297 is 2^32 + 1, so 1 remains in 32 bits.
    row("volume keeps 32 bits", R"(<item level="0" volume="4294967297"/><i level="10" volume="-2147483648"/>)",
        {{0, 1}, {1, INT32_MIN}});
    // Levels 0 and 5 fall into the same entry, and the later volume replaces the earlier one.
    row("later item wins", R"(<item level="0" volume="1"/><item level="5" volume="2"/>)", {{0, 2}});
}

void TestCfgFile::readsTable()
{
    QFETCH(QByteArray, items);
    QFETCH(QByteArray, volumes);
    // An hmax of -3 shows that reading does not limit entries by hmax, although writing does. Tank
    // 6 has no tbl element and serves as the contrast.
    const QByteArray doc = "<c><fuels/><tanks><item index=\"5\" active=\"1\" hmax=\"-3\"><tbl>" + items +
                           "</tbl></item><item index=\"6\" active=\"1\"/></tanks></c>";
    TTerminalConfig config = previous();
    TTankTables tables = previousTables();
    ReadCfg(doc, config, tables, "x");
    const TTankTable &t = tables[5];
    // Number counts from 1, so index 5 is tank 6.
    QCOMPARE(t.Number, 6);
    QCOMPARE(t.HMax, -3);
    QVERIFY(t.Loaded);
    QVERIFY(t.Modified);
    COMPARE_BYTES(QByteArray(reinterpret_cast<const char *>(t.Volumes), sizeof t.Volumes), volumes);
    QVERIFY(!tables[6].Loaded); // no tbl: reset, read from the controller when needed
    QCOMPARE(tables[6].Volumes[0], 0);
    QCOMPARE(tables[6].HMax, 999);
}

void TestCfgFile::readsLegacyFile()
{
    TTerminalConfig config = previous();
    TTankTables tables = previousTables();
    // The last argument supplies the operator password, which the final check expects in the
    // configuration.
    ReadCfg(fixture("legacy.cfg"), config, tables, "528064");

    QCOMPARE(FieldToStr(config.azsinfo.organization, 39), QStringLiteral("ООО Тарн"));
    QCOMPARE(FieldToStr(config.azsinfo.name, 19), QStringLiteral("АЗС №3"));
    QCOMPARE(FieldToStr(config.fuels[0].name, 9), QStringLiteral("ДТ"));
    QCOMPARE(uint16_t(config.fuels[0].code), uint16_t(777));
    QCOMPARE(config.fuels[1].active, uint8_t(0));
    const TTankRec tank{1, 0, 2, 3, 7, -20, 100, 25};
    // Compares the whole record at once, in the field order active, fuel_idx, type, port, adr, h0,
    // hmin, hmax.
    QVERIFY(std::memcmp(&config.tanks[0], &tank, sizeof tank) == 0);
    QCOMPARE(tables[0].Volumes[2], 310);
    QVERIFY(tables[0].Modified);
    const TPumpRec pump{1, 1, 2, 1, 0, 0, 0, 0, 0};
    QVERIFY(std::memcmp(&config.pumps[0], &pump, sizeof pump) == 0);
    QCOMPARE(FieldToStr(config.modem.apn, 31), QStringLiteral("internet.mts.ru"));
    QCOMPARE(config.modem.active, uint8_t(1));
    QCOMPARE(uint16_t(config.printer.timeout), uint16_t(500));
    QCOMPARE(config.printer.cut_type, previous().printer.cut_type);
    QCOMPARE(FieldToStr(config.www.server, 31), QStringLiteral("azs.example.ru"));
    QCOMPARE(uint16_t(config.www.sync_time), uint16_t(15));
    QCOMPARE(int32_t(config.host.baudrate), 19200);
    QCOMPARE(FieldToStr(config.users.admin_psw, 9), QStringLiteral("1234"));
    QCOMPARE(FieldToStr(config.users.oper_psw, 9), QStringLiteral("528064"));
}

void TestCfgFile::ignoresDeclaredEncoding()
{
    // As UTF-8, D0 94 would be one character; here it is two bytes, as is C4.
    const QByteArray doc = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<configure><fuels><item index=\"0\" active=\"1\" code=\"1\" name=\"\xD0\x94\xC4&#xC4;\"/>"
                           "</fuels></configure>";
    const TTerminalConfig c = load(doc);
    COMPARE_BYTES(text(c.fuels[0].name, 9), QByteArray("\xD0\x94\xC4\xC4"));
}

void TestCfgFile::malformedChangesNothing_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("position");

    QTest::newRow("empty") << QByteArray() << "байт 0, строка 1, столбец 1";
    QTest::newRow("blanks only") << QByteArray("  \r\n") << "байт 4, строка 2, столбец 1";
    QTest::newRow("mismatched end tag") << QByteArray("<configure>\r\n  <fuels>\r\n</configure>")
                                        << "строка 3, столбец";
    // The position is that of the 1 where a quote was expected: "<c><fuels x=" takes 12 bytes,
    // numbered 0 to 11.
    QTest::newRow("unquoted attribute") << QByteArray("<c><fuels x=1/></c>") << "байт 12, строка 1, столбец 13";
    // Points at byte 23, the first byte of the value that never closes, and not at the end of the
    // input.
    QTest::newRow("truncated") << QByteArray("<c><fuels><item index=\"0") << "байт 23, строка 1, столбец 24";
    // Columns count bytes, so the four high bytes advance the column by four. Decoding them as
    // UTF-8 first could give another column.
    QTest::newRow("high bytes count once") << QByteArray("<c n='\xC4\xC4\xC4\xC4'><d x=1/></c>") << "байт 17, строка 1, столбец 18";
    QTest::newRow("byte order mark counts") << QByteArray("\xEF\xBB\xBF<c x=1/>") << "байт 8, строка 1, столбец 9";
    QTest::newRow("second document element") << QByteArray("<c/>\n<d/>") << "байт 6, строка 2, столбец 2";
    QTest::newRow("bad comment") << QByteArray("<!-- x <c/>") << "байт";
}

void TestCfgFile::malformedChangesNothing()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, position);
    // Uses full structures, so that even a reset done before the error was found would be visible
    // afterwards. Configuration and tables must both be untouched.
    const TTerminalConfig before = richConfig();
    const TTankTables beforeTables = richTables();
    TTerminalConfig config = before;
    TTankTables tables = beforeTables;
    try {
        ReadCfg(document, config, tables, "x");
        // QFAIL leaves the test here if ReadCfg accepts the document, so the comparisons below run
        // just after a TError has been caught.
        QFAIL("no error");
    } catch (const TError &e) {
        QVERIFY2(e.Message().contains(position), qPrintable(e.Message()));
        QVERIFY(e.Message().startsWith(QStringLiteral("Файл конфигурации не является правильным XML: ")));
        QCOMPARE(e.Kind(), TErrorKind::Input);
    }
    COMPARE_BYTES(raw(config), raw(before));
    for (size_t i = 0; i < tables.size(); ++i)
        COMPARE_BYTES(raw(tables[i]), raw(beforeTables[i]));
}

// A well-formed document with none of the configuration's elements is no
// configuration: refused, and nothing changes.
void TestCfgFile::documentWithoutConfigurationRefused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("root");
    QTest::newRow("an HTML page") << QByteArray("<!DOCTYPE html>\n<html><head><title>АЗС</title></head>"
                                                "<body><p>Станция</p></body></html>")
                                  << "html";
    QTest::newRow("document element only") << QByteArray("<configure/>") << "configure";
    // Sections count when they are direct children of the document element. Here they sit under x,
    // so the document is refused although the names occur in it.
    QTest::newRow("sections one level too deep") << QByteArray("<c><x><fuels/><tanks/></x></c>") << "c";
}

void TestCfgFile::documentWithoutConfigurationRefused()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, root);
    const TTerminalConfig before = richConfig();
    TTerminalConfig config = before;
    TTankTables tables = richTables();
    try {
        ReadCfg(document, config, tables, "x");
        QFAIL("no error");
    } catch (const TError &e) {
        // The message names the document element and lists all the sections, so a section added to
        // the reader has to be added to this text as well.
        QCOMPARE(e.Message(), QStringLiteral("В файле нет конфигурации: в корневом элементе <%1> нет ни одного из её "
                                             "разделов (azsinfo, fuels, tanks, pumps, modem, gprs, printer, www, "
                                             "http, host, users, admin)").arg(root));
        QCOMPARE(e.Kind(), TErrorKind::Input);
    }
    COMPARE_BYTES(raw(config), raw(before));
}

// A file an editor saved as "Unicode" is refused by its encoding (the
// reader takes the file's own 8-bit bytes), not as broken XML.
void TestCfgFile::utf16Refused_data()
{
    QTest::addColumn<QByteArray>("document");
    // fromLatin1 maps each byte to the character with the same code, so the text is the saved
    // document one to one. Splitting each character into two bytes then gives the UTF-16 form in
    // either byte order.
    const QString text = QString::fromLatin1(WriteCfg(richConfig(), richTables()));
    const auto utf16 = [&](bool bigEndian, bool mark) {
        QByteArray out = mark ? (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) : QByteArray();
        for (const QChar c : text) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
        }
        return out;
    };
    QTest::newRow("little-endian with its mark") << utf16(false, true);
    QTest::newRow("big-endian with its mark") << utf16(true, true);
    // Without a mark the reader has to recognize the encoding by the bytes themselves: the
    // document begins with ASCII characters, so every second byte there is zero.
    QTest::newRow("little-endian, no mark") << utf16(false, false);
    QTest::newRow("big-endian, no mark") << utf16(true, false);
}

void TestCfgFile::utf16Refused()
{
    QFETCH(QByteArray, document);
    const TTerminalConfig before = richConfig();
    TTerminalConfig config = before;
    TTankTables tables = richTables();
    try {
        ReadCfg(document, config, tables, "x");
        QFAIL("no error");
    } catch (const TError &e) {
        QVERIFY2(e.Message().startsWith(QStringLiteral("Файл конфигурации записан в кодировке UTF-16 (Юникод), а "
                                                       "программа читает файл .cfg в его собственной 8-битной форме")),
                 qPrintable(e.Message()));
        QCOMPARE(e.Kind(), TErrorKind::Input);
    }
    COMPARE_BYTES(raw(config), raw(before));
}

void TestCfgFile::hostileInput_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QString>("stationName"); // what the load leaves in azsinfo.name
    QTest::addColumn<int>("fuelSlot");        // and in the code of this fuel slot
    QTest::addColumn<int>("fuelCode");
    // Large enough that recursion per nested element could exhaust the stack, and that work
    // growing with the square of the input would be plainly noticed.
    const int n = 200000;
    QTest::newRow("deep nesting") << "<c><fuels/>" + QByteArray("<x>").repeated(n) + QByteArray("</x>").repeated(n) + "</c>"
                                  << true << QString() << 0 << 0;
    QTest::newRow("deep nesting, unclosed") << "<c>" + QByteArray("<x>").repeated(n) << false << QString() << 0 << 0;
    // None of the 200000 references has a semicolon, so each stays as text. The name keeps its
    // first 19 bytes: six times "&#1", which is 18, and one more ampersand.
    QTest::newRow("ampersands without end")
        << "<c><fuels/><azsinfo name=\"" + QByteArray("&#1").repeated(n) + "\"/></c>" << true
        << QStringLiteral("&#1&#1&#1&#1&#1&#1&") << 0 << 0;
    QTest::newRow("very many attributes")
        << "<c><fuels/><azsinfo " + QByteArray("name=\"a\" ").repeated(n) + "/></c>" << true << QStringLiteral("a") << 0
        << 0;
    // Leading zeros must not count as overflow: 200000 zeros followed by 1 are still index 1.
    QTest::newRow("very long number") << "<c><fuels><item index=\"" + QByteArray(n, '0') + "1\" active=\"1\" code=\"1\" name=\"\"/></fuels></c>"
                                      << true << QString() << 1 << 1;
}

// Each hostile document gives its outcome: a malformed one changes nothing,
// a well-formed one is loaded with the values it holds.
void TestCfgFile::hostileInput()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, wellFormed);
    QFETCH(QString, stationName);
    QFETCH(int, fuelSlot);
    QFETCH(int, fuelCode);
    const TTerminalConfig before = previous();
    TTerminalConfig config = before;
    TTankTables tables = previousTables();
    bool failed = false;
    try {
        ReadCfg(document, config, tables, "x");
    } catch (const TError &) {
        failed = true;
    }
    QCOMPARE(failed, !wellFormed);
    if (!wellFormed) {
        COMPARE_BYTES(raw(config), raw(before));
        return;
    }
    // Before the load this byte was 0x5A, or 90, so -1 cannot be left over from previous().
    QCOMPARE(config.tanks[0].fuel_idx, int8_t(-1)); // the load ran: reset applied
    QCOMPARE(FieldToStr(config.azsinfo.name, 19), stationName);
    QCOMPARE(int(config.fuels[fuelSlot].code), fuelCode);
    // A fuel code of 0 in the row means that the slot should be empty, hence active 0.
    QCOMPARE(int(config.fuels[fuelSlot].active), fuelCode ? 1 : 0);
}

void TestCfgFile::parsesIntegers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("decimal") << QByteArray("123") << true << qint64(123);
    // Spaces are accepted before the number but not after it, and a tab is not accepted at all.
    // The sign goes before a hex prefix, never after it.
    QTest::newRow("leading blanks, plus") << QByteArray("  +7") << true << qint64(7);
    QTest::newRow("negative") << QByteArray("-32768") << true << qint64(-32768);
    QTest::newRow("dollar hex") << QByteArray("$1F") << true << qint64(31);
    QTest::newRow("x hex") << QByteArray("xff") << true << qint64(255);
    QTest::newRow("X hex") << QByteArray("X10") << true << qint64(16);
    QTest::newRow("0x hex") << QByteArray("0x1f") << true << qint64(31);
    QTest::newRow("0X hex, negative") << QByteArray("-0X10") << true << qint64(-16);
    QTest::newRow("leading zeros") << QByteArray("007") << true << qint64(7);
    QTest::newRow("largest") << QByteArray("9223372036854775807") << true << qint64(INT64_MAX);
    // The magnitude of the smallest value is one more than the largest positive number, so a
    // parser that builds the positive value first and then negates it would overflow or refuse
    // this one.
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << qint64(INT64_MIN);
    QTest::newRow("largest hex") << QByteArray("$7FFFFFFFFFFFFFFF") << true << qint64(INT64_MAX);
    QTest::newRow("too large") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("too small") << QByteArray("-9223372036854775809") << false << qint64(0);
    // Hex numbers have the same range as decimal ones and do not wrap to a negative value.
    QTest::newRow("hex too large") << QByteArray("$8000000000000000") << false << qint64(0);
    QTest::newRow("empty") << QByteArray("") << false << qint64(0);
    QTest::newRow("sign only") << QByteArray("-") << false << qint64(0);
    QTest::newRow("prefix only") << QByteArray("0x") << false << qint64(0);
    QTest::newRow("trailing blank") << QByteArray("1 ") << false << qint64(0);
    QTest::newRow("tab before") << QByteArray("\t1") << false << qint64(0);
    QTest::newRow("letters") << QByteArray("abc") << false << qint64(0);
    QTest::newRow("hex digit in decimal") << QByteArray("1f") << false << qint64(0);
    QTest::newRow("two signs") << QByteArray("--1") << false << qint64(0);
    QTest::newRow("sign after prefix") << QByteArray("$-1") << false << qint64(0);
    QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
}

void TestCfgFile::parsesIntegers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const auto parsed = CfgText::ParseInt(text);
    QCOMPARE(parsed.has_value(), valid);
    // An empty optional must not be dereferenced; the 0 in the invalid rows is a filler that is
    // never compared.
    if (valid)
        QCOMPARE(qint64(*parsed), value);
}

void TestCfgFile::decodesReferences_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("named") << QByteArray("&quot;&amp;&apos;&lt;&gt;") << QByteArray("\"&'<>");
    QTest::newRow("named, capitals") << QByteArray("&QUOT;&Amp;&aPOS;&LT;&gT;") << QByteArray("\"&'<>");
    QTest::newRow("decimal") << QByteArray("&#196;&#0065;") << QByteArray("\xC4" "A");
    QTest::newRow("hex") << QByteArray("&#xc4;&#X41;") << QByteArray("\xC4" "A");
    QTest::newRow("zero") << QByteArray("a&#0;b") << QByteArray("a\0b", 3);
    // The results are 0, 0x41 and 0xFF. The last number is 10^20 - 1, which does not fit in 64
    // bits; its low 8 bits are all ones, so the decoder has to keep them right while the digits go
    // past that range.
    QTest::newRow("above 255: low 8 bits") << QByteArray("&#256;&#x141;&#99999999999999999999;")
                                          << QByteArray("\0A\xFF", 3);
    QTest::newRow("unknown name kept") << QByteArray("&nbsp;") << QByteArray("&nbsp;");
    QTest::newRow("no semicolon kept") << QByteArray("&amp &#65") << QByteArray("&amp &#65");
    QTest::newRow("no digits kept") << QByteArray("&#;&#x;") << QByteArray("&#;&#x;");
    QTest::newRow("bad digit kept") << QByteArray("&#x4G;&#1a;") << QByteArray("&#x4G;&#1a;");
    QTest::newRow("lone ampersand") << QByteArray("a & b &") << QByteArray("a & b &");
    // The first ampersand starts no known reference and is kept, and decoding resumes at the very
    // next byte, so "&amp;" is still recognized.
    QTest::newRow("reference after a bad one") << QByteArray("&&amp;") << QByteArray("&&");
    // Decoded text is not scanned again: the ampersand from "&amp;" does not form a new reference
    // with "#65;".
    QTest::newRow("escaped reference not decoded twice") << QByteArray("&amp;#65;") << QByteArray("&#65;");
}

void TestCfgFile::decodesReferences()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, bytes);
    COMPARE_BYTES(CfgText::DecodeRefs(value), bytes);
    // Whatever the decoder gives back, the writer escapes so that it decodes again.
    COMPARE_BYTES(CfgText::DecodeRefs(CfgText::Escape(bytes)), bytes);
}

void TestCfgFile::legacyOperPassword()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The settings file does not exist in the fresh directory, so the first check gets the
    // built-in default. Once the key is set, its value takes precedence.
    QSettings settings(dir.filePath("tarn-conf.ini"), QSettings::IniFormat);
    QCOMPARE(LegacyOperPassword(settings), QStringLiteral("528064"));
    settings.setValue("legacy/oper_psw", "111222");
    QCOMPARE(LegacyOperPassword(settings), QStringLiteral("111222"));
}

// Starts a QCoreApplication without a GUI and runs the slots of the class. The .moc file included
// after it is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCfgFile)
#include "tst_cfgfile.moc"
