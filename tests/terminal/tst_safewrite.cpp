// The safe write against tarn-emu: the plan, the backup, only the differing
// pieces on the line, the read back, the whole rewrite after a wrongly stored
// piece and the error that names the field after a second one.
#include "common/DifferenceLines.h"
#include "common/EmuProcess.h"
#include "common/EmuTerminal.h"
#include "common/ErrorKind.h"
#include "common/LinkSetup.h"
#include "common/StationParts.h"
#include "config/Error.h"
#include "terminal/Backup.h"
#include "terminal/ConfigFile.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A small station held by the controller: every slot not in use at its
// defaults, so that a ".cfg" carries it whole.
TTerminalConfig station()
{
    using namespace StationParts;
    TTerminalConfig c = Station(QStringLiteral("ООО Тарн"), QStringLiteral("АЗС-1"));
    // Index 0 of this list is the only fuel, and both tanks below refer to it by that index in
    // their second value.
    SetFuels(c, {{1, 777, "ДТ"}});
    // active, fuel, hmin, hmax, gauge type, port, address
    SetTanks(c, {{1, 0, 0, 3000, 0, 0, 0}, {1, 0, 0, 2000, 1, 0, 0}});
    // active, type, port, address, the nozzles' tanks
    SetPumps(c, {{1, 0, 0, 0, {0, 0, 0, 0, 0}}});
    c.printer.baudrate = 9600;
    return c;
}

// Table 1 holds 100 × entry; the others zero.
QByteArray tablesFile()
{
    // Sixteen tables of 1600 bytes, each 400 entries of four bytes. Table 1 therefore starts at
    // byte 1600, and a command that addresses it carries that offset.
    QByteArray bytes(16 * 1600, '\0');
    for (int j = 0; j < 400; ++j) {
        const int v = j * 100;
        // The entry is stored low byte first. Entry 30 is 3000 = 0x0BB8, so byte 1720 is B8 and
        // byte 1721 is 0B. The largest value, 39900, fits in two bytes, so the fourth byte can
        // stay zero from the fill.
        bytes[1600 + 4 * j] = char(v & 0xFF);
        bytes[1600 + 4 * j + 1] = char((v >> 8) & 0xFF);
        bytes[1600 + 4 * j + 2] = char((v >> 16) & 0xFF);
    }
    return bytes;
}

} // namespace

// Most tests here follow one path: startEmu puts a known configuration and tables in the emulator
// and reads the configuration back, the test edits config or tables, PlanWrite compares them with
// the controller, and ExecuteWrite sends the plan. The emulator's command log and its stored files
// are then checked, so both the traffic and the outcome are fixed. The fields are shared by all
// tests of the one object, which is why startEmu resets them. The pruning and file name tests use
// no emulator.
class TstSafeWrite : public QObject {
    Q_OBJECT
    std::unique_ptr<EmuProcess> emu;
    // Declared after emu, so that it is also destroyed before the emulator it talks to.
    std::unique_ptr<TTerminal> terminal;
    // Parent folder for the backups of one test. It is deleted with its contents when cleanup
    // resets it.
    std::unique_ptr<QTemporaryDir> backups;
    // The configuration bytes the emulator starts with. Tests copy it and patch single bytes to
    // get the expected file, so any other changed byte fails the comparison.
    QByteArray image;
    TSafeWriteOptions options;
    // What the session knows of the controller's contents. A plan takes its "before" side from
    // here and reads from the controller only what is not held, so Forget forces a new read.
    TControllerState state;
    // The edited side of the comparison: read from the controller at the start, then changed by
    // the test.
    TTerminalConfig config;
    // Tables are compared only if marked Loaded and Modified; startEmu clears them, so a test that
    // does not touch them writes the configuration alone.
    TTankTables tables;

    // Returns false if the emulator does not start, so callers wrap it in QVERIFY. The arguments
    // are the faults the emulator should play. A test may call it again to go on with a fresh
    // emulator and a fresh session.
    [[nodiscard]] bool startEmu(const QStringList &args = {})
    {
        image = ConfigToImage(station());
        emu = std::make_unique<EmuProcess>(args);
        // Both files are put in place before the start, so the first read already finds them.
        emu->writeFile(QStringLiteral("config"), image);
        emu->writeFile(QStringLiteral("tanks.tbl"), tablesFile());
        if (!emu->start())
            return false;
        terminal = OpenOnEmulator(*emu);
        backups = std::make_unique<QTemporaryDir>();
        options = TSafeWriteOptions();
        options.BackupFolder = backups->filePath(QStringLiteral("backups"));
        // Qt Test runs every function on the same object, so the state and the tables of the
        // previous test would otherwise leak into this one.
        state.Forget();
        ResetTankTables(tables);
        // This read is the first command in the emulator's log. Tests take the log's size after it
        // to leave it out, and a fault that counts commands has to count it.
        ReadConfig(*terminal, config, state);
        return true;
    }

