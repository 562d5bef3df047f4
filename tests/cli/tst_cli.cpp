// tarn-conf-cli against tarn-emu on a pseudo-terminal: its command lines run
// in-process through cli::Run (what the program's main calls), with what they
// print and their exit status; the real executable through QProcess where
// the process is the matter: signals, exit statuses as the shell sees them,
// the INI beside the executable, and a round trip of each kind.
#include "common/CleanStation.h"
#include "common/CliRun.h"
#include "common/EmuProcess.h"
#include "common/ToolRun.h"
#include "config/CfgFile.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

using Run = ToolRun;

// The command line in-process.
Run run(const QStringList &args)
{
    return runCli(args);
}

// The program as a script runs it.
Run runProgram(const QStringList &args, const QString &program = QStringLiteral(TARN_CLI_PATH))
{
    return runTool(program, args);
}

// Places of two printer bytes in the raw "config" image: the start of the printer record plus the
// field's offset in it. They follow the record's layout, so moving a field needs no change here.
constexpr int CutType = ConfigImage::Printer + int(offsetof(TPrinterRec, cut_type));
constexpr int CopyDoc = ConfigImage::Printer + int(offsetof(TPrinterRec, copy_doc));

// A controller holding nothing but the printer's cut and copy settings (which a
// .cfg does not carry), as the sample station has them.
QByteArray blankConfig(const QByteArray &sample)
{
    // The two bytes are kept because a write cannot take them from the file: without them the
    // sample station written over this image could not end byte for byte equal to the sample's
    // own.
    QByteArray image(ConfigImage::Size, '\0');
    image[CutType] = sample[CutType];
    image[CopyDoc] = sample[CopyDoc];
    return image;
}


// Code page 1251 text as a .cfg attribute carries it: bytes from 128 as
// references "&#xHH;", the rest as they are (no sample text needs escaping).
QByteArray attr(const char *cp1251)
{
    QByteArray out;
    for (const char *p = cp1251; *p; ++p) {
        // Plain char may be signed, and 0xC0 would then be negative and pass the test for b < 128
        // as if it were ASCII.
        const auto b = static_cast<unsigned char>(*p);
        // Bytes from 128 up have two hexadecimal digits, so no padding is needed: 0xC0 becomes
        // "&#xC0;", while a comma stays one byte.
        out += b < 128 ? QByteArray(1, char(b)) : "&#x" + QByteArray::number(b, 16).toUpper() + ";";
    }
    return out;
}

// The emulator's sample station as a .cfg, written out by hand from the
// station's values; the table entries up to each tank's hmax come from the
// controller's "tanks.tbl" bytes. Without tables, no tank has a "tbl".
QByteArray sampleDocument(const QByteArray &tanksTbl, bool withTables)
{
    // Indexes count from zero here and from one in what the tool prints: the second row, index 1
    // with fuel 2, is shown as tank 2 with fuel 3. h0 may be negative, as in the third row.
    struct Tank { int index, fuel, hmin, hmax, type, port, adr, h0; };
    const Tank tanks[] = {{0, 0, 100, 3000, 2, 3, 4, 0},
                          {1, 2, 110, 3000, 4, 3, 5, 5},
                          {2, 2, 120, 2800, 7, 3, 6, -10},
                          {3, 0, 90, 2500, 8, 3, 7, 2}};
    // The references hold code page 1251 byte values although the header names iso-8859-1; the
    // tool's files are compared with this byte for byte, header and CR LF included. The literal
    // "\xB9" "7" is split because a hexadecimal escape would otherwise swallow the 7.
    QByteArray d = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                   "  <configure>\r\n"
                   "    <azsinfo organization=\"" + attr("\xCE\xCE\xCE \xD2\xE0\xF0\xED-\xCE\xE9\xEB") +
                   "\" name=\"" + attr("\xC0\xC7\xD1 \xB9" "7") +
                   "\" address=\"" + attr("\xE3. \xD2\xE2\xE5\xF0\xFC, \xF3\xEB. \xD0\xE5\xF7\xED\xE0\xFF, 12") + "\"/>\r\n"
                   "    <fuels>\r\n"
                   "      <item index=\"0\" active=\"1\" code=\"92\" name=\"&#xC0;&#xC8;-92\"/>\r\n"
                   "      <item index=\"1\" active=\"1\" code=\"95\" name=\"&#xC0;&#xC8;-95\"/>\r\n"
                   "      <item index=\"2\" active=\"1\" code=\"777\" name=\"&#xC4;&#xD2;\"/>\r\n"
                   "      <item index=\"3\" active=\"1\" code=\"500\" name=\"&#xC3;&#xE0;&#xE7;\"/>\r\n"
                   "    </fuels>\r\n"
                   "    <tanks>\r\n";
    for (const Tank &t : tanks) {
        d += QStringLiteral("      <item index=\"%1\" active=\"1\" fuel_idx=\"%2\" hmin=\"%3\" hmax=\"%4\">\r\n"
                            "        <adapter type=\"%5\" port=\"%6\" adr=\"%7\" h0=\"%8\"/>\r\n")
                 .arg(t.index).arg(t.fuel).arg(t.hmin).arg(t.hmax).arg(t.type).arg(t.port).arg(t.adr).arg(t.h0)
                 .toLatin1();
        if (withTables) {
            d += "        <tbl>\r\n";
            // A table is 400 volumes of 4 bytes, 1600 bytes in all, for levels 0, 10, 20 and so
            // on. Entries stop at hmax: 2500 gives j from 0 to 250, which is 251 items.
            for (int j = 0; j < 400 && 10 * j <= t.hmax; ++j) {
                // Entry j of a tank lies at 1600 * index + 4 * j: for index 1 and level 50, j is 5
                // and the byte 1620. The value is read as little-endian whatever the host's own
                // order.
                const qint32 volume = qFromLittleEndian<qint32>(tanksTbl.constData() + 1600 * t.index + 4 * j);
                d += QStringLiteral("          <item level=\"%1\" volume=\"%2\"/>\r\n").arg(10 * j).arg(volume).toLatin1();
            }
            d += "        </tbl>\r\n";
        }
        d += "      </item>\r\n";
    }
    // P1 to P5 name the tank behind each nozzle by its zero-based index, and -1 means no nozzle:
    // the second pump's 1, 2, 0 is shown as tanks 2, 3 and 1.
    d += "    </tanks>\r\n"
         "    <pumps>\r\n"
         "      <item index=\"0\" active=\"1\" P1=\"0\" P2=\"1\" P3=\"-1\" P4=\"-1\" P5=\"-1\">\r\n"
         "        <adapter type=\"1\" port=\"3\" adr=\"2\"/>\r\n"
         "      </item>\r\n"
         "      <item index=\"1\" active=\"1\" P1=\"1\" P2=\"2\" P3=\"0\" P4=\"-1\" P5=\"-1\">\r\n"
         "        <adapter type=\"1\" port=\"3\" adr=\"9\"/>\r\n"
         "      </item>\r\n"
         "      <item index=\"2\" active=\"1\" P1=\"3\" P2=\"2\" P3=\"-1\" P4=\"-1\" P5=\"-1\">\r\n"
         "        <adapter type=\"1\" port=\"3\" adr=\"10\"/>\r\n"
         "      </item>\r\n"
         "    </pumps>\r\n"
         "    <modem active=\"1\" port=\"4\" apn=\"internet\" cusd=\"*100#\" admin_tel=\"+79051234567\"/>\r\n"
         "    <printer active=\"1\" port=\"2\" baudrate=\"115200\" parity=\"2\" stopbits=\"0\" timeout=\"1000\" adr=\"3\"/>\r\n"
         "    <www active=\"1\" server=\"monitor.tarn-oil.ru\" port=\"80\" sync_time=\"15\"/>\r\n"
         "    <host active=\"0\" port=\"1\" baudrate=\"9600\" parity=\"1\" stopbits=\"0\" timeout=\"500\" adr=\"5\"/>\r\n"
         "    <users admin_psw=\"7777\" oper_psw=\"1111\"/>\r\n"
         "  </configure>\r\n";
    return d;
}

} // namespace

