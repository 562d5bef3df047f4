// The controller operations against tarn-emu: what reaches the controller's
// files and the exact commands on the line.
#include "common/EmuProcess.h"
#include "common/EmuTerminal.h"
#include "common/ErrorKind.h"
#include "common/LinkSetup.h"
#include "common/ImageLayout.h"
#include "config/Error.h"
#include "terminal/Controller.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"
#include "terminal/PortOpenError.h"
#include "terminal/TerminalCommand.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QByteArray hexOf(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

QByteArray pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

} // namespace

class TstController : public QObject {
    Q_OBJECT
    std::unique_ptr<EmuProcess> emu;
    std::unique_ptr<TTerminal> terminal;

    [[nodiscard]] bool startEmu(const QStringList &args = {}, const QByteArray &config = {},
                                const QByteArray &tables = {})
    {
        emu = std::make_unique<EmuProcess>(args);
        if (!config.isEmpty())
            emu->writeFile(QStringLiteral("config"), config);
        if (!tables.isEmpty())
            emu->writeFile(QStringLiteral("tanks.tbl"), tables);
        if (!emu->start())
            return false;
        terminal = OpenOnEmulator(*emu);
        return true;
    }

    // Success paths wait with the controller's full time-out; the tests about
    // a controller that does not answer shorten it, once the terminal is open.
    void shortTimeout() { SetCommandTimeout(*terminal, 600ms); }

private slots:
    void cleanup()
    {
        terminal.reset();
        emu.reset();
    }

    void readRemoteFileWholeAndRange()
    {
        QVERIFY(startEmu());
        QByteArray whole;
        terminal->ReadRemoteFile(QStringLiteral("config"), 0, 0, whole);
        QCOMPARE(whole.size(), 898);
        QCOMPARE(whole, emu->file(QStringLiteral("config")));
        QByteArray range("stale");
        terminal->ReadRemoteFile(QStringLiteral("tanks.tbl"), 1600, 1600, range);
        QCOMPARE(range, emu->file(QStringLiteral("tanks.tbl")).mid(1600, 1600));
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile tanks.tbl 1600 1600"}));
    }