    // The commands the emulator received after the first n.
    QList<QByteArray> commandsAfter(qsizetype n) const { return emu->commands().mid(n); }

private slots:
    // Qt Test calls this after each test function and each data row, also when one has failed. The
    // connection is closed before the emulator goes away.
    void cleanup()
    {
        terminal.reset();
        emu.reset();
        backups.reset();
    }

    void oneChangedFieldSendsOnePiece()
    {
        QVERIFY(startEmu());
        // Everything logged up to here belongs to the session's start; commandsAfter(before) then
        // holds only what the plan and the write sent.
        const qsizetype before = emu->commands().size();
        config.tanks[1].hmax = 2500; // image bytes 295 and 296: C4 09
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        QCOMPARE(commandsAfter(before), QList<QByteArray>()); // the session's read serves
        QCOMPARE(DifferenceLines(plan.Differences), QStringList{"Резервуары, 2, Hmax: 2000 мм → 2500 мм"});
        // Pieces are 32 bytes and are named by their offset: 295 / 32 = 9 and 9 × 32 = 288. Byte
        // 296 lies in the same piece, so both bytes of the value go out in one command.
        QCOMPARE(plan.ConfigChunks, QList<int>{288});
        // The name is the local date and time followed by the station's name, which is what lets
        // pruning order backups without opening them.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_АЗС-1\\.cfg$"))
                    .match(QFileInfo(plan.BackupFile).fileName()).hasMatch());
        QVERIFY(!QFileInfo::exists(plan.BackupFile)); // nothing saved before the user says so

        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        // Built from the starting image and not from config, so that a fault in the conversion
        // cannot hide on both sides of the comparison.
        QByteArray expected = image;
        expected[295] = char(0xC4);
        expected[296] = char(0x09);
        // The order matters: the piece is stored, "reload" makes the controller take it into work,
        // and only then is the file read back for the check.
        QCOMPARE(commandsAfter(before),
                 (QList<QByteArray>{"wrfile config 288 " + expected.mid(288, 32).toHex().toUpper(), "reload",
                                    "rdfile config 0 0"}));
        QCOMPARE(emu->file(QStringLiteral("config")), expected);
        QCOMPARE(result.Message, QStringLiteral("Конфигурация записана и проверена"));
        // Counts the written pieces only; "reload" and the read back are in the log but not in
        // this number.
        QCOMPARE(result.Commands, 1);
        QVERIFY(!result.Rewritten);
        // The image read back becomes the session's knowledge, which is why the second plan below
        // needs no command at all.
        QCOMPARE(state.Image, expected);

        // The backup holds what the controller held, and loads back equal.
        QCOMPARE(result.BackupFile, plan.BackupFile);
        // Loading starts from an empty configuration, so the equality below can only come from the
        // file.
        TTerminalConfig loaded = EmptyConfig();
        TTankTables loadedTables;
        LoadFromFile(result.BackupFile, loaded, loadedTables, QString());
        // Compared with the starting image, not with expected: the backup must hold the state from
        // before the write.
        QCOMPARE(ConfigToImage(loaded), image);
        // Beside it, the image byte for byte.
        const QString raw = Backup::RawImageName(result.BackupFile);
        QCOMPARE(QFileInfo(raw).fileName(), QFileInfo(result.BackupFile).completeBaseName() + QStringLiteral(".config"));
        QFile rawFile(raw);
        QVERIFY(rawFile.open(QIODevice::ReadOnly));
        QCOMPARE(rawFile.readAll(), image);

