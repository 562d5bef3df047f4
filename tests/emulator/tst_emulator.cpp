// tarn-emu driven through its pseudo-terminal the way the tool's link would,
// but with plain POSIX calls.
#include "PtyClient.h"
#include "common/EmuProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace {

// The '>' has no line end after it, and readPrompt() waits for it as the last byte, so the
// greeting is read like any answer.
const QByteArray kGreeting = "tarn controller emulator\r\n>";
// One past the last valid offset: 897 is the last byte that can be written, reading at 898 gives
// no bytes, and 899 is refused.
constexpr int kConfigSize = 898;
// 25600 bytes: 16 tables of 1600, each with 400 little-endian 32-bit values.
constexpr int kTanksSize = 16 * 1600;

// What the controller should answer to a command with these output lines.
QByteArray answer(const QByteArray &command, const QByteArray &lines)
{
    // The echo ends in CR CR LF, one CR more than an output line. An empty command with no output
    // therefore gives "\r\r\n>".
    return command + "\r\r\n" + lines + '>';
}

// The rdfile dump of bytes: upper-case pairs, single blanks, 16 bytes a line.
QByteArray hexLines(const QByteArray &bytes)
{
    QByteArray out;
    // mid() stops at the end of the data, so the last line may be short: 17 bytes give a line of
    // 16 and a line of one. No bytes give no lines at all. toHex(' ') puts blanks between the
    // pairs only, none at the end of a line.
    for (qsizetype at = 0; at < bytes.size(); at += 16)
        out += bytes.mid(at, 16).toHex(' ').toUpper() + "\r\n";
    return out;
}

} // namespace

// Starts the emulator, opens its line and reads the greeting; leaves the test on failure.
#define START_AND_GREET(emu, line)                                   \
    do {                                                             \
        QVERIFY(emu.start());                                        \
        QVERIFY(line.open(emu.device()));                            \
        QCOMPARE(line.readPrompt(), kGreeting);                      \
    } while (false)

// Qt Test runs the private slots in this order and calls each slot once for every row that its
// _data slot adds. Every test starts an emulator process of its own, so nothing written or
// recorded in one test shows in the next. The compare and verify macros return from the slot at
// the first failure.
class TestEmulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printsPathLinksAndStopsOnTerm();
    void helpListsEveryOption();
    void seedsSampleStation();
    void answers_data();
    void answers();
    void rdfile_data();
    void rdfile();
    void wrfile_data();
    void wrfile();
    void badInput_data();
    void badInput();
    void survivesAnyBytes();
    void survivesReopening();
    void recordsExactBytes();
    void silentAfter_data();
    void silentAfter();
    void hangup_data();
    void hangup();
    void chunksWithGaps();
    void failWrfile();
    void pacesAtBaudRate();
    void ctrlCCutsTheAnswerShort();
    void gateHoldsTheAnswer_data();
    void gateHoldsTheAnswer();
    void gateHoldsOnlyTheNthMatch();
    void listensOnLoopback();
    void listenRefuses_data();
    void listenRefuses();
};

// Runs before the other slots. When it fails, Qt Test runs none of them, so a missing program
// shows as one clear message and not as a failure in every test.
void TestEmulator::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(TARN_EMU_PATH)).isExecutable(), TARN_EMU_PATH);
}