// Tests the tool's commands against emulated controllers. initTestCase runs first and leaves the
// sample station as raw images and as a .cfg, which the other slots read and must not change.
// Tests share m_dir, so the files they put there need names of their own. A typical test starts an
// emulator, runs the tool, and then compares the exit status, both outputs, the commands the
// emulator received and the files it holds.
class TstCli : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_sampleConfig; // the emulator's sample station: "config"
    QByteArray m_sampleTables; // and "tanks.tbl"
    QString m_sampleCfg;       // that station as a .cfg, every table in it (written by hand)

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static std::unique_ptr<EmuProcess> startEmu(const QStringList &args = {}, const QByteArray &config = {},
                                                const QByteArray &tables = {})
    {
        auto emu = std::make_unique<EmuProcess>(args);
        // The files are put in place before the emulator starts. An empty array keeps the
        // emulator's own sample file, so a test that wants blank tables has to pass 16 * 1600 zero
        // bytes and not an empty array.
        if (!config.isEmpty())
            emu->writeFile(QStringLiteral("config"), config);
        if (!tables.isEmpty())
            emu->writeFile(QStringLiteral("tanks.tbl"), tables);
        // A null result means the emulator did not start. Callers check it with QVERIFY, which
        // leaves the test before the pointer is used.
        return emu->start() ? std::move(emu) : nullptr;
    }

    // The error output is one line naming the program.
    static void verifyOneLine(const QByteArray &err)
    {
        // A failing QVERIFY2 returns from this helper but not from the test that called it: the
        // test is marked as failed and goes on with its next line.
        QVERIFY2(err.startsWith("tarn-conf-cli: "), err.constData());
        // One LF, and that as the last byte: a message that spilled onto a second line would count
        // two and fail.
        QVERIFY2(err.endsWith('\n') && err.count('\n') == 1, err.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The tool's backups go to the user's data folder: here, the test's own.
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        {
            // This emulator runs only to have its two files copied out. They are the reference for
            // the whole class, and the block lets it go before the tests start their own.
            const auto emu = startEmu();
            QVERIFY(emu);
            m_sampleConfig = emu->file(QStringLiteral("config"));
            m_sampleTables = emu->file(QStringLiteral("tanks.tbl"));
        }
        QCOMPARE(m_sampleConfig.size(), ConfigImage::Size);
        // Sixteen tables of 1600 bytes make 25600, though the sample station uses four of them.
        QCOMPARE(m_sampleTables.size(), 16 * TTankTable::Bytes);
        // The document comes from the test's own code and not from the tool, so comparing the
        // tool's output with it is an independent check.
        m_sampleCfg = path(QStringLiteral("sample.cfg"));
        QVERIFY(writeFile(m_sampleCfg, sampleDocument(m_sampleTables, true)));
        // If either byte were zero, the tests that expect an export to lose these settings would
        // pass without showing anything.
        QVERIFY(m_sampleConfig[CutType] != 0 && m_sampleConfig[CopyDoc] != 0);
    }

    // Reading one controller and writing the file to another leaves the second
    // holding the first's files byte for byte, through the expected commands.
    void readThenWriteRoundTripsStation()
    {
        const auto source = startEmu();
        QVERIFY(source);
        const QString cfg = path(QStringLiteral("roundtrip.cfg"));
        Run r = runProgram(
            {QStringLiteral("read"), QStringLiteral("--device"), source->device(), QStringLiteral("-o"), cfg});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray()); // no progress when standard error is not a terminal
        QCOMPARE(readFile(cfg), readFile(m_sampleCfg));
        // A count of 0 reads the file to its end. Each table is read alone, at 1600 times the
        // tank's index, and the twelve tables of tanks not in use are not asked for.
        QCOMPARE(source->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile tanks.tbl 0 1600",
                                                        "rdfile tanks.tbl 1600 1600", "rdfile tanks.tbl 3200 1600",
                                                        "rdfile tanks.tbl 4800 1600"}));

        // Without -o the document goes to standard output. It must be the same bytes as the file,
        // with no other text mixed in.
        const Run toStdout = runProgram({QStringLiteral("read"), QStringLiteral("--device"), source->device()});
        QCOMPARE(toStdout.status, 0);
        QCOMPARE(toStdout.out, readFile(cfg));

        // The target starts with zero tables and an image that is zero but for two bytes, so the
        // write has real differences to send in both files.
        const auto target = startEmu({}, blankConfig(m_sampleConfig), QByteArray(16 * TTankTable::Bytes, '\0'));
        QVERIFY(target);
        // The backup as a flat file (the library's revision is the library tests' matter).
        r = runProgram({QStringLiteral("write"), QStringLiteral("--no-library"), QStringLiteral("--device"),
                        target->device(), cfg});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(target->file(QStringLiteral("config")), m_sampleConfig);
        QCOMPARE(target->file(QStringLiteral("tanks.tbl")), m_sampleTables);

        // The controller's configuration and the four tables to be written are read
        // first; then only the differing pieces of the image, "reload" and the image
        // read back; then each table's differing pieces, read back.
        const QList<QByteArray> commands = target->commands();
        QCOMPARE(commands.mid(0, 5), (QList<QByteArray>{"rdfile config 0 0", "rdfile tanks.tbl 0 1600",
                                                        "rdfile tanks.tbl 1600 1600", "rdfile tanks.tbl 3200 1600",
                                                        "rdfile tanks.tbl 4800 1600"}));
        // From here the index walks through the commands section by section, so the loops check
        // the order as well as the commands themselves.
        qsizetype at = 5;
        while (at < commands.size() && commands[at].startsWith("wrfile config "))
            ++at;
        // The image of 898 bytes in pieces of 32 makes 29 pieces (28 full ones and one of 2
        // bytes). At least one must be sent, and fewer than all of them.
        QVERIFY(at > 5 && at < 5 + 29); // the blank controller already holds some pieces
        QCOMPARE(commands.mid(at, 2), (QList<QByteArray>{"reload", "rdfile config 0 0"}));
        at += 2;
        // For each tank in use: one or more pieces, then that table's read-back, before the next
        // table is begun.
        for (int i = 0; i < 4; ++i) {
            const qsizetype first = at;
            while (at < commands.size() && commands[at].startsWith("wrfile tanks.tbl "))
                ++at;
            QVERIFY(at > first);
            // value() gives an empty array past the end of the list, so a missing read-back fails
            // the comparison here and does not read out of range.
            QCOMPARE(commands.value(at++), "rdfile tanks.tbl " + QByteArray::number(i * 1600) + " 1600");
        }
        QCOMPARE(at, commands.size());
        // A blind write would take one read, 29 pieces, "reload" and 50 pieces (1600 / 32) for
        // each of four tables: 231 commands.
        QVERIFY(commands.size() < 1 + 29 + 1 + 4 * 50); // fewer than the blind write's

        // The list of differences, the statement and the backup of the blank controller.
        QVERIFY2(r.out.contains("Резервуары, 1, Hmax: 0 мм → "), r.out.constData());
        // The backup's path is taken as everything after this text, less the line end, so it has
        // to be the last thing the tool prints.
        const QByteArray tail = "Конфигурация записана и проверена\nРезервная копия: ";
        QVERIFY2(r.out.contains(tail), r.out.constData());
        const QString backup = QString::fromUtf8(r.out.mid(r.out.indexOf(tail) + tail.size()).trimmed());
        QVERIFY2(backup.startsWith(m_dir.filePath(QStringLiteral("data/tarn-conf/backups/"))), qPrintable(backup));
        // The backup is loaded back as a configuration, which shows that it is a usable .cfg
        // holding the controller's state from before the write.
        TTerminalConfig held = EmptyConfig();
        TTankTables heldTables;
        LoadFromFile(backup, held, heldTables, QString());
        // The blank controller had nothing in use (the file has tank 1 and fuel 1 in use).
        QCOMPARE(held.tanks[0].active, uint8_t(0));
        QCOMPARE(held.fuels[0].active, uint8_t(0));
        QCOMPARE(held.fuels[0].name[0], uint8_t(0));
    }

    void controllerFailures_data()
    {
        // The messages are fragments that must all appear in the one error line. The last column
        // says whether "config" must still equal the blank image after the run.
        QTest::addColumn<QStringList>("emuArgs");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("controllerUnchanged");

        // Not even the first command is answered. The 0,5 s in the message is the 500 ms the test
        // passes with --timeout, and the details name the command that got no answer.
        QTest::newRow("read from a silent controller")
            << QStringList{"--silent-after", "0"} << "read"
            << QStringList{"tarn-conf-cli: Не удалось прочитать конфигурацию из контроллера: Контроллер не ответил за "
                           "0,5 с (Команда: rdfile config 0 0)"} << true;
        // The same silence during a write adds that nothing was written, since the first read
        // comes before any piece is sent.
        QTest::newRow("write to a silent controller")
            << QStringList{"--silent-after", "0"} << "write"
            << QStringList{"tarn-conf-cli: Не удалось прочитать конфигурацию из контроллера: Контроллер не ответил за "
                           "0,5 с: В контроллер ничего не записано (Команда: rdfile config 0 0)"} << true;
        // Ten commands are answered: the five reads and then five pieces of "config". The hang-up
        // therefore falls among the pieces, and the tool can say for certain that the file is
        // partly written.
        QTest::newRow("hang-up in the configuration")
            << QStringList{"--hangup-after", "10"} << "write"
            << QStringList{"tarn-conf-cli: Не удалось записать конфигурацию в контроллер: ",
                           "(Команда: wrfile config ", "Контроллер содержит частично записанный файл \"config\": повторите запись; "
                           "резервная копия: "}
            << false;
        // The piece is stored but its answer never comes. The tool cannot know which of the two
        // happened, so the message says the controller may hold a partly written file.
        QTest::newRow("hang-up after the first piece was stored")
            << QStringList{"--hangup-after-wrfile", "1"} << "write"
            << QStringList{"tarn-conf-cli: Не удалось записать конфигурацию в контроллер: ", "(Команда: wrfile config 0 ",
                           ": Контроллер может содержать частично записанный файл \"config\": повторите запись; "
                           "резервная копия: "}
            << false;
        // By then "config", "reload" and the first table are done and the second table is under
        // way. The message has to sort the tables into written, partly written and untouched, each
        // with its number.
        QTest::newRow("hang-up between tables")
            << QStringList{"--hangup-after", "81"} << "write"
            << QStringList{"tarn-conf-cli: Не удалось записать градуировочную таблицу резервуара 2 в контроллер: ",
                           "(Команда: wrfile tanks.tbl ",
                           ": Конфигурация записана и принята в работу; записана таблица резервуара 1; таблица "
                           "резервуара 2 в файле \"tanks.tbl\" записана частично; таблицы резервуаров 3, 4 не "
                           "записаны, в контроллере прежние: повторите запись; резервная копия: "}
            << false;
    }
    void controllerFailures()
    {
        QFETCH(QStringList, emuArgs);
        QFETCH(QString, command);
        QFETCH(QStringList, messages);
        QFETCH(bool, controllerUnchanged);

        const QByteArray blank = blankConfig(m_sampleConfig);
        const QByteArray zeroTables(16 * TTankTable::Bytes, '\0');
        const auto emu = startEmu(emuArgs, blank, zeroTables);
        QVERIFY(emu);
        // The row's name goes into the file name, so a file left by one row cannot be taken for
        // the output of another.
        const QString out = path(QStringLiteral("failure-%1.cfg").arg(QTest::currentDataTag()));
        QStringList args{command, QStringLiteral("--device"), emu->device(), QStringLiteral("--timeout"),
                         QStringLiteral("500")};
        // A read names its output file and a write names the file to send; the device and the
        // time-out before them are common to both.
        args << (command == QLatin1String("read") ? QStringList{QStringLiteral("-o"), out} : QStringList{m_sampleCfg});

        const Run r = run(args);
        QCOMPARE(r.status, 1);
        verifyOneLine(r.err);
        for (const QString &message : messages)
            QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        // A read that failed must not leave a file behind, not even an empty one. A write does not
        // use this name at all.
        QVERIFY(!QFile::exists(out));
        // Comparing two truth values checks both directions: a row that expects damage fails if
        // the image is still the blank one.
        QCOMPARE(emu->file(QStringLiteral("config")) == blank, controllerUnchanged);
        // The tables are compared in the unchanged rows alone, because the hang-up between tables
        // leaves some of them written.
        if (controllerUnchanged)
            QCOMPARE(emu->file(QStringLiteral("tanks.tbl")), zeroTables);
    }

    // A write whose "reload" goes unanswered tells to write again with
    // --reload, and that write sends "reload" although nothing differs.
    void unansweredReloadIsSentWithReload()
    {
        const QByteArray blank = blankConfig(m_sampleConfig);
        const QByteArray zeroTables(16 * TTankTable::Bytes, '\0');
        // The empty string keeps the place of the device, which differs from one emulator to the
        // next.
        const QStringList device{QStringLiteral("--device"), QString(), QStringLiteral("--timeout"),
                                 QStringLiteral("1000")};
        const auto args = [&](const EmuProcess &emu, const QStringList &more) {
            QStringList a{QStringLiteral("write")};
            a << device;
            // The list now reads "write", "--device", "", "--timeout", "1000", so index 2 is the
            // device's place. Adding an argument ahead of it would move that index.
            a[2] = emu.device();
            return a << more << m_sampleCfg;
        };
        // Where "reload" falls among the write's commands.
        qsizetype reloadAt = -1;
        {
            const auto emu = startEmu({}, blank, zeroTables);
            QVERIFY(emu);
            QCOMPARE(run(args(*emu, {QStringLiteral("--no-backup")})).status, 0);
            // The zero-based index equals the number of commands sent before "reload". If it is
            // 20, the emulator below answers 20 commands and hangs up on the 21st, which is
            // "reload".
            reloadAt = emu->commands().indexOf("reload");
            QVERIFY(reloadAt > 0);
        }
        // The starting files are the same as in the counting run, so the tool plans the same
        // commands and the hang-up falls on "reload" again.
        const auto emu = startEmu({QStringLiteral("--hangup-after"), QString::number(reloadAt)}, blank, zeroTables);
        QVERIFY(emu);
        const Run lost = run(args(*emu, {QStringLiteral("--no-backup")}));
        QCOMPARE(lost.status, 1);
        verifyOneLine(lost.err);
        QVERIFY2(lost.err.contains("контроллер не подтвердил, что принял её в работу (\"reload\")"),
                 lost.err.constData());
        QVERIFY2(lost.err.contains("выполните запись ещё раз с --reload"), lost.err.constData());

        // The new emulator takes over the files as the broken write left them: "config" is
        // complete but was never confirmed as accepted.
        const auto again = startEmu({}, emu->file(QStringLiteral("config")), emu->file(QStringLiteral("tanks.tbl")));
        QVERIFY(again);
        // The image already equals the file, so this write has no piece of it to send and no
        // reason of its own to send "reload". The tables, which come after "reload", may still be
        // written here.
        const Run plain = run(args(*again, {QStringLiteral("--no-backup")}));
        QCOMPARE(plain.status, 0);
        QVERIFY(!again->commands().contains("reload"));
        // The emulator keeps its list of commands between runs; the count marks where the next
        // run's begin.
        const qsizetype before = again->commands().size();
        const Run reload = run(args(*again, {QStringLiteral("--no-backup"), QStringLiteral("--reload")}));
        QCOMPARE(reload.status, 0);
        QVERIFY2(reload.out.contains("Различий нет\n"), reload.out.constData());
        QVERIFY2(reload.out.contains("Различий нет; контроллер принял конфигурацию в работу (\"reload\")"),
                 reload.out.constData());
        QCOMPARE(again->commands().mid(before).count("reload"), 1);
        QCOMPARE(again->commands().constLast(), QByteArray("reload"));
    }

    // "reload" unanswered is owed to the station: the tool's next write to it
    // sends "reload" although nothing differs (no --reload), and the write
    // after that has nothing to send.
    void unansweredReloadIsOwedToTheStation()
    {
        const QString edited = path(QStringLiteral("owed-apn.cfg"));
        // Leaving the tables out keeps the plan down to "config". The new name changes bytes from
        // 664 to 672, and those lie in two pieces of 32 bytes, the ones at 640 and 672.
        QVERIFY(writeFile(edited, sampleDocument(m_sampleTables, false).replace("apn=\"internet\"", "apn=\"owed\"")));
        // The same station on one line: a link of the test's own to each emulator in turn.
        const QString line = path(QStringLiteral("owed-line"));
        // Each call names the same link path, so the tool sees one station although the emulator
        // behind the link changes between calls.
        const auto write = [&] {
            return run({QStringLiteral("write"), QStringLiteral("--no-backup"), QStringLiteral("--no-library"),
                        QStringLiteral("--device"), line, edited});
        };
        // The read is command 1, the two pieces 2 and 3; the controller hangs up on "reload".
        const auto first = startEmu({QStringLiteral("--hangup-after"), QStringLiteral("3")}, m_sampleConfig,
                                    m_sampleTables);
        QVERIFY(first);
        QVERIFY(QFile::link(first->device(), line));
        const Run lost = write();
        QCOMPARE(lost.status, 1);
        QVERIFY2(lost.err.contains("контроллер не подтвердил, что принял её в работу (\"reload\")"),
                 lost.err.constData());
        // The emulator did receive "reload" and hung up without answering, so the tool cannot tell
        // whether the new configuration is in use.
        QCOMPARE(first->commands().constLast(), QByteArray("reload"));

        // The second emulator starts from the first one's files. "config" already holds the edited
        // name, and a comparison with the file finds nothing to write.
        const auto again = startEmu({}, first->file(QStringLiteral("config")), first->file(QStringLiteral("tanks.tbl")));
        QVERIFY(again);
        // QFile::link does not replace an existing name, so the old link is removed before the
        // path can lead to the new emulator.
        QVERIFY(QFile::remove(line) && QFile::link(again->device(), line));
        Run r = write();
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Различий нет\nРазличий нет; контроллер принял конфигурацию в работу (\"reload\")\n"));
        // The read shows no difference and the owed "reload" follows at once. There is no
        // read-back, as no piece was written.
        QCOMPARE(again->commands(), (QList<QByteArray>{"rdfile config 0 0", "reload"}));
        // The answered "reload" has settled the debt, so the same command line now ends after its
        // read; the count of "reload" below stays at 1 over both writes.
        r = write();
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Различий нет\nРазличий нет: в контроллер ничего не записано\n"));
        QCOMPARE(again->commands().count("reload"), 1);
        // Another station on another line was never owed one.
        const auto other = startEmu({}, again->file(QStringLiteral("config")));
        QVERIFY(other);
        r = run({QStringLiteral("write"), QStringLiteral("--no-backup"), QStringLiteral("--no-library"),
                 QStringLiteral("--device"), other->device(), edited});
        QCOMPARE(r.status, 0);
        QVERIFY(!other->commands().contains("reload"));
    }

    // A table that cannot be read is reported and left out; the file is saved.
    void readSavesWithoutTablesItCannotRead()
    {
        // Two commands are answered, "config" and the first table. The read of the second table is
        // the one that meets silence.
        const auto emu = startEmu({QStringLiteral("--silent-after"), QStringLiteral("2")});
        QVERIFY(emu);
        const QString cfg = path(QStringLiteral("partial.cfg"));
        const Run r = run({QStringLiteral("read"), QStringLiteral("--device"), emu->device(),
                           QStringLiteral("--timeout"), QStringLiteral("500"), QStringLiteral("-o"), cfg});
        QCOMPARE(r.status, 3);
        const QList<QByteArray> lines = r.err.trimmed().split('\n');
        // The first line carries the cause, found at tank 2. Tanks 3 and 4 get a line each of
        // their own, so a script can see every table that is not in the file.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(QString::fromUtf8(lines[0]),
                 QStringLiteral("tarn-conf-cli: Не удалось прочитать градуировочную таблицу резервуара 2 из "
                                "контроллера: Контроллер не ответил за 0,5 с: таблица не сохранена"));
        QVERIFY(lines[1].startsWith("tarn-conf-cli: резервуар 3: "));
        QVERIFY(lines[2].startsWith("tarn-conf-cli: резервуар 4: "));

        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        LoadFromFile(cfg, config, tables, QString());
        QVERIFY(tables[0].Loaded);
        QCOMPARE(tables[0].ToBytes(), m_sampleTables.left(TTankTable::Bytes));
        // Tables that were not read must come back as not loaded. A table of zeros would look like
        // a real reading of an empty calibration.
        for (int i = 1; i < 4; ++i)
            QVERIFY(!tables[size_t(i)].Loaded);
        // The tank itself stays in use in the file: losing its table does not lose its settings.
        QCOMPARE(config.tanks[3].active, uint8_t(1));
    }

    // --port and the INI's chosen port resolve through the window's tarn-conf.ini
    // beside the executable.
    void portFromWindowSettings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("chosen");   // conn/port
        QTest::addColumn<QString>("mapped");   // the port the emulator's line is mapped to
        // The emulator's line is mapped to port 5 in this row and to port 7 in the next, while the
        // port chosen in the INI is 5 in both.
        QTest::newRow("port chosen in the window") << QStringList{} << "5" << "5";
        QTest::newRow("--port") << QStringList{"--port", "7"} << "5" << "7";
    }
    void portFromWindowSettings()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, chosen);
        QFETCH(QString, mapped);
        const auto emu = startEmu();
        QVERIFY(emu);
        // The tool looks for the INI beside its own executable. A copy in a folder of its own
        // keeps the test from touching an INI in the build's folder.
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString exe = bin.filePath(QStringLiteral("tarn-conf-cli"));
        QVERIFY(QFile::copy(QStringLiteral(TARN_CLI_PATH), exe));
        // The owner's rights are set outright, execute included, so that starting the copy does
        // not depend on what the copying carried over.
        QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        {
            QSettings ini(bin.filePath(QStringLiteral("tarn-conf.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("conn/port"), chosen);
            // Port 5 first leads to a device that does not exist. In the first row the next line
            // replaces it with the emulator's; in the --port 7 row it stays, so a tool that
            // ignored --port would fail to open its port.
            ini.setValue(QStringLiteral("ports/5"), bin.filePath(QStringLiteral("no-such-device")));
            ini.setValue(QStringLiteral("ports/") + mapped, emu->device());
            // The tool is another process and reads the file from disk, so the values have to be
            // written out before it starts.
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        const QString cfg = bin.filePath(QStringLiteral("station.cfg"));
        const Run r =
            runProgram(QStringList{QStringLiteral("read")} + args + QStringList{QStringLiteral("-o"), cfg}, exe);
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(readFile(cfg), readFile(m_sampleCfg));
    }

    // import builds what a read and a save would; export gives back the images
    // a write would send, and importing those gives the same file again.
    void exportImportRoundTrip()
    {
        const QString image = path(QStringLiteral("rt-config")), tablesImage = path(QStringLiteral("rt-tanks.tbl"));
        QVERIFY(writeFile(image, m_sampleConfig));
        QVERIFY(writeFile(tablesImage, m_sampleTables));
        const QString a = path(QStringLiteral("rt-a.cfg")), b = path(QStringLiteral("rt-b.cfg"));
        Run r = runProgram({QStringLiteral("import"), QStringLiteral("--image"), image, QStringLiteral("--tables"),
                            tablesImage, QStringLiteral("-o"), a});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        // An import of the raw images must equal the hand-written document, the same one a read
        // from the emulator gives.
        QCOMPARE(readFile(a), readFile(m_sampleCfg));

        const QString image2 = path(QStringLiteral("rt-config2")), tables2 = path(QStringLiteral("rt-tanks2.tbl"));
        r = runProgram(
            {QStringLiteral("export"), a, QStringLiteral("--image"), image2, QStringLiteral("--tables"), tables2});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        // The cut and copy settings are not in a .cfg: an image from a file has them zero.
        QByteArray expected = m_sampleConfig;
        expected[CutType] = 0;
        expected[CopyDoc] = 0;
        QCOMPARE(readFile(image2), expected);
        // A .cfg carries entries only up to each tank's hmax, so equality over all 25600 bytes
        // also needs the remaining levels and the unused tables to come out as the sample has
        // them.
        QCOMPARE(readFile(tables2), m_sampleTables);

        r = runProgram({QStringLiteral("import"), QStringLiteral("--image"), image2, QStringLiteral("--tables"), tables2,
                        QStringLiteral("-o"), b});
        QCOMPARE(r.status, 0);
        // The second image differs from the first in the two printer bytes, and the files are
        // still equal because a .cfg has no place for those.
        QCOMPARE(readFile(b), readFile(a));
    }

    // Without the tables image the tanks in use are saved without tables, as a
    // save does when it cannot read them; their export is zeros.
    void importWithoutTables()
    {
        const QString image = path(QStringLiteral("nt-config"));
        QVERIFY(writeFile(image, m_sampleConfig));
        const QString cfg = path(QStringLiteral("nt.cfg"));
        Run r = run({QStringLiteral("import"), QStringLiteral("--image"), image, QStringLiteral("-o"), cfg});
        // Leaving --tables out is the user's choice, so it is told on standard error and the
        // status stays 0. A tables image that is too short gives 3 in importShortTables.
        QCOMPARE(r.status, 0);
        QCOMPARE(QString::fromUtf8(r.err),
                 QStringLiteral("tarn-conf-cli: без --tables: резервуары 1, 2, 3, 4 сохранены без таблиц\n"));

        QCOMPARE(readFile(cfg), sampleDocument(m_sampleTables, false));

        const QString tables = path(QStringLiteral("nt-tanks.tbl"));
        r = run({QStringLiteral("export"), cfg, QStringLiteral("--image"), path(QStringLiteral("nt-config2")),
                 QStringLiteral("--tables"), tables});
        QCOMPARE(r.status, 0);
        // The export writes all sixteen tables at full size even when the file has none, so the
        // image always has the length of a real "tanks.tbl".
        QCOMPARE(readFile(tables), QByteArray(16 * TTankTable::Bytes, '\0'));
    }

    // Files that cannot be used fail with one line and write nothing; "write"
    // checks its file before it opens the port.
    void badFiles_data()
    {
        QTest::addColumn<QStringList>("args"); // %D: the test's folder
        QTest::addColumn<QString>("message");
        // Names an output that the failed command would have made; an empty value means the row
        // has none to look for.
        QTest::addColumn<QString>("notCreated");

        QTest::newRow("show, malformed XML") << QStringList{"show", "%D/bad.cfg"}
                                             << "не удалось загрузить %D/bad.cfg: " << "";
        QTest::newRow("show, a controller image") << QStringList{"show", "%D/image"}
                                                  << "не удалось загрузить %D/image: " << "";
        QTest::newRow("show, missing file") << QStringList{"show", "%D/missing.cfg"}
                                            << "не удалось загрузить %D/missing.cfg: Не удалось открыть файл" << "";
        QTest::newRow("export, malformed XML") << QStringList{"export", "%D/bad.cfg", "--image", "%D/bad-out"}
                                               << "не удалось загрузить %D/bad.cfg: " << "%D/bad-out";
        // The device does not exist either. That the message speaks of the file shows that the
        // file was checked before the port was tried.
        QTest::newRow("write, malformed XML")
            << QStringList{"write", "--device", "%D/no-such-device", "--timeout", "500", "%D/bad.cfg"}
            << "не удалось загрузить %D/bad.cfg: " << "";
        QTest::newRow("import, empty image") << QStringList{"import", "--image", "%D/empty-image", "-o", "%D/e.cfg"}
                                             << "образ %D/empty-image пуст" << "%D/e.cfg";
        // The first image is good and the second is missing: the import must not save what it
        // could already build from the first.
        QTest::newRow("import, missing tables image")
            << QStringList{"import", "--image", "%D/image", "--tables", "%D/missing.tbl", "-o", "%D/m.cfg"}
            << "не удалось открыть файл %D/missing.tbl" << "%D/m.cfg";
    }
    void badFiles()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(QString, notCreated);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The text breaks off with two elements still open, which no XML parser can accept as a
        // complete document.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("bad.cfg")), "<?xml version=\"1.0\"?>\n<configure><fuels>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("empty-image")), QByteArray()));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("image")), m_sampleConfig));
        // The folder's path is known only at run time. It goes into the arguments, the expected
        // message and the output name alike, as the tool repeats the paths it was given.
        for (QString &arg : args)
            arg.replace(QLatin1String("%D"), dir.path());
        message.replace(QLatin1String("%D"), dir.path());
        notCreated.replace(QLatin1String("%D"), dir.path());

        const Run r = run(args);
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        verifyOneLine(r.err);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        // The message alone would not show that the output was left alone, so its absence is
        // checked as well.
        if (!notCreated.isEmpty())
            QVERIFY(!QFile::exists(notCreated));
    }

    // Every section, in order; passwords only as set or not.
    void show_data()
    {
        QTest::addColumn<QString>("file"); // empty: the sample station
        QTest::addColumn<QStringList>("lines");
        // The lines are a selection, which is why fuel 2 and tanks 1 and 3 are absent. They also
        // pin how numbers in the file turn into words: port 3 is shown as RS485-2, port 2 as
        // RS485-1, parity 2 as EVEN, parity 1 as ODD and stopbits 0 as one stop bit.
        QTest::newRow("sample station")
            << QString()
            << QStringList{"АЗС",
                           "  Организация: \"ООО Тарн-Ойл\"",
                           "  Название: \"АЗС №7\"",
                           "  Адрес: \"г. Тверь, ул. Речная, 12\"",
                           "Топливо",
                           "  1. \"АИ-92\", код 92",
                           "  3. \"ДТ\", код 777",
                           "Резервуары",
                           "  2. топливо 3 \"ДТ\"; уровнемер PetroVend, порт RS485-2, адрес 5; h0 5, hmin 110, "
                           "hmax 3000; градуировочная таблица есть",
                           "  4. топливо 1 \"АИ-92\"; уровнемер ОВЕН МВ110, порт RS485-2, адрес 7; h0 2, hmin 90, "
                           "hmax 2500; градуировочная таблица есть",
                           "ТРК",
                           "  2. тип 1, порт RS485-2, адрес 9; пистолеты: 1 → резервуар 2, 2 → резервуар 3, "
                           "3 → резервуар 1",
                           "Устройства",
                           "  Модем: включён, порт UART, APN \"internet\", USSD \"*100#\", "
                           "телефон администратора \"+79051234567\"",
                           "  Принтер: включён, порт RS485-1, адрес 3, 115200 бод, чётность EVEN, стоп-бит 1, "
                           "таймаут 1000",
                           "  Сервер: включён, \"monitor.tarn-oil.ru\", порт 80, синхронизация 15",
                           "  Хост: выключен, порт RS232, адрес 5, 9600 бод, чётность ODD, стоп-бит 1, "
                           "таймаут 500",
                           "Пароли",
                           "  Администратор: задан",
                           "  Оператор: задан"};
        // An unused section still prints its heading, followed by "нет", so the list expects that
        // same line three times, once under each of three headings.
        QTest::newRow("empty station")
            << QStringLiteral(TARN_TEST_DATA "/empty.cfg")
            << QStringList{"АЗС", "  Организация: \"\"", "Топливо", "  нет", "Резервуары", "  нет", "ТРК", "  нет",
                           "Устройства", "  Модем: выключен, порт -, APN \"\", USSD \"\", телефон администратора \"\"",
                           "Пароли", "  Администратор: не задан", "  Оператор: не задан"};
    }
    void show()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        const Run r = run({QStringLiteral("show"), file.isEmpty() ? m_sampleCfg : file});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        const QStringList printed = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
        // The search for each expected line starts after the one found before it, so the order is
        // checked while other printed lines may stand in between.
        qsizetype at = 0;
        for (const QString &line : lines) {
            // indexOf on a string list compares whole elements: a line with extra text at its end
            // does not count as found.
            const qsizetype found = printed.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + line));
            // Moving one past the match keeps one printed line from serving two expectations,
            // which matters for the repeated "нет".
            at = found + 1;
        }
        // The sample's passwords are 7777 and 1111.
        QVERIFY(!r.out.contains("7777") && !r.out.contains("1111"));
    }

    // diff: two files, or a file and the controller; statuses as diff(1) gives them.
    void diff()
    {
        const QString plain = path(QStringLiteral("diff-a.cfg"));
        const QString edited = path(QStringLiteral("diff-b.cfg"));
        const QByteArray document = sampleDocument(m_sampleTables, false);
        QVERIFY(writeFile(plain, document));
        // Two edits in different sections: tank 3's hmax and the modem's access point. The first
        // pattern includes the fuel and hmin so that it fits one tank and no other.
        QVERIFY(writeFile(edited, QByteArray(document)
                                      .replace("fuel_idx=\"2\" hmin=\"120\" hmax=\"2800\"",
                                               "fuel_idx=\"2\" hmin=\"120\" hmax=\"2700\"")
                                      .replace("apn=\"internet\"", "apn=\"inet\"")));

        // Equal files print nothing and give 0; differences give 1. Troubles have to use other
        // numbers, or a script could not tell them from a difference.
        Run r = run({QStringLiteral("diff"), plain, plain});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray());
        r = run({QStringLiteral("diff"), plain, edited});
        QCOMPARE(r.status, 1);
        // Each line gives the place, then the first operand's value, an arrow and the second
        // operand's value.
        QCOMPARE(r.out, QByteArray("Резервуары, 3, Hmax: 2800 мм → 2700 мм\n"
                                   "Модем, APN: «internet» → «inet»\n"));
        QCOMPARE(r.err, QByteArray());

        // The controller: its tables for the tanks the file carries.
        QByteArray tables = m_sampleTables;
        // Entry 5 of the first table is level 50. Its real volume is read before the next line
        // overwrites it, because the expected message needs both values.
        const qint32 volume = qFromLittleEndian<qint32>(tables.constData() + 4 * 5);
        qToLittleEndian<qint32>(12345, tables.data() + 4 * 5); // tank 1, level 50
        const auto emu = startEmu({}, m_sampleConfig, tables);
        QVERIFY(emu);
        // The word "controller" stands for the station on the device. As the first operand its
        // 12345 is printed on the left and the file's volume on the right.
        r = run({QStringLiteral("diff"), QStringLiteral("--device"), emu->device(), QStringLiteral("controller"),
                 m_sampleCfg});
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Резервуары, 1, Град. табл., уровень 50: 12345 → %1\n").arg(volume));
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile tanks.tbl 0 1600",
                                                     "rdfile tanks.tbl 1600 1600", "rdfile tanks.tbl 3200 1600",
                                                     "rdfile tanks.tbl 4800 1600"}));
        // The controller may be either operand. Its changed table goes unnoticed here, since the
        // file on the other side has no tables to compare it with.
        r = run({QStringLiteral("diff"), QStringLiteral("--device"), emu->device(), plain, QStringLiteral("controller")});
        QCOMPARE(r.status, 0); // no tables in the file: none read, none compared
        QCOMPARE(r.out, QByteArray());
    }

    // A table the controller cannot send is left out of diff's comparison,
    // the rest compared and printed; which tables were not compared is said
    // on standard error, and the status is 3.
    void diffSaysWhichTablesWereNotCompared()
    {
        QByteArray tables = m_sampleTables;
        const qint32 volume = qFromLittleEndian<qint32>(tables.constData() + 4 * 5);
        qToLittleEndian<qint32>(12345, tables.data() + 4 * 5); // tank 1, level 50
        // "config" and table 1 are answered; the controller hangs up on table 2.
        const auto emu = startEmu({QStringLiteral("--hangup-after"), QStringLiteral("2")}, m_sampleConfig, tables);
        QVERIFY(emu);
        const Run r = run({QStringLiteral("diff"), QStringLiteral("--device"), emu->device(),
                           QStringLiteral("controller"), m_sampleCfg});
        // A difference was found, which alone would give 1. The incomplete comparison takes
        // precedence, so a script does not take the list for the whole truth.
        QCOMPARE(r.status, 3);
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Резервуары, 1, Град. табл., уровень 50: 12345 → %1\n").arg(volume));
        verifyOneLine(r.err);
        // Three tables are missing but one line names them all, with the cause met at the first of
        // them. After the hang-up there is no line left on which to ask for tanks 3 and 4.
        QVERIFY2(r.err.startsWith("tarn-conf-cli: Таблицы резервуаров 2, 3, 4 не прочитаны и не сравнены: Не удалось "
                                  "прочитать градуировочную таблицу резервуара 2 из контроллера"),
                 r.err.constData());
    }

    void diffFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // The rows with status 2 are wrong command lines. Those with 3 are well-formed commands
        // that could not read one of their sides.
        QTest::newRow("one side") << QStringList{"diff", "a.cfg"} << 2;
        QTest::newRow("controller twice") << QStringList{"diff", "--device", "/dev/null", "controller", "controller"} << 2;
        // A port has no meaning when both sides are files, and the tool refuses it as a mistake in
        // place of ignoring it.
        QTest::newRow("port without the controller") << QStringList{"diff", "--port", "3", "a.cfg", "b.cfg"} << 2;
        QTest::newRow("missing file") << QStringList{"diff", "/no/such.cfg", "/no/other.cfg"} << 3;
        QTest::newRow("no controller") << QStringList{"diff", "--device", "/no/such/tty", "controller", "SAMPLE"} << 3;
    }

    void diffFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        // SAMPLE in a row is replaced by the path of the sample station's file, so that in the
        // missing-controller row the other side is a good one.
        args.replaceInStrings(QStringLiteral("SAMPLE"), m_sampleCfg);
        const Run r = run(args);
        QCOMPARE(r.status, status);
        // A failed comparison prints nothing on standard output, so it cannot be mistaken for a
        // list of differences.
        QCOMPARE(r.out, QByteArray());
        verifyOneLine(r.err);
    }

    // write --dry-run lists and sends nothing; --no-backup --no-verify sends the pieces and "reload" only.
    void writeOptions()
    {
        const QString edited = path(QStringLiteral("write-apn.cfg"));
        // The file has no tables and differs from the controller in one field, so the exact output
        // and the exact commands can both be foretold.
        QVERIFY(writeFile(edited, sampleDocument(m_sampleTables, false).replace("apn=\"internet\"", "apn=\"inet\"")));
        const auto emu = startEmu({}, m_sampleConfig, m_sampleTables);
        QVERIFY(emu);
        Run r = run({QStringLiteral("write"), QStringLiteral("--dry-run"), QStringLiteral("--device"), emu->device(),
                     edited});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Модем, APN: «internet» → «inet»\n"));
        // A dry run has to read the controller to find the differences, and that one read is all
        // it sends.
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
        QCOMPARE(emu->file(QStringLiteral("config")), m_sampleConfig);

        // The folder is named although --no-backup is given: if a backup were made after all, the
        // folder would be there at the end of the test.
        const QString backups = path(QStringLiteral("no-backups"));
        r = run({QStringLiteral("write"), QStringLiteral("--no-backup"), QStringLiteral("--no-verify"),
                 QStringLiteral("--backup-dir=") + backups, QStringLiteral("--device"), emu->device(), edited});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Модем, APN: «internet» → «inet»\nКонфигурация записана без проверки\n"));
        // apn's length byte at 664 and its text to 672: the pieces at 640 and 672.
        const QList<QByteArray> sent = emu->commands().mid(2);
        // The first two commands are skipped: the dry run's read and this write's own. What is
        // left is two pieces and "reload", with no read-back because of --no-verify.
        QCOMPARE(sent.size(), 3);
        QVERIFY(sent[0].startsWith("wrfile config 640 "));
        QVERIFY(sent[1].startsWith("wrfile config 672 "));
        QCOMPARE(sent[2], QByteArray("reload"));
        // The length is passed because a plain C string would end at the first zero. The field now
        // reads 4, "inet" and four zeros, so nothing of the longer old name is left behind the new
        // one.
        QCOMPARE(emu->file(QStringLiteral("config")).mid(664, 9), QByteArray("\x04inet\0\0\0\0", 9));
        QVERIFY(!QFileInfo::exists(backups));
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        // The output columns hold fragments to be found. An empty one is stricter: that stream has
        // to be empty.
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Команды:\n  read " << "";
        // Asking a command for help must work without the operands and options that the command
        // otherwise requires.
        for (const char *command : {"read", "write", "export", "import", "show"}) {
            QTest::addRow("%s --help", command)
                << QStringList{command, "--help"} << 0
                << QStringLiteral("Использование: tarn-conf-cli %1 ").arg(QLatin1String(command)) << "";
        }
        QTest::newRow("version") << QStringList{"--version"} << 0 << "tarn-conf-cli " TARN_VERSION "\n" << "";
        QTest::newRow("version of a command") << QStringList{"show", "--version"} << 0
                                              << "tarn-conf-cli " TARN_VERSION "\n" << "";
        QTest::newRow("no command") << QStringList{} << 2 << "" << "не указана команда";
        QTest::newRow("unknown command") << QStringList{"fetch"} << 2 << "" << "неизвестная команда \"fetch\"";
        // "--port" is a valid option of read but not of show, so options are checked for each
        // command and not against one common list.
        QTest::newRow("option of another command")
            << QStringList{"show", "--port", "1", "x.cfg"} << 2 << "" << "show: неизвестный параметр \"--port\"";
        QTest::newRow("port and device") << QStringList{"read", "--port", "1", "--device", "/dev/null"} << 2 << ""
                                         << "--port и --device исключают друг друга";
        // The device does not exist, yet the complaint is about the number: the command line is
        // checked in full before the port is tried.
        QTest::newRow("timeout not a number")
            << QStringList{"read", "--device", "/no/such/device", "--timeout", "soon"} << 2 << ""
            << "--timeout требует целое число больше нуля";
        // The same mistake written with an equals sign must lead to the same message as the form
        // with a space.
        QTest::newRow("--name=value")
            << QStringList{"read", "--device=/no/such/device", "--timeout=soon"} << 2 << ""
            << "read: --timeout требует целое число больше нуля";
        // An empty value after the equals sign counts as no value, the same as an option standing
        // last on the line.
        QTest::newRow("--name= without value") << QStringList{"import", "--image=", "-o", "x.cfg"} << 2 << ""
                                               << "import: после --image нужно значение";
        // The two spellings name one option, so using both is a repetition. The tool refuses it
        // and does not silently let the last one win.
        QTest::newRow("option given twice") << QStringList{"import", "--image", "a", "--image=b", "-o", "x.cfg"}
                                            << 2 << "" << "import: --image указан дважды";
        QTest::newRow("option without value") << QStringList{"export", "x.cfg", "--image"} << 2 << ""
                                              << "после --image нужно значение";
        QTest::newRow("export without image") << QStringList{"export", "x.cfg"} << 2 << "" << "не указан --image";
        QTest::newRow("import without output") << QStringList{"import", "--image", "x"} << 2 << ""
                                               << "не указан -o FILE.cfg";
        QTest::newRow("write without file") << QStringList{"write", "--device", "/dev/null"} << 2 << ""
                                            << "укажите один файл .cfg";
        QTest::newRow("diff with one operand") << QStringList{"diff", "a.cfg"} << 2 << ""
                                               << "diff: нужно аргументов: 2, указано: 1 (см. --help)";
        QTest::newRow("diff with three operands") << QStringList{"diff", "a.cfg", "b.cfg", "c.cfg"} << 2 << ""
                                                  << "diff: лишний аргумент \"c.cfg\"";
        // The 1 after --tank belongs to the option, so one operand is counted, a.cfg, where two
        // are needed.
        QTest::newRow("table import without its CSV") << QStringList{"table", "import", "a.cfg", "--tank", "1"} << 2
                                                      << "" << "нужно аргументов: 2, указано: 1 (см. --help)";
    }
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = run(args);
        QCOMPARE(r.status, status);
        // An expected text is looked for inside the output, but no text expected means that the
        // stream must be empty.
        if (out.isEmpty())
            QCOMPARE(r.out, QByteArray());
        else
            QVERIFY2(r.out.contains(out.toUtf8()), r.out.constData());
        if (err.isEmpty()) {
            QCOMPARE(r.err, QByteArray());
        } else {
            verifyOneLine(r.err);
            QVERIFY2(r.err.contains(err.toUtf8()), r.err.constData());
        }
    }

    // check on a file: nothing and 0 for a station that holds together, the
    // finding's line and 1 for one that does not, notices alone 0.
    void checkFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("clean") << QString() << 0 << QByteArray();
        // One tank is taken out of use while a nozzle of pump 2 still points at it. The line
        // starts with the finding's code, then gives the place and the explanation.
        QTest::newRow("nozzle on a tank not in use")
            << QStringLiteral("tank3off") << 1
            << QByteArray("nozzle-tank: ТРК, 2, Пистолет->Резервуар 1: ТРК 2, пистолет 1: резервуар 3 не в работе\n");
        // A notice is marked with "замечание" and does not change the status, unlike the warning
        // in the row above.
        QTest::newRow("notice only")
            << QStringLiteral("address0") << 0
            << QByteArray("address-zero: ТРК, 2, Контроллер Адрес: замечание: Контроллер ТРК 2 с адресом 0: у многих "
                          "устройств это общий (широковещательный) или не заданный адрес\n");
    }
    void checkFile()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        TTerminalConfig station = CleanStation();
        // The array counts from zero and the messages from one: tanks[2] is tank 3, and pumps[1]
        // below is pump 2.
        if (fault == QLatin1String("tank3off"))
            station.tanks[2].active = 0;
        if (fault == QLatin1String("address0"))
            station.pumps[1].adapter_adr = 0;
        const QString cfg = path(QStringLiteral("check-%1.cfg").arg(fault));
        // Apart from the one fault the station is the helper's, so the expected output can be
        // compared whole, and any further finding would fail the test.
        QVERIFY(writeFile(cfg, WriteCfg(station, CleanTables())));
        const Run r = run({QStringLiteral("check"), cfg});
        // For check the findings are the result and go to standard output. For write they are
        // remarks and go to standard error, as writeShowsFindingsAndStrictRefuses expects.
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, out);
        QCOMPARE(r.status, status);
    }

    // check on the controller reads its configuration and the tables of the
    // tanks in use, and writes nothing.
    void checkController()
    {
        const TTerminalConfig station = CleanStation();
        const TTankTables tables = CleanTables();
        QByteArray tbl;
        for (const TTankTable &t : tables)
            tbl += t.ToBytes();
        // The second table, bytes 1600 to 3199, is replaced by zeros of the same length, so the
        // tables after it keep their places.
        tbl.replace(1 * TTankTable::Bytes, TTankTable::Bytes, QByteArray(TTankTable::Bytes, '\0')); // tank 2: zeros
        const auto emu = startEmu({}, ConfigToImage(station), tbl);
        QVERIFY(emu);
        const Run r = run({QStringLiteral("check"), QStringLiteral("--device"), emu->device()});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, QByteArray("table-zero: Резервуары, 2, Град. табл.: Градуировочная таблица резервуара 2 вся из "
                                   "нулей\n"));
        // A finding on the controller gives the same status as one in a file.
        QCOMPARE(r.status, 1);
        // One read for "config" and one for each of the first three tables; with no other command
        // in the list, nothing was written.
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile tanks.tbl 0 1600",
                                                     "rdfile tanks.tbl 1600 1600", "rdfile tanks.tbl 3200 1600"}));
    }

    void checkArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");
        // The file and the device exclude each other because check looks at one station. The whole
        // message is compared, so a change of its wording has to be made here too.
        QTest::newRow("file and controller") << QStringList{"check", "a.cfg", "--device", "/dev/null"}
                                             << QByteArray("tarn-conf-cli: check: укажите файл .cfg или контроллер "
                                                           "(--port, --device), не то и другое\n");
        QTest::newRow("two files") << QStringList{"check", "a.cfg", "b.cfg"}
                                   << QByteArray("tarn-conf-cli: check: лишний аргумент \"b.cfg\"\n");
    }
    void checkArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        const Run r = run(args);
        QCOMPARE(r.err, err);
        QCOMPARE(r.status, 2);
    }

    void checkMissingFileIsAFailure()
    {
        const Run r = run({QStringLiteral("check"), path(QStringLiteral("no-such.cfg"))});
        // Status 1 is taken by findings, so a file that cannot be read needs another number.
        QCOMPARE(r.status, 3);
        verifyOneLine(r.err);
        QCOMPARE(r.out, QByteArray());
    }

    // write prints the findings before it writes; --strict refuses a warning
    // after reading, with nothing written, and writes a file that has only
    // notices.
    void writeShowsFindingsAndStrictRefuses_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("err");
        const QByteArray warning =
            "nozzle-tank: ТРК, 2, Пистолет->Резервуар 1: ТРК 2, пистолет 1: резервуар 3 не в работе\n";
        const QByteArray notice = "address-zero: ТРК, 2, Контроллер Адрес: замечание: Контроллер ТРК 2 с адресом 0: у "
                                  "многих устройств это общий (широковещательный) или не заданный адрес\n";
        // With --strict the finding is printed first and the refusal after it, so the user sees
        // what has to be put right.
        QTest::newRow("warning, strict")
            << QStringLiteral("tank3off") << true << 1
            << warning + "tarn-conf-cli: в конфигурации есть предупреждения (--strict): ничего не записано\n";
        // Without --strict the same warning is printed and the write goes ahead with status 0.
        QTest::newRow("warning") << QStringLiteral("tank3off") << false << 0 << warning;
        QTest::newRow("notice only, strict") << QStringLiteral("address0") << true << 0 << notice;
        QTest::newRow("notice only") << QStringLiteral("address0") << false << 0 << notice;
        QTest::newRow("clean, strict") << QString() << true << 0 << QByteArray();
    }
    void writeShowsFindingsAndStrictRefuses()
    {
        QFETCH(QString, fault);
        QFETCH(bool, strict);
        QFETCH(int, status);
        QFETCH(QByteArray, err);
        TTerminalConfig station = CleanStation();
        if (fault == QLatin1String("tank3off"))
            station.tanks[2].active = 0;
        if (fault == QLatin1String("address0"))
            station.pumps[1].adapter_adr = 0;
        // The flag becomes 0 or 1 in the name, so that the strict and the plain row of one fault
        // do not share a file: "write-address0-1.cfg" and "write-address0-0.cfg".
        const QString cfg = path(QStringLiteral("write-%1-%2.cfg").arg(fault).arg(strict));
        QVERIFY(writeFile(cfg, WriteCfg(station, CleanTables())));

        // The blank image differs from the station in any row, so a write that should have been
        // refused cannot go unnoticed.
        const QByteArray before = blankConfig(m_sampleConfig);
        auto emu = startEmu({}, before);
        QVERIFY(emu);
        QStringList args{QStringLiteral("write"), QStringLiteral("--device"), emu->device(), cfg};
        if (strict)
            args << QStringLiteral("--strict");
        const Run r = run(args);
        QCOMPARE(r.err, err);
        QCOMPARE(r.status, status);
        if (status != 0) {
            // The refusal comes after the read of "config" and before any table is read or any
            // piece is sent.
            QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
            QCOMPARE(emu->file(QStringLiteral("config")), before);
        } else {
            // The controller holds the file's station, as a .cfg carries it.
            TTankTables none;
            // Both sides are written out with the same empty tables, which leaves the tables out
            // of the comparison. Going through .cfg text also leaves out the fields a file cannot
            // carry.
            ResetTankTables(none);
            QCOMPARE(QString::fromLatin1(WriteCfg(ConfigFromImage(emu->file(QStringLiteral("config"))), none)),
                     QString::fromLatin1(WriteCfg(station, none)));
            QVERIFY(emu->commands().contains("reload"));
        }
    }

    // A short reply is saved as it came, the rest zero, and said: exit 3.
    void readWithShortReplies_data()
    {
        QTest::addColumn<QString>("truncate");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<bool>("configShort");
        // Both files are cut at 750 bytes. That is 187 whole volumes (748 bytes), for levels 0 to
        // 1860, and so the first level counted as zero is 1870.
        QTest::newRow("short config and tables")
            << "750"
            << QStringList{"Контроллер передал 750 байт файла \"config\" из 898; не переданы и считаются нулями: "
                           "Принтер (частично), WWW, Хост, Пользователи",
                           "Резервуар 1: контроллер передал 750 байт градуировочной таблицы из 1600; объёмы от "
                           "уровня 1870 считаются нулями"}
            << true;
        // At 1000 bytes the image of 898 arrives whole and only the tables are short: 250 volumes,
        // levels 0 to 2490, with zeros from 2500.
        QTest::newRow("short tables")
            << "1000"
            << QStringList{"Резервуар 4: контроллер передал 1000 байт градуировочной таблицы из 1600; объёмы от "
                           "уровня 2500 считаются нулями"}
            << false;
    }
    void readWithShortReplies()
    {
        QFETCH(QString, truncate);
        QFETCH(QStringList, said);
        QFETCH(bool, configShort);
        const auto emu = startEmu({QStringLiteral("--truncate"), truncate});
        QVERIFY(emu);
        const QString cfg = path(QStringLiteral("short-%1.cfg").arg(truncate));
        const Run r = run({QStringLiteral("read"), QStringLiteral("--device"), emu->device(), QStringLiteral("-o"), cfg});
        QCOMPARE(r.status, 3);
        for (const QString &text : said)
            QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
        // Checked in both directions: the message about "config" must also be absent when the
        // image came whole.
        QCOMPARE(r.err.contains("файла \"config\""), configShort);
        QCOMPARE(r.err.count('\n'), configShort ? 5 : 4); // the image, then each of the four tables
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        LoadFromFile(cfg, config, tables, QString());
        // Tank 4 must hold exactly the bytes that came, followed by zeros up to 1600. With 750
        // that includes the two bytes of the volume that was cut in half.
        QCOMPARE(tables[3].ToBytes(), m_sampleTables.mid(3 * 1600, truncate.toInt()) + QByteArray(1600 - truncate.toInt(), '\0'));
    }

    // A controller with no or a short "config" is restored from the file; what
    // the file does not carry takes its defaults, and that is said.
    void writeRestoresControllerWithoutConfig_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("said");
        // An empty "config" is no reason to refuse a write, since the file is what restores it.
        // The user is told which two fields cannot be restored from it.
        QTest::newRow("no config") << "0" << "tarn-conf-cli: В контроллере нет файла \"config\": он будет записан "
                                             "целиком: Поля принтера «Обрезка» и «Копия чека», которых нет в файле, "
                                             "записываются по умолчанию (0)\n";
        // The cut at 700 falls inside the modem's section and before the printer's, so here too
        // the controller has no cut and copy settings to keep.
        QTest::newRow("short config") << "700" << "tarn-conf-cli: Контроллер передал 700 байт файла \"config\" из 898; "
                                                  "не переданы и считаются нулями: Модем (частично), Принтер, WWW, "
                                                  "Хост, Пользователи: Поля принтера «Обрезка» и «Копия чека», которых "
                                                  "нет в файле, записываются по умолчанию (0)\n";
    }
    void writeRestoresControllerWithoutConfig()
    {
        QFETCH(QString, size);
        QFETCH(QString, said);
        const auto emu = startEmu({QStringLiteral("--config-size"), size}, {}, QByteArray(16 * TTankTable::Bytes, '\0'));
        QVERIFY(emu);
        // Makes sure that the emulator really starts with the short file; a full one would make
        // the rest of the test meaningless.
        QCOMPARE(emu->file(QStringLiteral("config")).size(), size.toInt());
        if (size == QLatin1String("0")) { // nothing to read: the message says what to do
            const Run read = run({QStringLiteral("read"), QStringLiteral("--device"), emu->device(), QStringLiteral("-o"),
                                  path(QStringLiteral("none.cfg"))});
            QCOMPARE(read.status, 1);
            QCOMPARE(read.err, QByteArray("tarn-conf-cli: Контроллер не передал "
                                          "файл \"config\": Ответ на \"rdfile config 0 0\" пуст: В контроллере нет "
                                          "конфигурации: откройте файл .cfg (например, резервную копию) и запишите его "
                                          "в контроллер\n"));
            // There is nothing worth saving, so the refused read must not leave a file that looks
            // like a backup.
            QVERIFY(!QFile::exists(path(QStringLiteral("none.cfg"))));
        }
        const Run r = run({QStringLiteral("write"), QStringLiteral("--device"), emu->device(), m_sampleCfg});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
        // In the round trip the two printer bytes are kept from the controller. Here it had none
        // to give, so they end as zero and the rest equals the sample.
        QByteArray expected = m_sampleConfig;
        expected[CutType] = 0;
        expected[CopyDoc] = 0;
        QCOMPARE(emu->file(QStringLiteral("config")), expected);
        QCOMPARE(emu->file(QStringLiteral("tanks.tbl")), m_sampleTables);
    }

    // SIGINT: the command on the line finishes, nothing more is sent, and the
    // line says what the controller holds; exit 130. The emulator's gate holds
    // the answer to the command named, so that the signal comes while that
    // command is on the line.
    void interruptedWrite_data()
    {
        QTest::addColumn<QByteArray>("gate"); // the signal comes while a command starting so waits for its answer
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<bool>("configWritten");
        // The tables are read first; then the pieces of "config".
        QTest::newRow("while the tables are read")
            << QByteArray("rdfile tanks.tbl 0 ")
            << QByteArray("tarn-conf-cli: запись прервана сигналом: ничего не записано\n") << false;
        // The statement ends with the path of the backup, which changes from run to run; the row
        // therefore holds the text up to it.
        QTest::newRow("while config is written")
            << QByteArray("wrfile config ")
            << QByteArray("tarn-conf-cli: запись прервана сигналом: Контроллер содержит частично записанный файл "
                          "\"config\": повторите запись; резервная копия: ")
            << true;
    }
    void interruptedWrite()
    {
        QFETCH(QByteArray, gate);
        QFETCH(QByteArray, said);
        QFETCH(bool, configWritten);
        const QByteArray blank = blankConfig(m_sampleConfig);
        // No tables are passed, so the emulator keeps the sample's, which equal the file's. In
        // this test "config" is all that the write would change.
        const auto emu = startEmu({QStringLiteral("--gate"), QString::fromLatin1(gate)}, blank);
        QVERIFY(emu);
        QProcess p;
        // The backup as a flat file, named at the end of the statement.
        p.start(QStringLiteral(TARN_CLI_PATH), {QStringLiteral("write"), QStringLiteral("--no-library"),
                                                QStringLiteral("--device"), emu->device(), m_sampleCfg});
        QVERIFY(p.waitForStarted(5000));
        // Waits until the named command has reached the emulator and is held there without an
        // answer, so the signal's moment does not depend on the machine's speed.
        const QByteArray held = emu->waitForGate();
        QVERIFY2(held.startsWith(gate), held.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        // The answer is let go after the signal has been sent. The tool must take this answer and
        // then send nothing more.
        QVERIFY(emu->releaseGate());
        QVERIFY(p.waitForFinished(20000));
        // A process killed by the signal would be reported as a crash. The tool has to catch the
        // signal and leave by itself, with 130, the shell's usual 128 plus 2 for SIGINT.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains(said), err.constData());
        // With a partly written controller the line ends with the backup's path; otherwise there
        // is no backup to name and it ends with the statement.
        QVERIFY(err.endsWith(configWritten ? ".cfg\n" : "ничего не записано\n"));
        const int sent = int(emu->commands().size());
        QVERIFY(sent < 30);
        // The command on the line was the last one sent.
        QCOMPARE(emu->commands().constLast(), held);
        // A short wait after the process has ended gives a command still on its way to the
        // emulator the time to show up in the list.
        QTest::qWait(300);
        QCOMPARE(emu->commands().size(), sent);
        // The last command was answered before the tool stopped.
        QCOMPARE(emu->record().last().second, QByteArray("prompt"));
        // Equal truth values again: the first row must leave the image as it was, and the second
        // must have stored a piece before it stopped.
        QCOMPARE(emu->file(QStringLiteral("config")) != blank, configWritten);
    }

    // A signal in the tool's first moments (here held blocked from before it
    // starts, so it is surely there before any handling) stops the write before
    // the port is opened; one during the final read-back lets it end, and exit
    // 130. The emulator's gate holds the final read-back's answer (the last
    // table's second read: once in the plan, then its read-back, the write's
    // last command) while the signal comes.
    void signalsAtTheEdges_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("before the port opens") << true;
        QTest::newRow("during the final read-back") << false;
    }
    void signalsAtTheEdges()
    {
        QFETCH(bool, atStart);
        const QByteArray blank = blankConfig(m_sampleConfig);
        const QByteArray zeroTables(16 * TTankTable::Bytes, '\0');
        // With the gate's count at 2 the planning read of this table passes, and the read-back
        // after the table's pieces is held.
        const QByteArray lastRead = "rdfile tanks.tbl 4800 1600";
        const auto emu = startEmu({QStringLiteral("--gate"), QString::fromLatin1(lastRead),
                                   QStringLiteral("--gate-count"), QStringLiteral("2")},
                                  blank, zeroTables);
        QVERIFY(emu);
        QProcess p;
        if (atStart) {
            // The modifier runs in the child before the program is loaded. A blocked signal mask
            // survives exec, so a SIGINT sent early stays pending until the tool unblocks it and
            // cannot kill the process.
            p.setChildProcessModifier([] {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGINT);
                ::sigprocmask(SIG_BLOCK, &set, nullptr);
            });
        }
        // Each row gets its own folder for backups, named after the row, so neither finds the
        // other's files there.
        const QString backupDir = path(QStringLiteral("edge-backups-%1").arg(QTest::currentDataTag()));
        p.start(QStringLiteral(TARN_CLI_PATH), {QStringLiteral("write"), QStringLiteral("--device"), emu->device(),
                                                QStringLiteral("--backup-dir"), backupDir, m_sampleCfg});
        QVERIFY(p.waitForStarted(5000));
        if (!atStart) {
            QCOMPARE(emu->waitForGate(), lastRead);
            // Confirms that it is the second read which is held: by now every piece has been sent
            // and only the last check is open.
            QCOMPARE(emu->commands().count(lastRead), 2);
        }
        ::kill(pid_t(p.processId()), SIGINT);
        // In the other row there is no gate to release, as the tool must stop before it sends
        // anything.
        if (!atStart)
            QVERIFY(emu->releaseGate());
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        const QByteArray err = p.readAllStandardError();
        const QByteArray out = p.readAllStandardOutput();
        if (atStart) {
            QCOMPARE(err, QByteArray("tarn-conf-cli: запись прервана сигналом: ничего не записано\n"));
            // The list is empty: not even the read of "config" was sent, so the controller never
            // noticed the run.
            QCOMPARE(emu->commands(), QList<QByteArray>());
            QCOMPARE(emu->file(QStringLiteral("config")), blank);
        } else {
            // The work is complete and is reported as such on standard output; the status is still
            // 130, so a script learns that a signal came.
            QVERIFY2(out.contains("Конфигурация записана и проверена\n"), out.constData());
            // The line on standard error says what the controller holds now, so that nobody
            // repeats a write that went through.
            QCOMPARE(err, QByteArray("tarn-conf-cli: получен сигнал в конце записи: Конфигурация записана и принята в "
                                     "работу; записаны таблицы резервуаров 1, 2, 3, 4\n"));
            QCOMPARE(emu->file(QStringLiteral("tanks.tbl")), m_sampleTables);
            QCOMPARE(emu->record().last().second, QByteArray("prompt"));
            QCOMPARE(emu->commands().constLast(), lastRead);
        }
    }

    // Outputs that would destroy a file are refused before anything is done: exit 2.
    void refusedOutputs_data()
    {
        QTest::addColumn<QStringList>("args"); // %D: the test's folder, %E: the emulator's line
        QTest::addColumn<QString>("message");
        QTest::newRow("read into a FIFO") << QStringList{"read", "--device", "%E", "-o", "%D/fifo"}
                                          << "read: -o: Не удалось записать файл %D/fifo: Это не обычный файл";
        QTest::newRow("read into a missing folder")
            << QStringList{"read", "--device", "%E", "-o", "%D/no/such/x.cfg"}
            << "read: -o: Не удалось записать файл %D/no/such/x.cfg: Папки %D/no/such нет";
        // Writing the image would destroy the configuration it is made from, so the two names are
        // compared before anything is opened for writing.
        QTest::newRow("export onto its input") << QStringList{"export", "%D/a.cfg", "--image", "%D/a.cfg"}
                                               << "export: FILE.cfg и --image — один и тот же файл %D/a.cfg";
        // The names differ but the link leads to the first output. The check has to look at the
        // files themselves and not at the spelling of their paths.
        QTest::newRow("export, both outputs one file")
            << QStringList{"export", "%D/a.cfg", "--image", "%D/img", "--tables", "%D/link-to-img"}
            << "export: --image и --tables — один и тот же файл %D/link-to-img";
        QTest::newRow("import onto its image") << QStringList{"import", "--image", "%D/img", "-o", "%D/img"}
                                               << "import: --image и -o — один и тот же файл %D/img";
        // A FIFO can be opened for writing, but it cannot hold a saved file, so it is refused as
        // an output just as for read.
        QTest::newRow("import into a FIFO") << QStringList{"import", "--image", "%D/img", "-o", "%D/fifo"}
                                            << "import: -o: Не удалось записать файл %D/fifo: Это не обычный файл";
    }
    void refusedOutputs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto emu = startEmu();
        QVERIFY(emu);
        QVERIFY(QFile::copy(m_sampleCfg, dir.filePath(QStringLiteral("a.cfg"))));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("img")), m_sampleConfig));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("img")), dir.filePath(QStringLiteral("link-to-img"))));
        // QtCore offers no call of its own for making a FIFO, hence the system's, which returns 0
        // on success.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        // replace() changes the string in place and returns it, so both marks can be handled in
        // one chain. An argument without a mark stays as it is.
        for (QString &arg : args)
            arg.replace(QLatin1String("%D"), dir.path()).replace(QLatin1String("%E"), emu->device());
        message.replace(QLatin1String("%D"), dir.path());

        const Run r = run(args);
        QCOMPARE(r.status, 2);
        verifyOneLine(r.err);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QCOMPARE(emu->commands(), QList<QByteArray>()); // the controller was not asked
        // Each file named in a row is compared with its first contents: a refusal that came after
        // an output was opened would leave it empty.
        QCOMPARE(readFile(dir.filePath(QStringLiteral("a.cfg"))), readFile(m_sampleCfg));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("img"))), m_sampleConfig);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("fifo"))).isSymLink() == false);
        // The FIFO must still be a FIFO. A tool that saved through a new file and a rename would
        // have put a regular file in its place.
        QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("fifo"))).isFile());
        // The four are a.cfg, img, link-to-img and the FIFO; QDir::System makes the listing
        // include the last. A fifth entry would be an output left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(), 4);
    }

    // Inputs of a size no real one has are refused.
    void refusedInputs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // One file serves three rows: as a configuration, as an image and as a tables image it is
        // too large each time, and each message states its own limit.
        QTest::newRow("oversized .cfg") << QStringList{"show", "%D/huge.cfg"}
                                        << "не удалось загрузить %D/huge.cfg: Файл %D/huge.cfg слишком велик";
        QTest::newRow("image of 1 MB") << QStringList{"import", "--image", "%D/huge.cfg", "-o", "%D/x.cfg"}
                                       << "образ %D/huge.cfg не файл \"config\": в нём больше 898 байт";
        // One byte short of 898 is refused in an import, while a controller that sends a short
        // "config" is read with a warning in readWithShortReplies.
        QTest::newRow("image of 897 bytes") << QStringList{"import", "--image", "%D/short", "-o", "%D/x.cfg"}
                                            << "образ %D/short не файл \"config\": в нём 897 байт";
        QTest::newRow("tables image too long")
            << QStringList{"import", "--image", "%D/img", "--tables", "%D/huge.cfg", "-o", "%D/x.cfg"}
            << "образ %D/huge.cfg не файл \"tanks.tbl\": в нём больше 25600 байт";
    }
    void refusedInputs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The 3 MiB of spaces stand inside a complete root element, so the document is well-formed
        // and its size is the one thing to object to.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("huge.cfg")),
                          "<?xml version=\"1.0\"?>\n<configure>" + QByteArray(3 * 1024 * 1024, ' ') + "</configure>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("short")), m_sampleConfig.left(897)));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("img")), m_sampleConfig));
        for (QString &arg : args)
            arg.replace(QLatin1String("%D"), dir.path());
        message.replace(QLatin1String("%D"), dir.path());
        const Run r = run(args);
        QCOMPARE(r.status, 1);
        verifyOneLine(r.err);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        // Checked in every row, also in the one that has no such output; there the file is absent
        // anyway.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.cfg"))));
    }

    // A FIFO without a writer would block the open for ever, and an HTML page
    // is no configuration: both are refused at once, each command with its code.
    void inputsThatAreNoConfiguration_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The text holds the folder's mark too and is completed in the test, after which all four
        // FIFO rows expect the same words.
        const QString notFile = QStringLiteral("Не удалось открыть файл %D/fifo: Это не обычный файл (канал, устройство "
                                               "или сокет): укажите файл");
        // The same failure has a different status in each command: 3 where 1 already means
        // findings or differences, and 1 in the commands that have no such meaning for it.
        QTest::newRow("check of a FIFO") << QStringList{"check", "%D/fifo"} << 3 << notFile;
        QTest::newRow("diff with a FIFO") << QStringList{"diff", "%D/a.cfg", "%D/fifo"} << 3 << notFile;
        QTest::newRow("table import from a FIFO")
            << QStringList{"table", "import", "%D/a.cfg", "--tank", "1", "%D/fifo"} << 1 << notFile;
        QTest::newRow("import of a FIFO image") << QStringList{"import", "--image", "%D/fifo", "-o", "%D/x.cfg"} << 1
                                                << notFile;
        // The page is read without trouble, but its root element holds none of the sections. The
        // message says that, so the user sees it is the wrong file and not a damaged one.
        QTest::newRow("show of an HTML page") << QStringList{"show", "%D/page.html"} << 1
                                              << "не удалось загрузить %D/page.html: В файле нет конфигурации: в "
                                                 "корневом элементе <html> нет ни одного из её разделов";
    }
    void inputsThatAreNoConfiguration()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(m_sampleCfg, dir.filePath(QStringLiteral("a.cfg"))));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        QVERIFY(writeFile(dir.filePath(QStringLiteral("page.html")),
                          "<!DOCTYPE html>\n<html><head><title>x</title></head><body><p>АЗС</p></body></html>\n"));
        for (QString &arg : args)
            arg.replace(QLatin1String("%D"), dir.path());
        message.replace(QLatin1String("%D"), dir.path());
        // The command runs inside the test's own process, so an open that waited for a writer
        // would hang the test itself.
        const Run r = run(args);
        QCOMPARE(r.status, status);
        verifyOneLine(r.err);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.cfg"))));
        // a.cfg is an operand of diff and of the table import; neither may change it when the
        // other input is refused.
        QCOMPARE(readFile(dir.filePath(QStringLiteral("a.cfg"))), readFile(m_sampleCfg));
    }

    // A tables image shorter than 16 tables: the tanks in use it does not cover are named; exit 3.
    void importShortTables()
    {
        const QString image = path(QStringLiteral("st-config")), tables = path(QStringLiteral("st-tanks.tbl"));
        QVERIFY(writeFile(image, m_sampleConfig));
        // 2 * 1600 + 800 is 4000 bytes: the first two tables are whole, the third is cut in half
        // and the fourth is missing.
        QVERIFY(writeFile(tables, m_sampleTables.left(2 * 1600 + 800)));
        const Run r = run({QStringLiteral("import"), QStringLiteral("--image"), image, QStringLiteral("--tables"), tables,
                           QStringLiteral("-o"), path(QStringLiteral("st.cfg"))});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains("Резервуар 3: контроллер передал 800 байт"), r.err.constData());
        // A table that is cut and one that is absent are told apart: for tank 3 the bytes received
        // are given, for tank 4 that zeros were saved.
        QVERIFY2(r.err.contains("резервуар 4: таблицы нет, сохранена нулевой"), r.err.constData());
        QVERIFY(!r.err.contains("Резервуар 2") && !r.err.contains("резервуар 1:"));
    }

    // A name holding control bytes cannot drive the terminal "show" prints on.
    void showEscapesControlBytes()
    {
        TTerminalConfig config = ConfigFromImage(m_sampleConfig);
        // The text is the escape sequence that clears the screen on common terminals, followed by
        // the DEL byte. Printed raw, it would act on the user's terminal.
        StrToField(QStringLiteral("\x1b[2J\x7f"), config.azsinfo.organization, 39);
        TTankTables tables;
        ResetTankTables(tables);
        const QString cfg = path(QStringLiteral("escape.cfg"));
        QVERIFY(writeFile(cfg, WriteCfg(config, tables, {})));
        const Run r = run({QStringLiteral("show"), cfg});
        QCOMPARE(r.status, 0);
        // The two control bytes come out as visible text, \x1B and \x7F, while the printable "[2J"
        // between them stays as it is.
        QVERIFY2(r.out.contains("  Организация: \"\\x1B[2J\\x7F\"\n"), r.out.constData());
        // The raw bytes must be absent from the whole output, not just from the line that shows
        // the name.
        QVERIFY(!r.out.contains('\x1b') && !r.out.contains('\x7f'));
    }

    // The program prints what cli::Run prints, byte for byte, and exits with
    // its status as the shell sees it: each status of the tool's commands.
    void programAsInProcess_data()
    {
        QTest::addColumn<QStringList>("args"); // %S: the sample station's .cfg, %D: the test's folder
        QTest::addColumn<int>("status");
        // The rows cover the four statuses 0, 1, 2 and 3, so a status changed on its way out of
        // the process would be seen.
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("version of a command") << QStringList{"show", "--version"} << 0;
        QTest::newRow("show") << QStringList{"show", "%S"} << 0;
        QTest::newRow("show, missing file") << QStringList{"show", "%D/missing.cfg"} << 1;
        QTest::newRow("unknown command") << QStringList{"fetch"} << 2;
        QTest::newRow("diff, one side") << QStringList{"diff", "%S"} << 2;
        QTest::newRow("check, missing file") << QStringList{"check", "%D/missing.cfg"} << 3;
        QTest::newRow("table export") << QStringList{"table", "export", "%S", "--tank", "2"} << 0;
    }
    void programAsInProcess()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        args.replaceInStrings(QStringLiteral("%S"), m_sampleCfg);
        args.replaceInStrings(QStringLiteral("%D"), m_dir.path());
        // Both runs get the same arguments, and none of the rows writes a file, so the first run
        // cannot change what the second one finds.
        const Run program = runProgram(args);
        QCOMPARE(program.status, status);
        const Run inProcess = run(args);
        QCOMPARE(inProcess.status, status);
        QCOMPARE(inProcess.out, program.out);
        QCOMPARE(inProcess.err, program.err);
        // Two empty results would also be equal. At least one stream must hold something, or the
        // comparisons above prove nothing.
        QVERIFY(!program.out.isEmpty() || !program.err.isEmpty());
    }

    // The build puts its programs in one folder, where the tool finds the window's INI.
    void programsInOneFolder()
    {
        const QFileInfo cli(QStringLiteral(TARN_CLI_PATH));
        QCOMPARE(cli.absoluteDir().dirName(), QStringLiteral("bin"));
        // The emulator is in the same folder as the tool, and the window's program is looked for
        // there by the next line. The tool depends on this because it finds the INI beside its own
        // executable.
        QCOMPARE(QFileInfo(QStringLiteral(TARN_EMU_PATH)).absolutePath(), cli.absolutePath());
        QVERIFY(QFileInfo(cli.absoluteDir().filePath(QStringLiteral("tarn-conf"))).isExecutable());
    }
};

// Creates a core application without a GUI, which gives the in-process commands and the timed
// waits an event loop and lets the tests run without a display.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