        // A second write of the same finds nothing to send.
        const qsizetype after = emu->commands().size();
        const TWritePlan again = PlanWrite(*terminal, state, config, tables, options);
        QVERIFY(again.NothingDiffers());
        QVERIFY(again.BackupFile.isEmpty());
        // Executing an empty plan is allowed: it reports that nothing differs instead of throwing,
        // and sends not even a "reload".
        QCOMPARE(ExecuteWrite(*terminal, again, tables, state, options).Message,
                 QStringLiteral("Различий нет: в контроллер ничего не записано"));
        QCOMPARE(commandsAfter(after), QList<QByteArray>());
    }

    // Bytes changed in the image go out in the piece that holds them, the
    // file's last, partial piece (bytes 896 and 897, the operator password's
    // last characters) as well as the whole ones.
    void changedBytesGoInTheirPiece_data()
    {
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<int>("piece");
        // The rows follow from 898 = 28 × 32 + 2: whole pieces start at 0, 32 and so on to 864,
        // and a last piece of two bytes starts at 896. Byte 895 is the last one of the piece at
        // 864.
        QTest::newRow("first byte") << QList<int>{0} << 0;
        QTest::newRow("last whole piece") << QList<int>{895} << 864;
        QTest::newRow("last partial piece") << QList<int>{896, 897} << 896;
        QTest::newRow("last byte") << QList<int>{897} << 896;
    }

    void changedBytesGoInTheirPiece()
    {
        QFETCH(QList<int>, bytes);
        QFETCH(int, piece);
        QVERIFY(startEmu());
        // The rows' offsets hold only for this size. If the image grows, this line fails first and
        // points to the table of rows.
        QCOMPARE(image.size(), 898);
        QByteArray wanted = image;
        for (int at : bytes)
            wanted[at] = char('7' + (at & 1)); // printable, not what the station holds there
        QVERIFY(wanted != image);
        // The change is made in the bytes and then carried into the structure, so that a byte can
        // be picked by its offset without knowing its field.
        config = ConfigFromImage(wanted);
        // Guards the test itself: if the round trip through the structure lost a byte, the plan
        // would show differences the test did not make.
        QCOMPARE(ConfigToImage(config), wanted);
        const qsizetype before = emu->commands().size();
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        // For the piece at 896, mid returns just the two bytes that exist, so the command carries
        // four hex digits and no padding past the end of the file.
        QCOMPARE(commandsAfter(before),
                 (QList<QByteArray>{"wrfile config " + QByteArray::number(piece) + ' '
                                        + wanted.mid(piece, 32).toHex().toUpper(),
                                    "reload", "rdfile config 0 0"}));
        QCOMPARE(emu->file(QStringLiteral("config")), wanted);
        QCOMPARE(result.Message, QStringLiteral("Конфигурация записана и проверена"));
    }

    void planReadsWhatTheSessionLacks()
    {
        QVERIFY(startEmu());
        // Drops the image startEmu has read, so the plan has to fetch the configuration as well as
        // the table.
        state.Forget();
        const qsizetype before = emu->commands().size();
        tables[1].Loaded = tables[1].Modified = true;
        // The table starts equal to the controller's own, so the single entry changed next is the
        // only difference.
        tables[1].FillFromBytes(tablesFile().mid(1600, 1600));
        // Entries are ten levels apart, so entry 2 is level 20. The controller holds 2 × 100 = 200
        // there.
        tables[1].Volumes[2] = 7;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        // The second read asks for 1600 bytes from offset 1600, which is table 1 alone. The other
        // fifteen tables are not marked, so they are not read.
        QCOMPARE(commandsAfter(before), (QList<QByteArray>{"rdfile config 0 0", "rdfile tanks.tbl 1600 1600"}));
        QCOMPARE(DifferenceLines(plan.Differences), QStringList{"Резервуары, 2, Град. табл., уровень 20: 200 → 7"});
        // The plan counts tables from zero, while the texts for the user count tanks from one:
        // index 1 is tank 2.
        QCOMPARE(plan.TablesToWrite, QList<int>{1});
    }

    void oneChangedTableEntry()
    {
        QVERIFY(startEmu());
        // Read before the log's size is taken. The state then holds this table too, and the plan
        // can compare without sending anything.
        QVERIFY(ReadTankTable(*terminal, tables, 1, state));
        const qsizetype before = emu->commands().size();
        tables[1].Volumes[30] = 2999; // table bytes 120..123, piece 96
        tables[1].Modified = true;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        QCOMPARE(DifferenceLines(plan.Differences), QStringList{"Резервуары, 2, Град. табл., уровень 300: 3000 → 2999"});
        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        QByteArray expected = tablesFile();
        expected[1600 + 120] = char(0xB7); // 2999 = 0x0BB7
        expected[1600 + 121] = char(0x0B);
        expected[1600 + 122] = 0;
        // Piece 96 of the table lies at 1600 + 96 = 1696 in the file. A write of tables alone
        // sends no "reload", and the read back covers only the table that was written.
        QCOMPARE(commandsAfter(before),
                 (QList<QByteArray>{"wrfile tanks.tbl 1696 " + expected.mid(1696, 32).toHex().toUpper(),
                                    "rdfile tanks.tbl 1600 1600"}));
        QCOMPARE(emu->file(QStringLiteral("tanks.tbl")), expected);
        QCOMPARE(result.Message, QStringLiteral("Конфигурация записана и проверена"));
        // The mark is cleared after the check has passed, so the next plan does not take the table
        // for unsaved work.
        QVERIFY(!tables[1].Modified);

        // The backup carries the table as the controller held it.
        TTerminalConfig loaded = EmptyConfig();
        TTankTables loadedTables;
        LoadFromFile(result.BackupFile, loaded, loadedTables, QString());
        QVERIFY(loadedTables[1].Loaded);
        QCOMPARE(loadedTables[1].Volumes[30], 3000);
        QCOMPARE(loadedTables[1].Volumes[200], 20000); // hmax 2000: levels up to 2000 are saved
        QVERIFY(!loadedTables[0].Loaded); // never read: saved without a table
    }

    void wronglyStoredPieceGetsTheWholeFile()
    {
        // The option names the wrfile command, counted from one, whose data the emulator stores
        // wrongly. Here it is the single changed piece.
        QVERIFY(startEmu({QStringLiteral("--corrupt-wrfile"), QStringLiteral("1")}));
        const qsizetype before = emu->commands().size();
        config.tanks[1].hmax = 2500;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        const QList<QByteArray> sent = commandsAfter(before);
        // The first attempt is a piece, "reload" and a read. It is followed by the whole file, 898
        // bytes in 29 pieces, then "reload" and a read again: 34 commands. The size is checked
        // before the list is indexed, since QCOMPARE leaves the function when it fails.
        QCOMPARE(sent.size(), 1 + 1 + 1 + 29 + 1 + 1);
        QVERIFY(sent[0].startsWith("wrfile config 288 "));
        QCOMPARE(sent[1], QByteArray("reload"));
        QCOMPARE(sent[2], QByteArray("rdfile config 0 0"));
        for (int k = 0; k < 29; ++k)
            QVERIFY2(sent[3 + k].startsWith("wrfile config " + QByteArray::number(32 * k) + ' '), sent[3 + k]);
        QCOMPARE(sent[32], QByteArray("reload"));
        QCOMPARE(sent[33], QByteArray("rdfile config 0 0"));
        // The second attempt must leave the same file an undisturbed write would have left, with
        // no trace of the wrong piece.
        QByteArray expected = image;
        expected[295] = char(0xC4);
        expected[296] = char(0x09);
        QCOMPARE(emu->file(QStringLiteral("config")), expected);
        // Tells the caller that the first attempt did not verify, although the message is the same
        // as for a write that went through at once.
        QVERIFY(result.Rewritten);
        QCOMPARE(result.Message, QStringLiteral("Конфигурация записана и проверена"));
    }

    void wronglyStoredTablePieceGetsTheWholeTable()
    {
        QVERIFY(startEmu({QStringLiteral("--corrupt-wrfile"), QStringLiteral("1")}));
        QVERIFY(ReadTankTable(*terminal, tables, 1, state));
        const qsizetype before = emu->commands().size();
        tables[1].Volumes[30] = 2999; // table bytes 120..123, piece 96
        tables[1].Modified = true;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        TWriteResult result;
        // A TError leaving the test function would end the run without its text; caught here, it
        // is reported as an ordinary failure.
        try {
            result = ExecuteWrite(*terminal, plan, tables, state, options);
        } catch (const TError &e) {
            QFAIL(qPrintable(e.FullText()));
        }
        const QList<QByteArray> sent = commandsAfter(before);
        // The piece, its read back, the whole table in 50 pieces, its read back.
        QCOMPARE(sent.size(), 1 + 1 + 50 + 1);
        QVERIFY2(sent[0].startsWith("wrfile tanks.tbl 1696 "), sent[0]);
        QCOMPARE(sent[1], QByteArray("rdfile tanks.tbl 1600 1600"));
        // 1600 / 32 = 50 pieces, at file offsets 1600 to 3168. The rewrite stays inside the one
        // table, and no "reload" appears among the commands.
        for (int k = 0; k < 50; ++k)
            QVERIFY2(sent[2 + k].startsWith("wrfile tanks.tbl " + QByteArray::number(1600 + 32 * k) + ' '),
                     sent[2 + k]);
        QCOMPARE(sent[52], QByteArray("rdfile tanks.tbl 1600 1600"));
        QByteArray expected = tablesFile();
        expected[1600 + 120] = char(0xB7); // 2999 = 0x0BB7
        expected[1600 + 121] = char(0x0B);
        expected[1600 + 122] = 0;
        QCOMPARE(emu->file(QStringLiteral("tanks.tbl")), expected);
        QVERIFY(result.Rewritten);
        QCOMPARE(result.Message, QStringLiteral("Конфигурация записана и проверена"));
        QVERIFY(!tables[1].Modified);
    }

    // After two failed checks the write gives up and names the field that differs on the second
    // read.
    void secondWrongPieceIsAnErrorNamingTheField()
    {
        // wrfile 1 is the changed piece; wrfiles 2 to 30 the whole file, 11 of them at 288,
        // whose first byte is tank 2's gauge type.
        QVERIFY(startEmu({QStringLiteral("--corrupt-wrfile"), QStringLiteral("1"), QStringLiteral("--corrupt-wrfile"),
                          QStringLiteral("11")}));
        config.tanks[1].hmax = 2500;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        try {
            (void)ExecuteWrite(*terminal, plan, tables, state, options);
            QFAIL("the write succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Контроллер хранит не то, что записано в файл \"config\": запись проверена дважды"));
            QCOMPARE(e.Kind(), TErrorKind::General);
            // Hmax was the field changed, yet the gauge type is named: the rewrite stored bytes
            // 295 and 296 correctly, and the byte it got wrong is 288. The reason comes from
            // comparing what was read back, not from the list of planned changes.
            QCOMPARE(e.Reason(), QStringLiteral("Не совпадают: Резервуары, 2, Уровнемер Тип\n"
                                                "Контроллер содержит частично записанный файл \"config\": "
                                                "повторите запись."));
        }
        QVERIFY(state.Image.isEmpty()); // the next write reads the controller again
    }

    // The same double failure for a table. The message has to say that the configuration was left
    // alone and only the table is partly written.
    void wronglyStoredTablePiece()
    {
        QVERIFY(startEmu({QStringLiteral("--corrupt-wrfile"), QStringLiteral("1"), QStringLiteral("--corrupt-wrfile"),
                          QStringLiteral("5")}));
        // This is a read, so it does not shift the count of wrfile commands the two faults rely
        // on.
        QVERIFY(ReadTankTable(*terminal, tables, 1, state));
        tables[1].Volumes[30] = 2999;
        tables[1].Modified = true;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        // Piece 1 wrong, then the whole table: its 4th piece (wrfile 5, table bytes 96..127,
        // entries 24 to 31) wrong again: the first byte of entry 24, level 240.
        try {
            (void)ExecuteWrite(*terminal, plan, tables, state, options);
            QFAIL("the write succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Контроллер хранит не ту таблицу резервуара 2, что записана: запись проверена дважды"));
            // Entry 24 is level 240, not the edited level 300: as with the configuration, the
            // place named is where the second read differs.
            QCOMPARE(e.Reason(), QStringLiteral("Не совпадают: Резервуары, 2, Град. табл., уровень 240\n"
                                                "Конфигурация контроллера не изменена; таблица резервуара 2 в файле "
                                                "\"tanks.tbl\" записана частично: повторите запись."));
        }
        QVERIFY(tables[1].Modified); // to be written again
    }

    // The backup is a condition of the write: if it fails, no command may go out.
    void backupThatCannotBeSavedStopsTheWrite()
    {
        QVERIFY(startEmu());
        QFile blocker(backups->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // No folder can be created below a regular file, so saving the backup has to fail.
        options.BackupFolder = blocker.fileName() + QStringLiteral("/backups"); // under a regular file
        config.tanks[1].hmax = 2500;
        // Planning succeeds with an unusable folder, because the plan only works out the backup's
        // name. The failure belongs to ExecuteWrite.
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        const qsizetype before = emu->commands().size();
        try {
            (void)ExecuteWrite(*terminal, plan, tables, state, options);
            QFAIL("the write went on without a backup");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Резервная копия не сохранена, в контроллер ничего не записано"));
            // The kind sets a fault of the local disk apart from one of the controller, which gave
            // General above.
            QCOMPARE(e.Kind(), TErrorKind::File);
        }
        QCOMPARE(commandsAfter(before), QList<QByteArray>());
        QCOMPARE(emu->file(QStringLiteral("config")), image);
    }

    void withoutBackupAndVerification()
    {
        QVERIFY(startEmu());
        // Without a backup the plan has no file name, and without verification the write ends at
        // "reload".
        options.Backup = false;
        options.Verify = false;
        config.www.port = 80;
        const qsizetype before = emu->commands().size();
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        QVERIFY(plan.BackupFile.isEmpty());
        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        const QList<QByteArray> sent = commandsAfter(before);
        QCOMPARE(sent.size(), 2);
        // 793 / 32 = 24, and 24 × 32 = 768.
        QVERIFY(sent[0].startsWith("wrfile config 768 ")); // www.port at 793
        QCOMPARE(sent[1], QByteArray("reload"));
        QCOMPARE(result.Message, QStringLiteral("Конфигурация записана без проверки"));
        // The backups folder is created only when a backup is saved, so it must not appear here.
        QVERIFY(!QDir(options.BackupFolder).exists());
    }

    void newestHundredBackupsKept_data()
    {
        // An underscore also separates the time from the station in the file name, and hyphens
        // also occur inside the time. A station name with either must not disturb how the name is
        // parsed.
        QTest::addColumn<QString>("station");
        QTest::newRow("underscore") << QStringLiteral("АЗС_1");
        QTest::newRow("hyphen") << QStringLiteral("АЗС-1");
    }

    void newestHundredBackupsKept()
    {
        QFETCH(QString, station);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Creates an empty file and tells whether that worked. Empty files are enough, since
        // pruning goes by name.
        const auto touch = [&](const QString &name) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly);
        };
        // One backup per hour from January 1st, 00:00. The last, i = 101, is day 101 / 24 + 1 = 5
        // and hour 101 % 24 = 5, which gives the newest name used below.
        for (int i = 0; i < 102; ++i)
            QVERIFY(touch(QStringLiteral("2026-01-%1_%2-00-00_%3.cfg")
                              .arg(i / 24 + 1, 2, 10, QLatin1Char('0'))
                              .arg(i % 24, 2, 10, QLatin1Char('0'))
                              .arg(station)));
        // A file the user named has no time in its name. It must be neither counted nor deleted.
        QVERIFY(touch(QStringLiteral("my station.cfg")));
        // Raw images beside the oldest and the newest backup.
        QVERIFY(touch(QStringLiteral("2026-01-01_00-00-00_%1.config").arg(station)));
        QVERIFY(touch(QStringLiteral("2026-01-05_05-00-00_%1.config").arg(station)));
        // 102 backups less the hundred kept. The raw image that goes with the oldest backup is
        // deleted too but is not part of the count.
        QCOMPARE(Backup::Prune(dir.path()), 2);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("2026-01-01_00-00-00_%1.config").arg(station))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("2026-01-05_05-00-00_%1.config").arg(station))));
        // Takes the surviving raw image out of the way, so the last line can count files simply:
        // 100 backups and the user's own file.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("2026-01-05_05-00-00_%1.config").arg(station))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("2026-01-01_00-00-00_%1.cfg").arg(station))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("2026-01-01_01-00-00_%1.cfg").arg(station))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("2026-01-01_02-00-00_%1.cfg").arg(station))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("my station.cfg"))));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 101);
    }

    // The station's name comes from the controller and becomes part of a path, so characters that
    // could lead to another folder are replaced.
    void backupNameCannotLeaveItsFolder()
    {
        TTerminalConfig c = EmptyConfig();
        StrToField(QStringLiteral("../../x y"), c.azsinfo.name, 19);
        const QDateTime when(QDate(2026, 12, 16), QTime(5, 40, 12));
        // Each dot, slash and space becomes an underscore. "../../" gives six, and with the
        // separator after the time there are seven before the x.
        QCOMPARE(Backup::FileName(QStringLiteral("/b"), c, when), QStringLiteral("/b/2026-12-16_05-40-12_______x_y.cfg"));
        // An empty station name would leave nothing after the separator, so a fixed word takes its
        // place.
        StrToField(QString(), c.azsinfo.name, 19);
        QCOMPARE(Backup::FileName(QStringLiteral("/b"), c, when), QStringLiteral("/b/2026-12-16_05-40-12_controller.cfg"));
    }

    // "reload" lost (its answer never came, or the write stopped before it):
    // the statement says which, the state owes it, and a write with Reload
    // sends it although nothing differs.
    void lostReloadIsSentByTheNextWrite_data()
    {
        // Decides between the two ways to lose "reload": false lets the emulator hang up on it,
        // true stops the write before it is sent.
        QTest::addColumn<bool>("stopBeforeReload");
        QTest::addColumn<QString>("holds");
        QTest::newRow("no answer") << false
                                   << "Конфигурация записана, но контроллер не подтвердил, что принял её в работу "
                                      "(\"reload\"): повторите запись: она отправит \"reload\", даже если "
                                      "различий нет.";
        QTest::newRow("stopped before it") << true
                                           << "Конфигурация записана, но \"reload\" не отправлен: контроллер не "
                                              "принял её в работу: повторите запись: она отправит \"reload\", даже "
                                              "если различий нет.";
    }
    void lostReloadIsSentByTheNextWrite()
    {
        QFETCH(bool, stopBeforeReload);
        QFETCH(QString, holds);
        // The read is command 1, the piece 2, "reload" 3: the controller hangs up on it.
        QVERIFY(startEmu(stopBeforeReload ? QStringList{} : QStringList{QStringLiteral("--hangup-after"),
                                                                        QStringLiteral("2")}));
        // Limits the wait for an answer, since in the hang-up row none will come.
        SetCommandTimeout(*terminal, std::chrono::milliseconds(1000));
        config.tanks[1].hmax = 2500;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        // The progress callback is used as a precise moment to stop: when the last piece is
        // reported done, the configuration is stored and "reload" has not gone out yet.
        const auto stop = [&](const QString &step, int done, int total) {
            if (stopBeforeReload && step == QStringLiteral("Запись конфигурации") && done == total)
                terminal->RequestStop();
        };
        // Filled in by ExecuteWrite as it goes. It outlives the exception, which the returned
        // result cannot, and so tells what had been done when the write broke off.
        TWriteState written;
        bool failed = false;
        try {
            (void)ExecuteWrite(*terminal, plan, tables, state, options, stop, &written);
        } catch (const TError &e) {
            failed = true;
            // The statement is the reason's last line (a stop has no other).
            QVERIFY2(e.Reason() == holds || e.Reason().endsWith(QLatin1Char('\n') + holds), qPrintable(e.Reason()));
        }
        QVERIFY(failed);
        QVERIFY(written.ReloadOwed());
        // "reload" is owed in both rows, but only the hang-up row had sent it; the two statements
        // for the user differ in just this.
        QCOMPARE(written.ReloadSent, !stopBeforeReload);
        const QByteArray stored = emu->file(QStringLiteral("config"));
        // The configuration itself arrived whole in both rows, which is why the next plan finds no
        // difference.
        QCOMPARE(stored, ConfigToImage(config));

        // The same controller, as the next write finds it.
        terminal.reset();
        // Started without the fault and given the stored file, this emulator stands for the
        // controller after the connection is restored.
        emu = std::make_unique<EmuProcess>();
        emu->writeFile(QStringLiteral("config"), stored);
        emu->writeFile(QStringLiteral("tanks.tbl"), tablesFile());
        QVERIFY(emu->start());
        terminal = OpenOnEmulator(*emu);
        // The old session's knowledge is dropped, so that the comparison rests on what the new
        // emulator holds.
        state.Forget();
        // Without Reload nothing differs and nothing is sent.
        TWritePlan again = PlanWrite(*terminal, state, config, tables, options);
        QVERIFY(again.NothingToSend());
        QCOMPARE(ExecuteWrite(*terminal, again, tables, state, options).Message,
                 QStringLiteral("Различий нет: в контроллер ничего не записано"));
        QVERIFY(!emu->commands().contains("reload"));
        // With it, "reload" alone.
        options.Reload = true;
        const qsizetype before = emu->commands().size();
        again = PlanWrite(*terminal, state, config, tables, options);
        // The two questions part here: no data differs, but the requested "reload" is still
        // something to send.
        QVERIFY(again.NothingDiffers());
        QVERIFY(!again.NothingToSend());
        // The same written is passed in again, so the debt left by the failed write is settled by
        // this one.
        const TWriteResult result = ExecuteWrite(*terminal, again, tables, state, options, {}, &written);
        // The plan before this one has read the configuration into the state, so no read precedes
        // the "reload".
        QCOMPARE(commandsAfter(before), QList<QByteArray>{"reload"});
        QCOMPARE(result.Message, QStringLiteral("Различий нет; контроллер принял конфигурацию в работу (\"reload\")"));
        // Nothing in the controller is overwritten, so there is nothing to back up.
        QVERIFY(result.BackupFile.isEmpty());
        QVERIFY(!written.ReloadOwed());
        QCOMPARE(written.Holds(), QStringLiteral("Конфигурация записана и принята в работу."));
    }

    // A table the controller sends short is named with the levels it lacks.
    void shortTableReplyIsNamed()
    {
        // Cuts a reply at 900 bytes. The configuration's 898 bytes still pass whole, so only the
        // table comes short.
        QVERIFY(startEmu({QStringLiteral("--truncate"), QStringLiteral("900")}));
        tables[1].Loaded = tables[1].Modified = true;
        tables[1].FillFromBytes(tablesFile().mid(1600, 1600));
        options.Verify = false; // the read-back is as short
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        // 900 bytes are 225 entries, 0 to 224, and the last of them is level 2240. The first
        // missing level is therefore 2250.
        QCOMPARE(plan.ShortTables, QStringList{QStringLiteral("Резервуар 2: контроллер передал 900 байт градуировочной "
                                                              "таблицы из 1600; объёмы от уровня 2250 считаются "
                                                              "нулями.")});
        // Compared as zeros where nothing came: those levels differ, and only they.
        const QStringList lines = DifferenceLines(plan.Differences);
        // The 400 - 225 = 175 missing entries are adjacent and are shown as one range. The entries
        // that did arrive match and give no line.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Резервуары, 2, Град. табл., уровни 2250–3990: 0, 0, …, 0 (175 "
                                                    "значений) → ")),
                 qPrintable(lines[0]));
        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        // The pieces sent carry the values the file already had, so it ends up unchanged.
        QCOMPARE(emu->file(QStringLiteral("tanks.tbl")), tablesFile());
        QVERIFY(!result.BackupFile.isEmpty());

        // A table sent whole is not named.
        QVERIFY(startEmu());
        tables[1].Loaded = tables[1].Modified = true;
        tables[1].FillFromBytes(tablesFile().mid(1600, 1600));
        QVERIFY(PlanWrite(*terminal, state, config, tables, options).ShortTables.isEmpty());
    }

    // A hundred backups named later than now: the write's own backup stays,
    // and the oldest of the others by the time in its name goes.
    void backupJustSavedIsNeverPruned()
    {
        QVERIFY(startEmu());
        QVERIFY(QDir().mkpath(options.BackupFolder));
        const QDir dir(options.BackupFolder);
        // One backup per minute, all dated 2099, fills the folder up to the limit before the write
        // adds its own.
        for (int i = 0; i < Backup::Keep; ++i) {
            QFile f(dir.filePath(QStringLiteral("2099-01-01_%1-%2-00_АЗС-1.cfg")
                                     .arg(i / 60, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'))));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(dir.entryList({QStringLiteral("*.cfg")}).size(), Backup::Keep);
        config.tanks[1].hmax = 2500;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        // By its time the new backup is the oldest in the folder, so pruning by name alone would
        // delete the very file that protects this write.
        QVERIFY(QFileInfo::exists(result.BackupFile));
        QVERIFY(QFileInfo::exists(Backup::RawImageName(result.BackupFile)));
        // One backup was added and one removed, so the number stays at the limit.
        QCOMPARE(dir.entryList({QStringLiteral("*.cfg")}).size(), Backup::Keep);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("2099-01-01_00-00-00_АЗС-1.cfg"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("2099-01-01_00-01-00_АЗС-1.cfg"))));
    }

    // "-N" after the time orders backups of one second after the one without it.
    void pruneOrdersByTheTimeThenItsNumber()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Given from oldest to newest. Plain text order would differ: "-10" sorts before "-2", and
        // both before the name without a number, because a hyphen sorts before an underscore.
        const QStringList names{QStringLiteral("2026-01-01_00-00-00_A.cfg"), QStringLiteral("2026-01-01_00-00-00-2_A.cfg"),
                                QStringLiteral("2026-01-01_00-00-00-10_A.cfg"), QStringLiteral("2026-01-01_00-00-01_A.cfg")};
        for (const QString &name : names) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The second argument replaces the usual number to keep. With two kept, text order would
        // have saved the first name instead of the one with "-10".
        QCOMPARE(Backup::Prune(dir.path(), 2), 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("2026-01-01_00-00-00-10_A.cfg"), QStringLiteral("2026-01-01_00-00-01_A.cfg")}));
    }

    // A backups folder on a full file system: neither file is left, and the
    // reason says the disk is full.
    void fullDiskLeavesNoHalfBackup_data()
    {
        // The two rows make the save fail at different points: at the start, or after the raw
        // image is already on the disk and has to be removed again.
        QTest::addColumn<int>("room"); // bytes left free before the write
        QTest::newRow("nothing free") << 0;
        QTest::newRow("room for the raw image only") << 4096;
    }
    void fullDiskLeavesNoHalfBackup()
    {
        QFETCH(int, room);
        QVERIFY(startEmu());
        const QString folder = backups->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(folder));
        // Mounting needs rights the test may not have; in that case the test is skipped, not
        // failed.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder})
            != 0)
            QSKIP("a 64 KB tmpfs cannot be mounted here");
        // Unmounts on every way out, including the early returns inside QVERIFY and QCOMPARE. This
        // has to happen before cleanup deletes the folder it is mounted on.
        struct Unmount {
            QString folder;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {folder}); }
        } unmount{folder};
        {
            // Fill it, leaving `room`.
            QFile filler(folder + QStringLiteral("/filler"));
            // The block closes the filler before the rest runs, as an open file would keep the
            // file system busy at the unmount.
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray page(4096, 'x');
            // QFile buffers its writes, so a full disk may show only at the flush; the loop ends
            // when either of them fails.
            while (filler.write(page) == page.size() && filler.flush()) {
            }
        }
        // Shortening the filler gives back exactly the room the row asks for.
        if (room > 0)
            QVERIFY(QFile::resize(folder + QStringLiteral("/filler"), QFileInfo(folder + QStringLiteral("/filler")).size() - room));
        options.BackupFolder = folder + QStringLiteral("/backups");
        // With nothing free even the folder may not be created, which is accepted in that row
        // only.
        QVERIFY(QDir().mkpath(options.BackupFolder) || room == 0);
        // Every table in the backup: larger than the room left.
        for (int t = 0; t < 16; ++t) {
            tables[size_t(t)].Loaded = tables[size_t(t)].Modified = true;
            tables[size_t(t)].FillFromBytes(tablesFile().mid(1600, 1600));
            // Needed for table 1, which is otherwise equal to the controller's and would not
            // differ: the controller holds 300 in this entry.
            tables[size_t(t)].Volumes[3] = 5;
        }
        config.tanks[1].hmax = 2500;
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        // Taken after the plan, whose reads of the tables are allowed. From here on nothing may be
        // sent.
        const qsizetype before = emu->commands().size();
        try {
            (void)ExecuteWrite(*terminal, plan, tables, state, options);
            QFAIL("the write went on without a backup");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Резервная копия не сохранена, в контроллер ничего не записано"));
            // The reason must give the actual cause in the user's language, and the next check
            // rejects a generic text in its place.
            QVERIFY2(e.Reason().contains(QStringLiteral("Нет места на диске")), qPrintable(e.Reason()));
            QVERIFY2(!e.Reason().contains(QStringLiteral("Unknown error")), qPrintable(e.Reason()));
        }
        QCOMPARE(commandsAfter(before), QList<QByteArray>());
        QVERIFY(!QFileInfo::exists(plan.BackupFile));
        QVERIFY(!QFileInfo::exists(Backup::RawImageName(plan.BackupFile)));
        // Hidden files are listed as well, so a temporary file left by a broken save would also be
        // found. The folder may be absent in the row with nothing free.
        if (QDir(options.BackupFolder).exists())
            QCOMPARE(QDir(options.BackupFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

// Runs the tests with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TstSafeWrite)
#include "tst_safewrite.moc"