void TestEmulator::printsPathLinksAndStopsOnTerm()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString link = tmp.filePath("tty");
    // Neither a nor b exists yet: the emulator has to create the whole path before it can put its
    // files there.
    const QString station = tmp.filePath("a/b/station");
    QProcess emu;
    // Error output goes to the test's own, so that only standard output is left to read the device
    // path from.
    emu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    emu.start(TARN_EMU_PATH, {"--dir", station, "--link", link});
    QVERIFY(emu.waitForStarted());

    // The macro keeps the event loop running while it waits, which is how QProcess gets its data.
    // canReadLine() holds only once the whole line is there, so the path is not read half printed.
    QTRY_VERIFY_WITH_TIMEOUT(emu.canReadLine(), 5000);
    const QString slave = QString::fromLocal8Bit(emu.readLine()).trimmed();
    QVERIFY2(slave.startsWith("/dev/"), qPrintable(slave));
    // Polled by itself, so the test does not depend on whether the link or the printed path comes
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 5000);
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
    QCOMPARE(QFileInfo(station + "/config").size(), kConfigSize);
    QCOMPARE(QFileInfo(station + "/tanks.tbl").size(), kTanksSize);

    // Sends SIGTERM. A process killed by the signal would count as CrashExit, so a normal exit
    // with code 0 shows that the emulator handles it and ends by itself.
    emu.terminate();
    QVERIFY(emu.waitForFinished(5000));
    QCOMPARE(emu.exitStatus(), QProcess::NormalExit);
    QCOMPARE(emu.exitCode(), 0);
    // isSymLink() also holds for a link whose target is gone, so this shows that the link itself
    // was removed.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestEmulator::helpListsEveryOption()
{
    QProcess emu;
    emu.start(TARN_EMU_PATH, {"--help"});
    QVERIFY(emu.waitForFinished(5000));
    QCOMPARE(emu.exitCode(), 0);
    const QByteArray help = emu.readAllStandardOutput();
    // Two entries are not options but phrases the help has to contain: "past the end" and
    // "SIGUSR1".
    for (const char *option : {"--dir", "--link", "--device", "--baud", "--record", "--single-crlf-echo",
                               "--silent-after", "--hangup-after", "--hangup-mid-reply", "--garbage-rdfile",
                               "--truncate", "--chunk", "--gap", "--fail-wrfile", "past the end", "--gate",
                               "--gate-count", "--gate-before-run", "SIGUSR1", "--listen"})
        QVERIFY2(help.contains(option), option);

    // Wrong usage ends with code 2, whether the value is malformed or an option lacks the one it
    // depends on.
    QProcess bad;
    bad.start(TARN_EMU_PATH, {"--chunk", "x"});
    QVERIFY(bad.waitForFinished(5000));
    QCOMPARE(bad.exitCode(), 2);
    // --name=value is checked as --name value.
    bad.start(TARN_EMU_PATH, {"--chunk=x"});
    QVERIFY(bad.waitForFinished(5000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("--chunk needs a whole number"));
    bad.start(TARN_EMU_PATH, {"--gate-count", "2"});
    QVERIFY(bad.waitForFinished(5000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("need --gate"));

    QProcess version;
    version.start(TARN_EMU_PATH, {"--version"});
    QVERIFY(version.waitForFinished(5000));
    QCOMPARE(version.exitCode(), 0);
    // The expected text is joined at compile time, so TARN_VERSION has to be a string literal.
    QCOMPARE(version.readAllStandardOutput(), QByteArray("tarn-emu " TARN_VERSION "\n"));
}

void TestEmulator::seedsSampleStation()
{
    EmuProcess emu;
    QVERIFY(emu.start());
    const QByteArray config = emu.file("config");
    const QByteArray tanks = emu.file("tanks.tbl");
    QCOMPARE(config.size(), kConfigSize);
    QCOMPARE(tanks.size(), kTanksSize);

    // "ООО Тарн-Ойл", "АЗС №7" in code page 1251, each behind its length byte.
    QCOMPARE(config.mid(0, 13), QByteArray("\x0C\xCE\xCE\xCE \xD2\xE0\xF0\xED-\xCE\xE9\xEB"));
    // The literal is split before the 7, because a hex escape takes every hex digit that follows:
    // "\xB97" would be read as one number. The length byte 6 counts the blank and the number sign
    // too.
    QCOMPARE(config.mid(40, 7), QByteArray("\x06\xC0\xC7\xD1 \xB9" "7"));
    // char may be signed, so each reader casts explicitly: a byte 0xFF is 255 through u8 and -1
    // through s8.
    const auto u8 = [&](int at) { return quint8(config[at]); };
    const auto s8 = [&](int at) { return qint8(config[at]); };
    // Byte by byte through at(): GCC's bounds check (-Warray-bounds) cannot
    // tell a raw pointer into the array from one into an empty array's byte.
    const auto u16 = [&](int at) { return quint16(quint8(config.at(at)) | quint8(config.at(at + 1)) << 8); };
    // The same two bytes as u16, taken as signed: FF FF gives -1 and not 65535.
    const auto s16 = [&](int at) { return qint16(u16(at)); };
    // Three records of 17 bytes from offset 100: a byte that is 1, a two-byte code, then a name
    // behind its length byte. The third code is at 101 + 34 = 135, where 777 is stored as 09 03.
    const int codes[] = {92, 95, 777};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(u8(100 + 17 * i), 1);
        QCOMPARE(int(u16(101 + 17 * i)), codes[i]);
    }
    // The name of the third record, at 100 + 2 * 17 + 3 = 137.
    QCOMPARE(config.mid(103 + 34, 3), QByteArray("\x02\xC4\xD2")); // ДТ

    int activeTanks = 0;
    for (int t = 0; t < 16; ++t) {
        // Sixteen records of 16 bytes fill 270 to 525, right up to the dispenser records at 526.
        const int at = 270 + 16 * t;
        // A zero first byte marks an unused tank, which has to carry -1 in the next byte. A used
        // one has 0 to 9 there.
        if (!u8(at)) {
            QCOMPARE(s8(at + 1), -1);
            continue;
        }
        ++activeTanks;
        QVERIFY(s8(at + 1) >= 0 && s8(at + 1) < 10);
        QVERIFY(u8(at + 2) >= 1 && u8(at + 2) <= 8);
        const int hmin = s16(at + 7);
        const int hmax = s16(at + 9);
        QVERIFY(hmin > 0 && hmin < hmax);
        // Starts below zero so that the lowest level may hold 0. From there on every value has to
        // be greater than the one before, so a repeated value fails as well.
        qint32 previous = -1;
        // Entry j belongs to level 10 * j. With hmax 2500, for example, j runs from 0 to 250 and
        // the entries above that level are not looked at. The 400 entries of a table cover levels
        // 0 to 3990.
        for (int j = 0; 10 * j <= hmax; ++j) {
            const qint32 v = qFromLittleEndian<qint32>(tanks.constData() + 1600 * t + 4 * j);
            QVERIFY2(v > previous, qPrintable(QString("tank %1 level %2").arg(t).arg(10 * j)));
            previous = v;
        }
    }
    QCOMPARE(activeTanks, 4);

    // Dispenser records are 17 bytes long, so the second bytes checked here are at 527, 544 and
    // 561.
    for (int p = 0; p < 3; ++p) {
        QCOMPARE(u8(526 + 17 * p), 1);
        QCOMPARE(u8(527 + 17 * p), 1);
    }
    QCOMPARE(config.mid(664, 9), QByteArray("\x08internet"));
    // Read as four bytes, since 115200 does not fit into 16 bits.
    QCOMPARE(qFromLittleEndian<qint32>(config.constData() + 745), 115200);
    QCOMPARE(int(u16(793)), 80);
    QCOMPARE(int(u16(795)), 15);
    QCOMPARE(u8(860), 0);

    // Fields side by side hold different values, so that a swap of two shows:
    // within each tank and dispenser record, and the modem's, printer's and
    // host's ports and addresses among themselves.
    for (int t = 0; t < 4; ++t) {
        const int at = 270 + 16 * t;
        // The set drops duplicates, so a size of 5 means that all five bytes differ from one
        // another, not just neighbours.
        const QList<int> gauge{u8(at), u8(at + 1), u8(at + 2), u8(at + 3), u8(at + 4)};
        QCOMPARE(QSet<int>(gauge.begin(), gauge.end()).size(), 5);
        QVERIFY(s16(at + 5) != s16(at + 7) && s16(at + 7) != s16(at + 9));
    }
    for (int p = 0; p < 3; ++p) {
        const int at = 526 + 17 * p;
        // Only neighbours are compared here. The first pair of the record is left out because both
        // bytes are 1, as checked above.
        QVERIFY(u8(at + 1) != u8(at + 2) && u8(at + 2) != u8(at + 3) && u8(at + 3) != u8(at + 4));
        QVERIFY(u8(at + 4) != u8(at + 5));
    }
    const QList<int> ports{u8(663), u8(744), u8(862)};
    QCOMPARE(QSet<int>(ports.begin(), ports.end()).size(), 3);
    QVERIFY(u8(743) != u8(861));
    QVERIFY(u8(742) != u8(743) && u8(743) != u8(744) && u8(749) != u8(750) && u8(753) != u8(754));
    QVERIFY(u8(860) != u8(861) && u8(861) != u8(862) && u8(867) != u8(868));
}

void TestEmulator::answers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    // Each row holds the complete reply, echo and prompt included, so the test can compare byte
    // for byte.
    QTest::newRow("reload") << QStringList() << QByteArray("reload") << answer("reload", "OK\r\n");
    QTest::newRow("empty command") << QStringList() << QByteArray() << answer("", "");
    QTest::newRow("unknown command") << QStringList() << QByteArray("format c:")
                                     << answer("format c:", "ERROR: unknown command\r\n");
    // Written out by hand, because answer() always puts the doubled CR after the echo.
    QTest::newRow("single CR LF echo") << QStringList{"--single-crlf-echo"} << QByteArray("reload")
                                       << QByteArray("reload\r\nOK\r\n>");
    QTest::newRow("garbage rdfile") << QStringList{"--garbage-rdfile"} << QByteArray("rdfile config 0 16")
                                    << answer("rdfile config 0 16", "file system busy\r\n");
}