    void readRemoteFileNonHexReplyRaisesConversionError()
    {
        QVERIFY(startEmu({QStringLiteral("--garbage-rdfile")}));
        QByteArray data;
        try {
            terminal->ReadRemoteFile(QStringLiteral("config"), 0, 0, data);
            QFAIL("read succeeded");
        } catch (const TError &e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("'$")) && e.Message().endsWith(QStringLiteral("' is not a valid integer value")),
                     qPrintable(e.Message()));
            QCOMPARE(e.Kind(), TErrorKind::BadReply);
        }
    }

    void writeRemoteFileChunksOf32()
    {
        QVERIFY(startEmu());
        const QByteArray bytes = pattern(33, 3);
        terminal->WriteRemoteFile(QStringLiteral("config"), 100, bytes);
        terminal->WriteRemoteFile(QStringLiteral("config"), 0, QByteArray()); // nothing sent
        const QList<QByteArray> expected{"wrfile config 100 " + hexOf(bytes.left(32)),
                                         "wrfile config 132 " + hexOf(bytes.mid(32))};
        QCOMPARE(emu->commands(), expected);
        QCOMPARE(expected[0].size(), qsizetype(18 + 64));
        QCOMPARE(emu->file(QStringLiteral("config")).mid(100, 33), bytes);
    }

    void writeRemoteFileLowBytesHaveTwoDigits()
    {
        QVERIFY(startEmu());
        QByteArray bytes;
        for (int i = 0; i < 16; ++i)
            bytes.append(char(i));
        terminal->WriteRemoteFile(QStringLiteral("config"), 0, bytes);
        QCOMPARE(emu->commands(), QList<QByteArray>{"wrfile config 0 000102030405060708090A0B0C0D0E0F"});
    }

    void hangUpMidWriteRaisesWithThatCommand()
    {
        QVERIFY(startEmu({QStringLiteral("--hangup-after"), QStringLiteral("3")}));
        const QByteArray image = pattern(898);
        try {
            terminal->WriteRemoteFile(QStringLiteral("config"), 0, image);
            QFAIL("write succeeded");
        } catch (const TError &e) {
            QVERIFY2(e.Details().startsWith("Команда: wrfile config 96 " + QString::fromLatin1(hexOf(image.mid(96, 32)))),
                     qPrintable(e.Details()));
            QVERIFY(!e.Message().isEmpty());
        }
        QVERIFY(emu->waitForExit(3000));
        QCOMPARE(emu->commands().size(), 4); // three answered, the fourth hung up; nothing after it
    }

    // Each field holds the bytes at its own offset in the controller's file.
    void readConfigFillsFromImage()
    {
        QVERIFY(startEmu());
        TTerminalConfig config = EmptyConfig();
        std::memset(&config, 0xAB, sizeof config); // what an earlier station left
        ReadConfig(*terminal, config);
        const QByteArray file = emu->file(QStringLiteral("config"));
        QCOMPARE(file.size(), 898);
        for (const TImageField &field : ImageLayout())
            QVERIFY2(field.get(config) == file.mid(field.offset, field.width), qPrintable(field.name));
        // The sample station's printer and host, by name.
        QCOMPARE(config.printer.adr, uint8_t(3));
        QCOMPARE(config.printer.port, uint8_t(2));
        QCOMPARE(config.host.adr, uint8_t(5));
        QCOMPARE(config.host.port, uint8_t(1));
        QCOMPARE(config.modem.port, uint8_t(4));
        QCOMPARE(config.tanks[2].adapter_adr, uint8_t(6));
    }

    // A short reply reads as zero past its end, never as the station read before.
    void readConfigShortReply_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("662") << 662;
        QTest::newRow("750") << 750;
        QTest::newRow("odd, inside a tank") << 301;
    }
    void readConfigShortReply()
    {
        QFETCH(int, length);
        QVERIFY(startEmu({QStringLiteral("--truncate"), QString::number(length)}));
        TTerminalConfig config = EmptyConfig();
        std::memset(&config, 0xAB, sizeof config); // what an earlier station left
        ReadConfig(*terminal, config);
        const QByteArray image = emu->file(QStringLiteral("config"));
        for (const TImageField &field : ImageLayout())
            QVERIFY2(field.get(config) == ExpectedFieldBytes(field, image.left(length)), qPrintable(field.name));
        if (length == 662)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&config.modem), sizeof config.modem),
                     QByteArray(sizeof config.modem, '\0'));
        if (length == 750) {
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&config.printer), 8), image.mid(742, 8));
            QCOMPARE(config.printer.cut_type, uint8_t(0));
        }
    }

    void readConfigEmptyReplyIsAnErrorAndChangesNothing()
    {
        QVERIFY(startEmu({QStringLiteral("--truncate"), QStringLiteral("0")}));
        TTerminalConfig config = EmptyConfig();
        config.fuels[0].code = 95;
        QVERIFY_THROWS_EXCEPTION(TError, ReadConfig(*terminal, config));
        QCOMPARE(uint16_t(config.fuels[0].code), uint16_t(95));
    }

    void readConfigFromSilentControllerFailsWithReason()
    {
        QVERIFY(startEmu({QStringLiteral("--silent-after"), QStringLiteral("0")}));
        shortTimeout();
        TTerminalConfig config = EmptyConfig();
        try {
            ReadConfig(*terminal, config);
            QFAIL("read succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Не удалось прочитать конфигурацию из контроллера"));
            QCOMPARE(e.Reason(), QStringLiteral("Контроллер не ответил за 0,6 с"));
            QCOMPARE(e.Details(), QStringLiteral("Команда: rdfile config 0 0"));
            QCOMPARE(e.Kind(), TErrorKind::Timeout);
        }
    }

    // What a write puts where the controller sent nothing: the first line
    // what it lacks, then the printer's settings that a .cfg does not carry
    // when they stand there at 0.
    void configOverShortText_data()
    {
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("cutType");
        QTest::addColumn<int>("copyDoc");
        QTest::addColumn<QString>("text");
        const QString none = QStringLiteral("В контроллере нет файла \"config\": он будет записан целиком.");
        const QString both = QStringLiteral("\nПоля принтера «Обрезка» и «Копия чека», которых нет в файле, "
                                            "записываются по умолчанию (0).");
        const QString short700 = QStringLiteral("Контроллер передал 700 байт файла \"config\" из 898; не переданы и "
                                                "считаются нулями: Модем (частично), Принтер, WWW, Хост, Пользователи.");
        QTest::newRow("whole") << 898 << 0 << 0 << QString();
        QTest::newRow("none, both at 0") << 0 << 0 << 0 << none + both;
        QTest::newRow("none, both set") << 0 << 1 << 1 << none;
        QTest::newRow("none, the cut set") << 0 << 2 << 0
                                           << none + QStringLiteral("\nПоле принтера «Копия чека», которого нет в "
                                                                    "файле, записывается по умолчанию (0).");
        QTest::newRow("none, the copy set") << 0 << 0 << 1
                                            << none + QStringLiteral("\nПоле принтера «Обрезка», которого нет в "
                                                                     "файле, записывается по умолчанию (0).");
        QTest::newRow("short, both at 0") << 700 << 0 << 0 << short700 + both;
        QTest::newRow("short past the printer") << 760 << 0 << 0 << ShortConfigText(760);
    }
    void configOverShortText()
    {
        QFETCH(int, received);
        QFETCH(int, cutType);
        QFETCH(int, copyDoc);
        QFETCH(QString, text);
        TTerminalConfig config = EmptyConfig();
        ResetConfig(config);
        config.printer.cut_type = uint8_t(cutType);
        config.printer.copy_doc = uint8_t(copyDoc);
        QCOMPARE(ConfigOverShortText(received, config), text);
    }

    void writeConfigOfResetObject()
    {
        QByteArray junk(898, char(0x5A)); // spare bytes in the controller's file hold junk
        QVERIFY(startEmu({}, junk));
        TTerminalConfig config = EmptyConfig();
        StrToField(QStringLiteral("АЗС №1"), config.azsinfo.name, 19);
        config.printer.baudrate = 115200;
        config.printer.active = 1;
        ResetConfig(config);
        TTankTables tables;
        ResetTankTables(tables);
        const TWriteResult result = WriteWhole(*terminal, &config, tables);
        QCOMPARE(result.Commands, 29);
        const QByteArray file = emu->file(QStringLiteral("config"));
        QCOMPARE(file.size(), 898);
        QByteArray expected(898, '\0');
        for (int i = 0; i < 100; ++i)
            expected[i] = reinterpret_cast<const char *>(&config.azsinfo)[i];
        for (int i = 0; i < 13; ++i)
            expected[742 + i] = reinterpret_cast<const char *>(&config.printer)[i];
        for (int i = 0; i < 16; ++i)
            expected[271 + 16 * i] = char(0xFF);
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 5; ++k)
                expected[530 + 17 * i + k] = char(0xFF);
        QCOMPARE(file, expected);
        QCOMPARE(file.mid(745, 4), QByteArray("\x00\xC2\x01\x00", 4));
        const auto commands = emu->commands();
        QCOMPARE(commands.size(), 30);
        QVERIFY(commands[28].startsWith("wrfile config 896 "));
        QCOMPARE(commands[28].size(), qsizetype(18 + 4));
        QCOMPARE(commands.last(), QByteArray("reload"));
    }

    void writeConfigFailureAtFifthChunkSendsNoReload()
    {
        QVERIFY(startEmu({QStringLiteral("--fail-wrfile"), QStringLiteral("5")}));
        shortTimeout();
        const QByteArray before = emu->file(QStringLiteral("config"));
        TTerminalConfig config = EmptyConfig();
        ResetConfig(config);
        TTankTables tables;
        ResetTankTables(tables);
        try {
            (void)WriteWhole(*terminal, &config, tables);
            QFAIL("write succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Не удалось записать конфигурацию в контроллер"));
            QVERIFY2(e.Details().startsWith(QStringLiteral("Команда: wrfile config 128 ")), qPrintable(e.Details()));
            QVERIFY2(e.Reason().contains(QStringLiteral("частично записанный")), qPrintable(e.Reason()));
            QVERIFY(e.Reason().startsWith(QStringLiteral("Контроллер не ответил за 0,6 с\n")));
            QCOMPARE(e.Kind(), TErrorKind::Timeout);
        }
        QTest::qWait(100);
        const auto commands = emu->commands();
        QCOMPARE(commands.size(), 5);
        QVERIFY(!commands.contains("reload"));
        QCOMPARE(emu->file(QStringLiteral("config")).mid(128), before.mid(128));
    }

    void readTankTable()
    {
        QVERIFY(startEmu());
        TTankTables tables;
        ResetTankTables(tables);
        QString failure;
        QVERIFY(ReadTankTable(*terminal, tables, 2, &failure));
        QVERIFY(tables[2].Loaded);
        QVERIFY(!tables[2].Modified);
        QCOMPARE(tables[2].ToBytes(), emu->file(QStringLiteral("tanks.tbl")).mid(3200, 1600));
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile tanks.tbl 3200 1600"});
    }

    void readTankTableShortReplyFillsLowEntries()
    {
        QVERIFY(startEmu({QStringLiteral("--truncate"), QStringLiteral("802")}));
        TTankTables tables;
        ResetTankTables(tables);
        QVERIFY(ReadTankTable(*terminal, tables, 0));
        const QByteArray file = emu->file(QStringLiteral("tanks.tbl"));
        QCOMPARE(tables[0].ToBytes().left(802), file.left(802));
        QCOMPARE(tables[0].ToBytes().mid(802), QByteArray(1600 - 802, '\0'));
        QVERIFY(tables[0].Volumes[199] != 0);
    }

    // A failed read is reported and does not count as loaded.
    void readTankTableFailure()
    {
        QVERIFY(startEmu({QStringLiteral("--silent-after"), QStringLiteral("0")}));
        shortTimeout();
        TTankTables tables;
        ResetTankTables(tables);
        QString failure;
        QVERIFY(!ReadTankTable(*terminal, tables, 5, &failure));
        QVERIFY(!tables[5].Loaded);
        QCOMPARE(failure, QStringLiteral("Не удалось прочитать градуировочную таблицу резервуара 6 из контроллера\n"
                                         "Контроллер не ответил за 0,6 с"));
        for (int v : tables[5].Volumes)
            QCOMPARE(v, 0);
    }

    // Several tables in the order asked; after one failure the rest are not tried.
    void readTankTables_data()
    {
        QTest::addColumn<QStringList>("emuArgs");
        QTest::addColumn<QList<int>>("read");
        QTest::addColumn<QList<int>>("unread");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QList<int>>("announced");
        QTest::addColumn<int>("received");
        QTest::newRow("all answered") << QStringList() << QList<int>{2, 0, 5} << QList<int>() << -1
                                      << QList<int>{2, 0, 5} << 1600;
        QTest::newRow("short replies") << QStringList{QStringLiteral("--truncate"), QStringLiteral("1000")}
                                       << QList<int>{2, 0, 5} << QList<int>() << -1 << QList<int>{2, 0, 5} << 1000;
        QTest::newRow("silent after the first") << QStringList{QStringLiteral("--silent-after"), QStringLiteral("1")}
                                                << QList<int>{2} << QList<int>{0, 5} << 0 << QList<int>{2, 0} << 1600;
        QTest::newRow("silent from the start") << QStringList{QStringLiteral("--silent-after"), QStringLiteral("0")}
                                               << QList<int>() << QList<int>{2, 0, 5} << 2 << QList<int>{2}
                                               << 1600;
    }
    void readTankTables()
    {
        QFETCH(QStringList, emuArgs);
        QFETCH(QList<int>, read);
        QFETCH(QList<int>, unread);
        QFETCH(int, failed);
        QFETCH(QList<int>, announced);
        QFETCH(int, received);
        QVERIFY(startEmu(emuArgs));
        if (failed >= 0)
            shortTimeout();
        TTankTables tables;
        ResetTankTables(tables);
        TControllerState state;
        QList<int> told;
        const TTablesRead result =
            ReadTankTables(*terminal, tables, {2, 0, 5}, &state, [&](int index) { told << index; });
        QCOMPARE(result.Read, read);
        QCOMPARE(result.Unread, unread);
        QCOMPARE(result.Failed, failed);
        QCOMPARE(told, announced);
        QList<QByteArray> commands;
        for (int i : announced)
            commands << "rdfile tanks.tbl " + QByteArray::number(i * 1600) + " 1600";
        QCOMPARE(emu->commands(), commands);
        if (failed >= 0) {
            QCOMPARE(result.Failure.Message(), ReadTableFailure(failed));
            QCOMPARE(result.Failure.Reason(), QStringLiteral("Контроллер не ответил за 0,6 с"));
            QCOMPARE(result.Failure.Details(), QStringLiteral("Команда: ") + QString::fromLatin1(commands.last()));
            QCOMPARE(result.Failure.Kind(), TErrorKind::Timeout);
        } else {
            QCOMPARE(result.Failure.FullText(), QString());
        }
        const QByteArray file = emu->file(QStringLiteral("tanks.tbl"));
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(tables[i].Loaded, read.contains(i));
            if (!read.contains(i))
                QVERIFY(state.Tables[i].isEmpty());
        }
        QStringList shortTables;
        for (int i : read) {
            const QByteArray held = file.mid(i * 1600, received) + QByteArray(1600 - received, '\0');
            QCOMPARE(tables[i].ToBytes(), held);
            QCOMPARE(state.Tables[i], held);
            if (received < 1600)
                shortTables << QStringLiteral("Резервуар %1: контроллер передал %2 байт градуировочной таблицы из "
                                              "1600; объёмы от уровня %3 считаются нулями.")
                                   .arg(i + 1)
                                   .arg(received)
                                   .arg(received / 4 * 10);
        }
        QCOMPARE(result.ShortTables, shortTables);
    }

    // Without a state the tables are read alike.
    void readTankTablesWithoutState()
    {
        QVERIFY(startEmu());
        TTankTables tables;
        ResetTankTables(tables);
        const TTablesRead result = ReadTankTables(*terminal, tables, {7});
        QCOMPARE(result.Read, QList<int>{7});
        QVERIFY(result.Unread.isEmpty());
        QCOMPARE(tables[7].ToBytes(), emu->file(QStringLiteral("tanks.tbl")).mid(7 * 1600, 1600));
    }

    void writeOnlyModifiedTables()
    {
        QVERIFY(startEmu());
        TTankTables tables;
        ResetTankTables(tables);
        for (int i : {0, 3}) {
            tables[i].Loaded = tables[i].Modified = true;
            for (int j = 0; j < 400; ++j)
                tables[i].Volumes[j] = (i + 1) * 100000 + j;
        }
        tables[1].Loaded = true; // loaded, not changed: not sent
        (void)WriteWhole(*terminal, nullptr, tables);
        const auto commands = emu->commands();
        QCOMPARE(commands.size(), 100);
        QVERIFY(commands[0].startsWith("wrfile tanks.tbl 0 "));
        QVERIFY(commands[49].startsWith("wrfile tanks.tbl 1568 "));
        QVERIFY(commands[50].startsWith("wrfile tanks.tbl 4800 "));
        QVERIFY(commands[99].startsWith("wrfile tanks.tbl 6368 "));
        const QByteArray file = emu->file(QStringLiteral("tanks.tbl"));
        QCOMPARE(file.mid(0, 1600), tables[0].ToBytes());
        QCOMPARE(file.mid(4800, 1600), tables[3].ToBytes());
        QVERIFY(!tables[0].Modified && !tables[3].Modified);
        (void)WriteWhole(*terminal, nullptr, tables);
        QCOMPARE(emu->commands().size(), 100); // a second write sends nothing
    }

    void tableWriteFailureLeavesLaterTablesMarked()
    {
        // Image (29) and reload (1), tanks 0 and 1 (100), then the fifth command of tank 2 fails.
        QVERIFY(startEmu({QStringLiteral("--fail-wrfile"), QStringLiteral("134")}));
        shortTimeout();
        TTerminalConfig config = EmptyConfig();
        ResetConfig(config);
        TTankTables tables;
        ResetTankTables(tables);
        for (int i : {0, 1, 2, 7})
            tables[i].Loaded = tables[i].Modified = true;
        try {
            (void)WriteWhole(*terminal, &config, tables);
            QFAIL("write succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), WriteTableFailure(2));
            QCOMPARE(e.Details(), "Команда: wrfile tanks.tbl 3328 " + QString(64, QLatin1Char('0')));
            QVERIFY(e.Reason().contains(QStringLiteral("tanks.tbl")));
            QCOMPARE(e.Kind(), TErrorKind::Timeout);
        }
        QVERIFY(!tables[0].Modified);
        QVERIFY(!tables[1].Modified);
        QVERIFY(tables[2].Modified);
        QVERIFY(tables[7].Modified);
        QCOMPARE(emu->commands()[29], QByteArray("reload"));
    }

    // The kind each fault of the line gives its failure, through a read of
    // "config" (or, where the fault is in storing, a write of it); the window
    // and the command-line tool decide by it, never by the text.
    void failureKinds_data()
    {
        QTest::addColumn<QStringList>("faults"); // tarn-emu's switches
        QTest::addColumn<bool>("write");
        QTest::addColumn<TErrorKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason"); // how the reason begins; empty: there is none
        const QString read = QStringLiteral("Не удалось прочитать конфигурацию из контроллера");
        const QString silent = QStringLiteral("Контроллер не ответил за 0,6 с");
        QTest::newRow("silent") << QStringList{"--silent-after", "0"} << false << TErrorKind::Timeout << read
                                << silent;
        QTest::newRow("echo with a single CR LF") << QStringList{"--single-crlf-echo"} << false << TErrorKind::Timeout
                                                  << read << silent;
        QTest::newRow("piece never answered") << QStringList{"--fail-wrfile", "1"} << true << TErrorKind::Timeout
                                              << "Не удалось записать конфигурацию в контроллер" << silent + "\n";
        QTest::newRow("hang-up on the command") << QStringList{"--hangup-after", "0"} << false
                                                << TErrorKind::PortFailed << read << "Ошибка порта COM3 (";
        QTest::newRow("hang-up mid-reply") << QStringList{"--hangup-mid-reply", "1"} << false
                                           << TErrorKind::PortFailed << read << "Ошибка порта COM3 (";
        QTest::newRow("not hexadecimal") << QStringList{"--garbage-rdfile"} << false << TErrorKind::BadReply << read
                                         << "'$fi' is not a valid integer value";
        QTest::newRow("no config") << QStringList{"--config-size", "0"} << false << TErrorKind::General
                                   << "Контроллер не передал файл \"config\"" << "Ответ на \"rdfile config 0 0\" пуст";
    }
    void failureKinds()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, write);
        QFETCH(TErrorKind, kind);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        QVERIFY(startEmu(faults));
        shortTimeout();
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        ResetTankTables(tables);
        try {
            if (write)
                (void)WriteWhole(*terminal, &config, tables);
            else
                ReadConfig(*terminal, config);
            QFAIL("the command succeeded");
        } catch (const TError &e) {
            QVERIFY2(e.Message().startsWith(message), qPrintable(e.Message()));
            QVERIFY2(reason.isEmpty() ? e.Reason().isEmpty() : e.Reason().startsWith(reason), qPrintable(e.Reason()));
            QCOMPARE(e.Kind(), kind);
        }
    }

    // Failures of the port itself, before anything reaches the controller.
    void portFailureKinds_data()
    {
        QTest::addColumn<bool>("held"); // false: the device does not exist
        QTest::addColumn<TErrorKind>("kind");
        QTest::newRow("missing device") << false << TErrorKind::PortFailed;
        // Qt reports a port that another program holds as a permission error:
        // the device's rights tell it apart from a refusal of the device.
        QTest::newRow("port held by another") << true << TErrorKind::PortBusy;
    }
    void portFailureKinds()
    {
        QFETCH(bool, held);
        QFETCH(TErrorKind, kind);
        QVERIFY(startEmu());
        TTerminal other;
        const QString device = held ? emu->device() : emu->device() + QStringLiteral(".missing");
        other.SetLinkSettings(TLinkSettings::ForPort(3, {{3, device}}));
        TTerminalConfig config = EmptyConfig();
        try {
            ReadConfig(other, config);
            QFAIL("the port opened");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), ReadConfigFailure());
            QVERIFY2(e.Reason().contains(QStringLiteral("COM3 (%1)").arg(device)), qPrintable(e.Reason()));
            QCOMPARE(e.Kind(), kind);
            QCOMPARE(e.Reason().contains(QStringLiteral("Порт занят другой программой")), held);
            QVERIFY2(!e.FullText().contains(QStringLiteral("dialout")), qPrintable(e.FullText()));
        }
        QCOMPARE(emu->commands(), QList<QByteArray>{});
    }

    // A lock file of a live program names it; rights refused without any hold
    // are the group hint.
    void busyPortAndRightsToldApart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString device = dir.filePath(QStringLiteral("ttyTEST%1").arg(QCoreApplication::applicationPid()));
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The device can be used: a refusal is a hold.
        TError e = PortOpenError(device, QStringLiteral("COM1 (x): Permission denied"), true);
        QCOMPARE(e.Kind(), TErrorKind::PortBusy);
        QCOMPARE(e.Message(), QStringLiteral("COM1 (x): Permission denied. Порт занят другой программой: закройте её или "
                                             "выберите другой порт"));
        // Its lock file names the holder (this test).
        QString lockDir;
        for (const char *d : {"/var/lock", "/run/lock", "/tmp"}) {
            if (QFileInfo(QLatin1String(d)).isWritable()) {
                lockDir = QLatin1String(d);
                break;
            }
        }
        QVERIFY(!lockDir.isEmpty());
        QFile lock(lockDir + QStringLiteral("/LCK..") + QFileInfo(device).fileName());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\ntst_controller\nhost\n");
        lock.close();
        e = PortOpenError(device, QStringLiteral("COM1 (x): Permission denied"), true);
        QVERIFY(lock.remove());
        QCOMPARE(e.Kind(), TErrorKind::PortBusy);
        QVERIFY2(e.Message().contains(QStringLiteral("Порт занят другой программой (tst_controller, pid %1)")
                                          .arg(QCoreApplication::applicationPid())),
                 qPrintable(e.Message()));
        // Another failure stays a port failure.
        QCOMPARE(PortOpenError(device, QStringLiteral("COM1 (x): No such file"), false).Kind(), TErrorKind::PortFailed);
        // A device that this user may not open, held by nobody: the rights.
        if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(device, QFileDevice::ReadOwner));
            e = PortOpenError(device, QStringLiteral("COM1 (x): Permission denied"), true);
            QCOMPARE(e.Kind(), TErrorKind::NoRights);
            QVERIFY(e.Message().contains(QStringLiteral("dialout")));
        }
    }
};

QTEST_GUILESS_MAIN(TstController)
#include "tst_controller.moc"
