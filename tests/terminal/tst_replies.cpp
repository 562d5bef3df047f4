// Replies the line has corrupted, between the tool and tarn-emu: a relay
// changes what the emulator sends as a noisy line or a misbehaving device
// server would (a digit doubled, a pair or a line added), and the reads that
// the tool keeps refuse what cannot be a well-formed dump, naming the file and
// the offset; a read made twice catches what the form cannot.
#include "common/EmuProcess.h"
#include "common/ErrorKind.h"
#include "common/LineRelay.h"
#include "common/LinkSetup.h"
#include "config/Error.h"
#include "terminal/Controller.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Change = std::function<QByteArray(const QByteArray &line)>;

LineRelay::Mutator asItIs()
{
    return [](const QByteArray &l) { return l; };
}

// The line's first digit sent twice: "0C 1F" becomes "00C 1F".
QByteArray digitDoubled(const QByteArray &l)
{
    return l.left(1) + l;
}

// One pair more at the end of the line.
QByteArray pairAdded(const QByteArray &l)
{
    return l.left(l.size() - 2) + " 00\r\n";
}

// The line, then one more.
QByteArray lineAdded(const QByteArray &l)
{
    return l + "00 00\r\n";
}

} // namespace

class TstReplies : public QObject {
    Q_OBJECT
    std::unique_ptr<EmuProcess> emu;
    std::unique_ptr<LineRelay> relay;
    std::unique_ptr<TTerminal> terminal;

    // The emulator behind --listen, the relay before it, the terminal on the relay.
    [[nodiscard]] bool start(const LineRelay::Mutator &mutate, const QStringList &emuArgs = {}, bool verify = false)
    {
        emu = std::make_unique<EmuProcess>(emuArgs);
        if (!emu->startListening())
            return false;
        relay = std::make_unique<LineRelay>(emu->port(), mutate);
        if (!relay->ok())
            return false;
        terminal = std::make_unique<TTerminal>();
        TLinkSettings s = TLinkSettings::ForPort(3, {{3, relay->address()}});
        s.VerifyReads = verify;
        terminal->SetLinkSettings(s);
        terminal->Open();
        // The greeting's prompt has gone out before the first command.
        return QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000);
    }

    QList<QByteArray> commands() const { return emu->commands(); }