void TestEmulator::answers()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    // Declared before the line, so the line is destroyed first and closes its end while the
    // emulator object still exists.
    EmuProcess emu(args);
    PtyClient line;
    START_AND_GREET(emu, line);
    QCOMPARE(line.transact(command), reply);
    // The prompt was the very last byte: nothing follows it.
    QCOMPARE(line.readFor(100), QByteArray());
}

// expectedLength is how many bytes the dump has to show, which differs from count when count is 0,
// runs past the end or is cut by --truncate.
void TestEmulator::rdfile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expectedLength");

    const QStringList none;
    QTest::newRow("range") << none << "config" << 0 << 40 << 40;
    // 17 bytes from an odd offset: the dump's lines start at the offset asked for, not at a
    // multiple of 16, and the last line holds a single byte.
    QTest::newRow("odd range") << none << "config" << 101 << 17 << 17;
    // Count 0 means the rest of the file: 898 - 890 = 8 bytes.
    QTest::newRow("count 0 to the end") << none << "config" << 890 << 0 << 8;
    QTest::newRow("count past the end") << none << "config" << 100 << 100000 << kConfigSize - 100;
    // The end itself is a valid offset and gives an answer without any lines. One further, 899, is
    // an error; see badInput_data().
    QTest::newRow("offset at the end") << none << "config" << kConfigSize << 0 << 0;
    QTest::newRow("whole config") << none << "config" << 0 << 0 << kConfigSize;
    QTest::newRow("one table") << none << "tanks.tbl" << 1600 << 1600 << 1600;
    QTest::newRow("whole tanks.tbl") << none << "tanks.tbl" << 0 << 0 << kTanksSize;
    // The option limits the bytes of each answer, not the file. Offset 8 with count 100 still
    // starts at byte 8 and shows bytes 8 to 17, while a range of 3 is already below the limit and
    // stays whole.
    const QStringList truncate{"--truncate", "10"};
    QTest::newRow("truncate whole file") << truncate << "config" << 0 << 0 << 10;
    QTest::newRow("truncate a longer range") << truncate << "tanks.tbl" << 8 << 100 << 10;
    QTest::newRow("truncate leaves a shorter range") << truncate << "config" << 5 << 3 << 3;
}

void TestEmulator::rdfile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(int, expectedLength);
    EmuProcess emu(args);
    PtyClient line;
    START_AND_GREET(emu, line);

    const QByteArray expected = emu.file(name).mid(offset, expectedLength);
    // mid() quietly returns less at the end of a file. Without this check a row with a wrong
    // length would be compared with a shortened expectation.
    QCOMPARE(expected.size(), expectedLength);
    const QByteArray command = QString("rdfile %1 %2 %3").arg(name).arg(offset).arg(count).toLatin1();
    // The whole of tanks.tbl comes as 1600 lines of 49 characters, 78400 in all, hence the longer
    // limit.
    QCOMPARE(line.transact(command, 20000), answer(command, hexLines(expected)));
}

void TestEmulator::wrfile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("hex");

    // The rows write at the first and last bytes of both kinds of place: the start of a file, its
    // very last byte, the middle of a table and the end of the last one. Here the digits mix upper
    // and lower case.
    QTest::newRow("mixed case at the start") << "config" << 0 << QByteArray("0a0B7fFe");
    QTest::newRow("last byte of config") << "config" << kConfigSize - 1 << QByteArray("5A");
    // Offset 4808 is 8 bytes into the fourth table. The 16 bytes also fill exactly one line when
    // they are read back.
    QTest::newRow("inside a table") << "tanks.tbl" << 3 * 1600 + 8 << QByteArray("00112233445566778899AABBCCDDEEFF");
    QTest::newRow("end of the last table") << "tanks.tbl" << kTanksSize - 4 << QByteArray("DEADBEEF");
}

void TestEmulator::wrfile()
{
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(QByteArray, hex);
    EmuProcess emu;
    PtyClient line;
    START_AND_GREET(emu, line);

    const QString other = name == "config" ? "tanks.tbl" : "config";
    const QByteArray otherBefore = emu.file(other);
    const QByteArray bytes = QByteArray::fromHex(hex);
    QByteArray expected = emu.file(name);
    // If the file already held these bytes, a write that did nothing would pass unnoticed.
    QVERIFY(expected.mid(offset, bytes.size()) != bytes);
    // As many bytes go in as come out, so the comparison below also shows that the file kept its
    // size.
    expected.replace(offset, bytes.size(), bytes);

    const QByteArray command = QString("wrfile %1 %2 ").arg(name).arg(offset).toLatin1() + hex;
    // A successful wrfile prints nothing: the prompt straight after the echo is the only
    // confirmation.
    QCOMPARE(line.transact(command), answer(command, ""));
    QCOMPARE(emu.file(name), expected);
    QCOMPARE(emu.file(other), otherBefore);

    // Read back through the shell as well, to show that rdfile sees what was just stored and not
    // an older copy.
    const QByteArray read = QString("rdfile %1 %2 %3").arg(name).arg(offset).arg(bytes.size()).toLatin1();
    QCOMPARE(line.transact(read), answer(read, hexLines(bytes)));
}

void TestEmulator::badInput_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("echo");

    // For the usual case, in which the refused command is echoed unchanged. The overlong line has
    // an echo of its own and is added directly.
    const auto row = [](const char *name, const QByteArray &command) {
        QTest::newRow(name) << command << command;
    };
    row("rdfile letters for offset", "rdfile config x 1");
    row("rdfile hex offset", "rdfile config 0x10 1");
    row("rdfile negative offset", "rdfile config -1 2");
    row("rdfile negative count", "rdfile config 1 -2");
    row("rdfile huge offset", "rdfile config 99999999999 1");
    row("rdfile offset past the end", "rdfile config 899 0");
    row("rdfile unknown file", "rdfile tanks.dat 0 1");
    row("rdfile too few arguments", "rdfile config 0");
    row("rdfile too many arguments", "rdfile config 0 1 2");
    row("wrfile odd digit count", "wrfile config 0 ABC");
    row("wrfile not hex", "wrfile config 0 GG");
    row("wrfile blank inside the data", "wrfile config 0 AA BB");
    // The offset is a digit 1 followed by the letter O.
    row("wrfile bad offset", "wrfile config 1O 00");
    row("wrfile negative offset", "wrfile config -1 00");
    // The first byte would still fit at 897, the second would not. The write has to be refused as
    // a whole, which the file comparison in badInput() checks.
    row("wrfile past the end of config", "wrfile config 897 0000");
    row("wrfile offset past the end", "wrfile config 899 00");
    // 25599 + 2 = 25601, one byte more than the file holds.
    row("wrfile past the end of tanks.tbl", "wrfile tanks.tbl 25599 0102");
    row("wrfile unknown file", "wrfile config.bak 0 00");
    row("wrfile without data", "wrfile config 0");
    // Over 1024 bytes: refused whole (no echo of the text), even though it would be a valid write.
    QTest::newRow("overlong line") << "wrfile config 0 " + QByteArray(1100, '0') << QByteArray();
}

void TestEmulator::badInput()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, echo);
    EmuProcess emu;
    PtyClient line;
    START_AND_GREET(emu, line);
    const QByteArray config = emu.file("config");
    const QByteArray tanks = emu.file("tanks.tbl");

    const QByteArray reply = line.transact(command);
    QVERIFY2(reply.startsWith(echo + "\r\r\n"), reply.constData());
    // Skips the echo and the three bytes CR CR LF, leaving the error line and the prompt.
    const QByteArray body = reply.mid(echo.size() + 3);
    QVERIFY2(body.startsWith("ERROR: "), reply.constData());
    QVERIFY2(body.endsWith("\r\n>"), reply.constData());
    // Together with the two checks above this allows exactly one line of error text.
    QCOMPARE(body.count("\r\n"), 1);

    // No refused command may change either file, not even in part.
    QCOMPARE(emu.file("config"), config);
    QCOMPARE(emu.file("tanks.tbl"), tanks);
    // The shell goes on normally afterwards.
    QCOMPARE(line.transact("rdfile config 0 2"), answer("rdfile config 0 2", hexLines(config.left(2))));
}