private slots:
    void cleanup()
    {
        terminal.reset();
        relay.reset();
        emu.reset();
    }

    // What a corrupted dump of "config" gives: a failure naming the file and
    // the offset of the fault, kind BadReply, the configuration unchanged. The
    // dump is 56 lines of 16 bytes and one of 2 (bytes 896 and 897).
    void corruptedConfigIsRefused_data()
    {
        QTest::addColumn<int>("line"); // the dump's line changed
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("reason"); // how the failure's reason begins
        const QString at = QStringLiteral("Ответ контроллера искажён: файл \"config\", смещение %1\n");
        QTest::newRow("a digit doubled") << 16 << Change(digitDoubled)
                                         << at.arg(240) + "в строке 16 ответа «";
        QTest::newRow("a token of three zeros") << 3 << Change([](const QByteArray &l) { return "000" + l.mid(2); })
                                                << at.arg(32) + "в строке 3 ответа «000» — не две шестнадцатеричные цифры";
        QTest::newRow("17 bytes on a line") << 20 << Change(pairAdded)
                                            << at.arg(19 * 16 + 16) + "в строке 20 ответа больше 16 байт";
        QTest::newRow("a line after the file's end") << 57 << Change(lineAdded)
                                                     << at.arg(898) + "строка 58 ответа идёт после конца файла "
                                                                      "(строка 57 короче 16 байт)";
        QTest::newRow("a line feed doubled") << 16 << Change([](const QByteArray &l) { return l + "\n"; })
                                             << at.arg(256) + "строка 18 ответа идёт после конца файла "
                                                              "(строка 17 короче 16 байт)";
    }
    void corruptedConfigIsRefused()
    {
        QFETCH(int, line);
        QFETCH(Change, change);
        QFETCH(QString, reason);
        QVERIFY(start(inReply("rdfile config 0 0", 1, line, change)));
        TTerminalConfig config = EmptyConfig();
        config.tanks[2].hmax = 1234;
        TControllerState state;
        try {
            (void)ReadConfig(*terminal, config, state);
            QFAIL("a corrupted reply was taken as data");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), ReadConfigFailure());
            QVERIFY2(e.Reason().startsWith(reason), qPrintable(e.Reason()));
            QVERIFY2(e.Reason().endsWith(QStringLiteral("(у ответа нет контрольной суммы: прочитанное не принято, "
                                                        "повторите чтение)")),
                     qPrintable(e.Reason()));
            QCOMPARE(e.Kind(), TErrorKind::BadReply);
            QCOMPARE(e.Details(), QStringLiteral("Команда: rdfile config 0 0"));
        }
        QCOMPARE(int16_t(config.tanks[2].hmax), int16_t(1234)); // as it was
        QVERIFY(state.Image.isEmpty());
        QCOMPARE(commands(), QList<QByteArray>{"rdfile config 0 0"});
    }

    // A table's dump is 100 whole lines: a line more is more than was asked.
    void tableLongerThanAskedIsRefused()
    {
        QVERIFY(start(inReply("rdfile tanks.tbl 3200 1600", 1, 100, lineAdded)));
        TTankTables tables;
        ResetTankTables(tables);
        TError failure{QString()};
        QVERIFY(!ReadTankTable(*terminal, tables, 2, failure));
        QCOMPARE(failure.Message(), ReadTableFailure(2));
        QVERIFY2(failure.Reason().startsWith(QStringLiteral("Ответ контроллера искажён: файл \"tanks.tbl\", смещение "
                                                            "4800\nконтроллер передал 1602 байт, а запрошено 1600")),
                 qPrintable(failure.Reason()));
        QCOMPARE(failure.Kind(), TErrorKind::BadReply);
        QVERIFY(!tables[2].Loaded);
    }

    // A well-formed shorter file is what a controller with a short "config"
    // or table sends: whole lines, the last one shorter. It is read, and the
    // caller says it is short.
    void wellFormedShortRepliesAreRead_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("bytes");      // of "config"
        QTest::addColumn<int>("tableBytes"); // of a table
        QTest::newRow("config of 100 bytes") << QStringList{"--config-size", "100"} << 100 << 1600;
        QTest::newRow("config of 96 bytes") << QStringList{"--config-size", "96"} << 96 << 1600;
        QTest::newRow("replies cut at 500 bytes") << QStringList{"--truncate", "500"} << 500 << 500;
    }
    void wellFormedShortRepliesAreRead()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, bytes);
        QFETCH(int, tableBytes);
        QVERIFY(start(asItIs(), faults));
        TTerminalConfig config = EmptyConfig();
        TControllerState state;
        QCOMPARE(ReadConfig(*terminal, config, state), bytes);
        QCOMPARE(state.Image, emu->file(QStringLiteral("config")).left(bytes));
        TTankTables tables;
        ResetTankTables(tables);
        int received = 0;
        QVERIFY(ReadTankTable(*terminal, tables, 1, state, nullptr, &received));
        QCOMPARE(received, tableBytes);
    }

    // A corrupted echo: the controller answered, but its answer does not
    // start with the command. A malformed reply, not a silence.
    void corruptedEchoIsAMalformedReply()
    {
        QVERIFY(start([](const QByteArray &l) {
            QByteArray line = l;
            return line.replace("rdfile config 0 0\r\r\n", "rdfile cconfig 0 0\r\r\n");
        }));
        SetCommandTimeout(*terminal, 600ms);
        TTerminalConfig config = EmptyConfig();
        try {
            (void)ReadConfig(*terminal, config);
            QFAIL("the read succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), ReadConfigFailure());
            QCOMPARE(e.Reason(),
                     QStringLiteral("Ответ контроллера искажён: эхо команды не совпало с отправленной командой"));
            QCOMPARE(e.Kind(), TErrorKind::BadReply);
            QCOMPARE(e.Details(), QStringLiteral("Команда: rdfile config 0 0"));
        }
    }

    // The line has no checksum: a digit changed in a well-formed dump reads
    // as data. Read twice (VerifyReads, [read] verify=), the two replies
    // disagree and the read fails, naming the first offset where they differ.
    void readTwiceCatchesWhatTheFormCannot_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::newRow("read once: taken as data") << false;
        QTest::newRow("read twice: refused") << true;
    }
    void readTwiceCatchesWhatTheFormCannot()
    {
        QFETCH(bool, verify);
        // Byte 240 changed in the last reply of "config" read.
        QVERIFY(start(inReply("rdfile config 0 0", verify ? 2 : 1, 16,
                              [](const QByteArray &l) { return QByteArray(l.at(0) == 'F' ? "E" : "F") + l.mid(1); }),
                      {}, verify));
        TTerminalConfig config = EmptyConfig();
        TControllerState state;
        const QByteArray held = emu->file(QStringLiteral("config"));
        if (!verify) {
            QCOMPARE(ReadConfig(*terminal, config, state), 898);
            QVERIFY(state.Image != held);
            QCOMPARE(state.Image.mid(241), held.mid(241));
            QCOMPARE(commands(), QList<QByteArray>{"rdfile config 0 0"});
            return;
        }
        try {
            (void)ReadConfig(*terminal, config, state);
            QFAIL("two readings that differ were taken");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), ReadConfigFailure());
            QCOMPARE(e.Reason(), QStringLiteral("Два чтения файла \"config\" не совпали: смещение 240\n"
                                                "Ответ искажён на линии (у ответа нет контрольной суммы): прочитанное "
                                                "не принято, повторите чтение"));
            QCOMPARE(e.Kind(), TErrorKind::BadReply);
        }
        QVERIFY(state.Image.isEmpty());
        QCOMPARE(commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile config 0 0"}));
    }

    // Read twice, a table whose second reply differs is not read; one that
    // agrees is, at the cost of a second command each.
    void tablesReadTwice()
    {
        QVERIFY(start(inReply("rdfile tanks.tbl 1600 1600", 2, 3,
                              [](const QByteArray &l) { return QByteArray(l.at(0) == 'F' ? "E" : "F") + l.mid(1); }),
                      {}, true));
        TTankTables tables;
        ResetTankTables(tables);
        TControllerState state;
        const TTablesRead read = ReadTankTables(*terminal, tables, {0, 1, 2}, &state);
        QCOMPARE(read.Read, QList<int>{0});
        QCOMPARE(read.Failed, 1);
        QCOMPARE(read.Unread, (QList<int>{1, 2}));
        QCOMPARE(read.Failure.Reason().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Два чтения файла \"tanks.tbl\" не совпали: смещение 1632"));
        QCOMPARE(state.Tables[0], emu->file(QStringLiteral("tanks.tbl")).left(1600));
        QVERIFY(state.Tables[1].isEmpty());
        QCOMPARE(commands(), (QList<QByteArray>{"rdfile tanks.tbl 0 1600", "rdfile tanks.tbl 0 1600",
                                                "rdfile tanks.tbl 1600 1600", "rdfile tanks.tbl 1600 1600"}));
    }
};

QTEST_GUILESS_MAIN(TstReplies)
#include "tst_replies.moc"