void TestEmulator::survivesAnyBytes()
{
    EmuProcess emu;
    PtyClient line;
    START_AND_GREET(emu, line);
    const QByteArray config = emu.file("config");
    const QByteArray tanks = emu.file("tanks.tbl");

    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char &c : noise)
        c = char(random.bounded(256));
    noise += QByteArray(5000, 'A'); // an overlong line without any CR in it
    // 65536 + 5000 bytes go out in 71 pieces, the last of 746 bytes, with a short read after each.
    // If nothing were read, the answers would pile up on the line and could hold up the sending.
    for (qsizetype at = 0; at < noise.size(); at += 997) {
        QVERIFY(line.send(noise.mid(at, 997)));
        line.readFor(1); // keep the answers flowing
    }
    // The first CR ends the overlong line, so that reload arrives as a command of its own.
    QVERIFY(line.send("\rreload\r"));
    // Answers to the noise may still come first and contain prompts, so readPrompt() could stop
    // too early. Only the end of what was received is matched.
    const QByteArray tail = line.readUntil([](const QByteArray &b) { return b.endsWith(answer("reload", "OK\r\n")); },
                                           20000);
    QVERIFY(tail.endsWith(answer("reload", "OK\r\n")));
    QVERIFY(emu.running());
    QCOMPARE(emu.file("config"), config);
    QCOMPARE(emu.file("tanks.tbl"), tanks);
}

void TestEmulator::survivesReopening()
{
    EmuProcess emu;
    PtyClient line;
    START_AND_GREET(emu, line);
    QCOMPARE(line.transact("reload"), answer("reload", "OK\r\n"));
    for (int round = 0; round < 2; ++round) {
        line.close();
        // A reopened pseudo-terminal is not greeted again: the exact comparison below would fail
        // on a second greeting. On a TCP port each connection gets one; see listensOnLoopback().
        QVERIFY(line.open(emu.device()));
        QCOMPARE(line.transact("reload"), answer("reload", "OK\r\n"));
        QVERIFY(!line.hungUp());
    }
    QVERIFY(emu.running());
}

void TestEmulator::recordsExactBytes()
{
    EmuProcess emu;
    PtyClient line;
    START_AND_GREET(emu, line);

    // A stray LF after a CR belongs to the next command.
    QVERIFY(line.send("reload\r\n"));
    QCOMPARE(line.readPrompt(), answer("reload", "OK\r\n"));
    // The echo expected here does not contain the stray LF, although the record below shows it as
    // part of the command.
    QCOMPARE(line.transact("rdfile config 0 1"), answer("rdfile config 0 1", hexLines(emu.file("config").left(1))));
    QCOMPARE(line.transact("x\\y\xC4\x01"), answer("x\\y\xC4\x01", "ERROR: unknown command\r\n"));

    // The last command has a backslash, a byte above 127 and a control byte, the cases that need
    // escaping in the record file.
    const QList<QByteArray> expected{"reload", "\nrdfile config 0 1", "x\\y\xC4\x01"};
    QTRY_COMPARE_WITH_TIMEOUT(emu.commands(), expected, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(emu.record().size(), 7, 5000);

    // The greeting's prompt, then each command and its prompt. A command's time
    // is that of its first byte: the stray LF came before the previous prompt.
    const auto events = emu.record();
    // Seven events: the greeting's prompt and three pairs of command and prompt. Prompts therefore
    // have the even positions 0, 2, 4 and 6.
    for (int i = 0; i < events.size(); ++i)
        QCOMPARE(events[i].second == "prompt", i % 2 == 0);
    // Only a command and its own prompt are compared. i + 1 stays in range because the last event
    // is a prompt.
    for (int i = 1; i < events.size(); i += 2)
        QVERIFY(events[i + 1].first >= events[i].first);

    // The file lies beside the station directory. It is read raw here to check the format itself:
    // fields separated by tabs, a backslash doubled, other special bytes as \x and two hex digits,
    // and an empty text for a prompt.
    QFile raw(emu.dir() + "/../record");
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    QVERIFY2(text.contains("\tcmd\t\\x0Ardfile config 0 1\n"), text.constData());
    QVERIFY2(text.contains("\tcmd\tx\\\\y\\xC4\\x01\n"), text.constData());
    QVERIFY2(text.contains("\tprompt\t\n"), text.constData());
}

void TestEmulator::silentAfter_data()
{
    QTest::addColumn<int>("answered");
    QTest::newRow("never, not even the greeting") << 0;
    QTest::newRow("after two commands") << 2;
}

void TestEmulator::silentAfter()
{
    QFETCH(int, answered);
    // The number is how many commands still get an answer. With 0 even the greeting is missing, so
    // START_AND_GREET cannot be used here.
    EmuProcess emu({"--silent-after", QString::number(answered)});
    QVERIFY(emu.start());
    PtyClient line;
    QVERIFY(line.open(emu.device()));
    if (answered > 0)
        QCOMPARE(line.readPrompt(), kGreeting);
    for (int i = 0; i < answered; ++i)
        QCOMPARE(line.transact("reload"), answer("reload", "OK\r\n"));

    QVERIFY(line.send("reload\r"));
    // Waits until the command is recorded before listening for silence. That way the silence is
    // the emulator's choice and not a command still on its way; not even an echo may come.
    QTRY_COMPARE_WITH_TIMEOUT(emu.commands().size(), answered + 1, 5000);
    QCOMPARE(line.readFor(300), QByteArray());
    QVERIFY(emu.running());
}

void TestEmulator::hangup_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("trigger");
    QTest::addColumn<bool>("halfReply");

    // The first reload is answered in both rows. The second command then gets either nothing or
    // half of its reply.
    QTest::newRow("hang-up after one command") << QStringList{"--hangup-after", "1"} << QByteArray("reload") << false;
    QTest::newRow("hang-up in the middle of reply 2")
        << QStringList{"--hangup-mid-reply", "2"} << QByteArray("rdfile config 0 0") << true;
}

void TestEmulator::hangup()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, trigger);
    QFETCH(bool, halfReply);
    EmuProcess emu(args);
    PtyClient line;
    START_AND_GREET(emu, line);
    QCOMPARE(line.transact("reload"), answer("reload", "OK\r\n"));

    // Only the mid-reply row uses the contents: 17 + 3 + 2751 + 1 = 2772 bytes, of which the first
    // 1386 have to arrive. The cut ignores line ends.
    const QByteArray full = answer(trigger, hexLines(emu.file("config")));
    QVERIFY(line.send(trigger + '\r'));
    // The condition never holds, so the read ends at the hang-up or after 5 seconds. hungUp()
    // tells the two apart.
    const QByteArray got = line.readUntil([](const QByteArray &) { return false; }, 5000);
    QVERIFY(line.hungUp());
    QCOMPARE(got, halfReply ? full.left(full.size() / 2) : QByteArray());

    // After hanging up, the emulator has to end by itself with code 0 and take its device link
    // away.
    QVERIFY(emu.waitForExit(5000));
    QCOMPARE(emu.exitCode(), 0);
    QVERIFY(!QFileInfo(emu.device()).isSymLink());
}

void TestEmulator::chunksWithGaps()
{
    constexpr int chunk = 7;
    constexpr int gapMs = 60;
    EmuProcess emu({"--chunk", QString::number(chunk), "--gap", QString::number(gapMs)});
    PtyClient line;
    START_AND_GREET(emu, line);

    const QByteArray command = "rdfile config 0 16";
    const QByteArray expected = answer(command, hexLines(emu.file("config").left(16)));
    QList<QByteArray> reads;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(line.send(command + '\r'));
    QCOMPARE(line.readPrompt(10000, &reads), expected);
    const qint64 elapsed = timer.elapsed();

    QVERIFY2(reads.size() >= 2, qPrintable(QString::number(reads.size())));
    for (const QByteArray &piece : reads)
        QVERIFY(piece.size() <= chunk);
    // Rounded up: 18 + 3 + 49 + 1 = 72 - 1 = 71 bytes make 11 pieces of at most 7, with 10 gaps
    // between them. That is 600 ms, of which 80 per cent, 480 ms, is required to leave room for
    // timer inaccuracy.
    const int pieces = int((expected.size() + chunk - 1) / chunk);
    QVERIFY2(elapsed >= (pieces - 1) * gapMs * 8 / 10, qPrintable(QString::number(elapsed)));
}

void TestEmulator::failWrfile()
{
    EmuProcess emu({"--fail-wrfile", "2"});
    PtyClient line;
    START_AND_GREET(emu, line);

    QCOMPARE(line.transact("wrfile config 0 AABB"), answer("wrfile config 0 AABB", ""));
    const QByteArray stored = emu.file("config");
    QCOMPARE(stored.left(2), QByteArray("\xAA\xBB"));

    // Sent without transact(), which would wait its full time for a prompt that does not come.
    QVERIFY(line.send("wrfile config 2 CCDD\r"));
    const QByteArray echo = "wrfile config 2 CCDD\r\r\n";
    // Reads by length, since the echo does not end in a prompt. The silence after it is then
    // checked separately.
    QCOMPARE(line.readUntil([&](const QByteArray &b) { return b.size() >= echo.size(); }, 5000), echo);
    QCOMPARE(line.readFor(400), QByteArray());
    QCOMPARE(emu.file("config"), stored);

    // Only that one wrfile fails; the next one is stored and answered.
    QCOMPARE(line.transact("wrfile config 4 EEFF"), answer("wrfile config 4 EEFF", ""));
    // Bytes 2 and 3 are still those from before the failed write; bytes 4 and 5 are the new ones.
    QCOMPARE(emu.file("config").mid(2, 4), QByteArray::fromHex(stored.mid(2, 2).toHex() + "EEFF"));
}

void TestEmulator::pacesAtBaudRate()
{
    constexpr int baud = 9600;
    EmuProcess emu({"--baud", QString::number(baud)});
    PtyClient line;
    START_AND_GREET(emu, line);

    // A tenth of a table: about half a second on the wire.
    const QByteArray command = "rdfile tanks.tbl 1600 160";
    const QByteArray expected = answer(command, hexLines(emu.file("tanks.tbl").mid(1600, 160)));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(line.send(command + '\r'));
    QCOMPARE(line.readPrompt(30000), expected);
    const qint64 elapsedMs = timer.elapsed();
    // Ten bits a byte: start, eight data and stop. Command and answer both count: (25 + 1 + 519) *
    // 10 * 1000 / 9600 gives 567 ms, so at least 453 ms must pass. There is no upper limit other
    // than the read's own, as a busy machine may be slower.
    const qint64 wireMs = qint64(command.size() + 1 + expected.size()) * 10 * 1000 / baud;
    QVERIFY2(elapsedMs >= wireMs * 8 / 10,
             qPrintable(QString("%1 ms for %2 ms on the wire").arg(elapsedMs).arg(wireMs)));
}

// Ctrl+C (byte 3) while an answer goes out: the rest is dropped, "^C" and the
// prompt follow, and the shell takes the next command.
void TestEmulator::ctrlCCutsTheAnswerShort()
{
    EmuProcess emu({"--baud", "9600"});
    PtyClient line;
    START_AND_GREET(emu, line);
    // The whole answer is 78424 bytes, over 80 seconds at this speed, so the interruption falls
    // well inside it.
    const QByteArray command = "rdfile tanks.tbl 0 0";
    const QByteArray whole = answer(command, hexLines(emu.file("tanks.tbl")));
    QVERIFY(line.send(command + '\r'));
    // Four line feeds are the echo's and those of three dump lines, so the dump has certainly
    // begun.
    const QByteArray begun = line.readUntil([](const QByteArray &b) { return b.count('\n') >= 4; }, 20000);
    QVERIFY(begun.count('\n') >= 4);
    QVERIFY(line.send("\x03"));
    const QByteArray rest = line.readUntil([](const QByteArray &b) { return b.endsWith("^C\r\n>"); }, 20000);
    QVERIFY2(rest.endsWith("^C\r\n>"), rest.right(100).constData());
    // Drops the five bytes "^C\r\n>". What is left has to be an unbroken beginning of the full
    // answer, though it may stop in the middle of a line.
    const QByteArray got = begun + rest.left(rest.size() - 5);
    QVERIFY(got.size() < whole.size() / 2);
    QVERIFY(whole.startsWith(got));
    QVERIFY(line.send("reload\r"));
    QCOMPARE(line.readPrompt(20000), answer("reload", "OK\r\n"));
    // Ctrl+C acts at once and is neither recorded as a command nor left in front of the next one.
    QCOMPARE(emu.commands(), (QList<QByteArray>{command, "reload"}));
}

// The gate holds the answer to the command it matches until the test lets it
// go: the tool's side reads the echo (or, before the run, nothing) and no
// prompt; commands sent meanwhile wait their turn; after the release
// everything comes in order. Commands that do not match pass at once.
void TestEmulator::gateHoldsTheAnswer_data()
{
    QTest::addColumn<bool>("beforeRun");
    QTest::newRow("answer held after the run") << false;
    QTest::newRow("command held before it runs") << true;
}

void TestEmulator::gateHoldsTheAnswer()
{
    QFETCH(bool, beforeRun);
    // The text matches the start of a command. Its last blank ends the offset, so a write to
    // offset 2 passes.
    QStringList args{"--gate", "wrfile config 0 "};
    if (beforeRun)
        args << "--gate-before-run";
    EmuProcess emu(args);
    PtyClient line;
    START_AND_GREET(emu, line);
    const QByteArray before = emu.file("config");

    // Near misses pass at full speed.
    QCOMPARE(line.transact("reload"), answer("reload", "OK\r\n"));
    QCOMPARE(line.transact("wrfile config 2 CCDD"), answer("wrfile config 2 CCDD", ""));
    QCOMPARE(line.transact("rdfile config 0 2"), answer("rdfile config 0 2", hexLines(before.left(2))));
    QCOMPARE(emu.heldCommand(), QByteArray());
    QByteArray stored = before;
    stored.replace(2, 2, "\xCC\xDD");
    QCOMPARE(emu.file("config"), stored);

    const QByteArray held = "wrfile config 0 AABB";
    QVERIFY(line.send(held + '\r'));
    // Waits until the gate has closed on the command; only then is reload sure to arrive while an
    // answer is held.
    QCOMPARE(emu.waitForGate(), held);
    QVERIFY(line.send("reload\r"));
    const QByteArray echo = held + "\r\r\n";
    QCOMPARE(line.readFor(300), beforeRun ? QByteArray() : echo);
    // This is the difference between the rows: held after the run, the bytes are already in the
    // file though no prompt has come; held before it, the file is untouched. replace() works in
    // place, hence the copy of stored.
    QCOMPARE(emu.file("config"), beforeRun ? stored : QByteArray(stored).replace(0, 2, "\xAA\xBB"));
    // The command sent meanwhile is recorded as it arrives.
    QTRY_COMPARE_WITH_TIMEOUT(emu.commands().size(), 5, 5000);
    QCOMPARE(emu.commands().constLast(), QByteArray("reload"));

    QVERIFY(emu.releaseGate());
    // What is still owed: the echo if it was held too, the held command's prompt, then the full
    // answer to reload. It contains two prompts, so it is awaited by length and not with
    // readPrompt().
    const QByteArray rest = (beforeRun ? echo : QByteArray()) + ">" + answer("reload", "OK\r\n");
    QCOMPARE(line.readUntil([&](const QByteArray &b) { return b.size() >= rest.size(); }, 5000), rest);
    QCOMPARE(line.readFor(100), QByteArray());
    stored.replace(0, 2, "\xAA\xBB");
    QCOMPARE(emu.file("config"), stored);

    // The record: the command, the gate closing on it, the one sent meanwhile,
    // the release, then the two prompts.
    QTRY_COMPARE_WITH_TIMEOUT(emu.record().size(), 13, 5000);
    // The first 7 events are the greeting's prompt and three answered commands with their prompts.
    // The remaining 6 are compared in order.
    QList<QByteArray> kinds;
    for (const auto &event : emu.record().mid(7))
        kinds << event.second;
    QCOMPARE(kinds, (QList<QByteArray>{"cmd:" + held, "gate:" + held, "cmd:reload", "release", "prompt", "prompt"}));
}

// --gate-count N holds the N-th match only; a release with nothing held does
// nothing, and the shell goes on.
void TestEmulator::gateHoldsOnlyTheNthMatch()
{
    EmuProcess emu({"--gate", "rdfile config", "--gate-count", "2"});
    PtyClient line;
    START_AND_GREET(emu, line);
    const QByteArray config = emu.file("config");

    // This release must not be saved up: the second match below is still held.
    QVERIFY(emu.releaseGate()); // nothing held yet
    QCOMPARE(line.transact("rdfile config 0 1"), answer("rdfile config 0 1", hexLines(config.left(1))));
    QCOMPARE(line.transact("reload"), answer("reload", "OK\r\n"));
    QCOMPARE(emu.heldCommand(), QByteArray());

    QVERIFY(line.send("rdfile config 0 2\r"));
    QCOMPARE(emu.waitForGate(), QByteArray("rdfile config 0 2"));
    QCOMPARE(line.readFor(300), QByteArray("rdfile config 0 2\r\r\n"));
    QVERIFY(emu.releaseGate());
    // The echo was read while the gate was closed, so only the dump line and the prompt are left.
    QCOMPARE(line.readPrompt(), hexLines(config.left(2)) + '>');

    // The third match passes, and so does a release with nothing held.
    QCOMPARE(line.transact("rdfile config 0 3"), answer("rdfile config 0 3", hexLines(config.left(3))));
    QVERIFY(emu.releaseGate());
    QCOMPARE(line.transact("reload"), answer("reload", "OK\r\n"));
    QVERIFY(emu.running());
    const auto events = emu.record();
    // Three releases were sent, but only the one that found a command held is recorded.
    QCOMPARE(std::count_if(events.begin(), events.end(), [](const auto &e) { return e.second == "release"; }), 1);
}

// Behind a loopback TCP port: one connection at a time, each greeted; the
// next waits until the one on the line leaves, and the controller outlives them.
void TestEmulator::listensOnLoopback()
{
    EmuProcess emu;
    QVERIFY(emu.startListening());
    QVERIFY2(emu.address().startsWith("127.0.0.1:") && emu.port() > 0, qPrintable(emu.address()));
    const QByteArray config = emu.file("config");

    PtyClient first;
    PtyClient second;
    QVERIFY(first.connectTo(emu.port()));
    QCOMPARE(first.readPrompt(), kGreeting);
    // Succeeds although the first connection is still being served: the system completes a
    // connection to a listening port before the program accepts it. The bytes sent next wait there
    // too.
    QVERIFY(second.connectTo(emu.port()));
    QVERIFY(second.send("reload\r"));
    QCOMPARE(second.readFor(300), QByteArray());
    QCOMPARE(first.transact("rdfile config 0 4"), answer("rdfile config 0 4", hexLines(config.left(4))));

    // The first leaving lets the second in: its greeting, then the answer to what it sent.
    first.close();
    // Awaited by length, because the greeting ends in a prompt of its own and readPrompt() could
    // stop there.
    const QByteArray expected = kGreeting + answer("reload", "OK\r\n");
    QCOMPARE(second.readUntil([&](const QByteArray &b) { return b.size() >= expected.size(); }, 5000), expected);
    second.close();

    // Coming back finds the controller as it was left.
    QVERIFY(first.connectTo(emu.port()));
    QCOMPARE(first.readPrompt(), kGreeting);
    QCOMPARE(first.transact("wrfile config 0 AABB"), answer("wrfile config 0 AABB", ""));
    QCOMPARE(emu.file("config").left(2), QByteArray("\xAA\xBB"));
    QVERIFY(!first.hungUp());
    QVERIFY(emu.running());
    // reload was sent before the rdfile but is recorded after it: a connection's bytes are read
    // only once it has its turn.
    QCOMPARE(emu.commands(), (QList<QByteArray>{"rdfile config 0 4", "reload", "wrfile config 0 AABB"}));
}

// Only loopback addresses, given in digits, and one line at a time.
void TestEmulator::listenRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("every address") << QStringList{"--listen", "0.0.0.0:0"} << QByteArray("not a loopback address");
    QTest::newRow("another machine's") << QStringList{"--listen", "192.168.1.5:5000"}
                                       << QByteArray("not a loopback address");
    // Refused although the name usually stands for the loopback address, since only digits are
    // accepted.
    QTest::newRow("a name") << QStringList{"--listen", "localhost:0"} << QByteArray("not a loopback address");
    QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << QByteArray("needs HOST:PORT");
    // 65535 is the highest port number, so this is the first one out of range.
    QTest::newRow("port out of range") << QStringList{"--listen", "127.0.0.1:65536"} << QByteArray("needs HOST:PORT");
    QTest::newRow("and a pseudo-terminal") << QStringList{"--listen", "127.0.0.1:0", "--link", "tty"}
                                           << QByteArray("exclude each other");
}

void TestEmulator::listenRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, said);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcess emu;
    // The station is placed in the temporary directory, so whatever the emulator might create
    // before refusing is removed with it.
    emu.start(TARN_EMU_PATH, QStringList{"--dir", tmp.filePath("station")} + args);
    QVERIFY(emu.waitForFinished(5000));
    QCOMPARE(emu.exitCode(), 2);
    // Nothing on standard output means that no address was announced; the reason goes to standard
    // error only.
    QCOMPARE(emu.readAllStandardOutput(), QByteArray());
    const QByteArray err = emu.readAllStandardError();
    QVERIFY2(err.contains(said), err.constData());
}

// Creates a QCoreApplication, which gives QProcess and the waiting macros their event loop without
// needing a display. The class is declared in a source file, so its moc output has to be included
// below.
QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
