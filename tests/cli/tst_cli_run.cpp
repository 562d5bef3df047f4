// tarn-conf-cli run: a command file sent to tarn-emu, by the program as a
// script runs it and, for the failures and arguments, in-process (cli::Run).
#include "common/CliRun.h"
#include "common/EmuProcess.h"
#include "common/ToolRun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

// Runs command files against an emulated controller and checks three views of each run: the exit
// status, the two output streams and the commands the emulator recorded. Each test starts its own
// EmuProcess, so a record holds nothing from another test. Runs that need a real process, such as
// the one stopped by a signal, start the built program; the others call runCli() in this process.
// Statuses are told apart throughout: 1 for a file that cannot be run, 2 for wrong arguments, 3
// for a command that failed on the controller and 130 for an interruption.
class TstCliRun : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    // Each call writes a new file, commands-1.txt, commands-2.txt and so on, so a later file does
    // not overwrite an earlier one in the shared folder.
    QString commandFile(const QByteArray &bytes)
    {
        const QString path = tmp.filePath(QStringLiteral("commands-%1.txt").arg(++m_n));
        writeFile(path, bytes);
        return path;
    }
    // Files written so far; raised before use, so the first name has number 1.
    int m_n = 0;

private slots:
    void printsEachCommandsOutput()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        // A comment, an empty line and an indented command in one file: the first two send
        // nothing, and the indent is gone both from the echo and from what the controller gets.
        const QString file = commandFile("# the first bytes, then reload\nrdfile config 0 4\n\n  reload\n");
        const ToolRun r = runTool(QStringLiteral(TARN_CLI_PATH),
                                  {QStringLiteral("run"), QStringLiteral("--device"), emu.device(), file});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.status, 0);
        // The expected dump is made from the emulator's own config file: four bytes as upper-case
        // hex pairs with blanks between, in the form 0A FF 00 10.
        const QByteArray hex = emu.file(QStringLiteral("config")).left(4).toHex(' ').toUpper();
        QCOMPARE(r.out, "> rdfile config 0 4\n" + hex + "\n> reload\nOK\n");
        // The record is compared whole, so an extra command sent by the program on connecting or
        // leaving would fail here.
        QCOMPARE(emu.commands(), (QList<QByteArray>{"rdfile config 0 4", "reload"}));
    }

    // The command that times out is named; the one after it is never sent.
    void stopsAtTheFailedLine()
    {
        // The emulator answers one command and is silent from the second on.
        EmuProcess emu({QStringLiteral("--silent-after"), QStringLiteral("1")});
        QVERIFY(emu.start());
        const QString file = commandFile("reload\n# then\nrdfile config 0 4\nreload\n");
        // The timeout is given in milliseconds and reported in seconds: 300 becomes 0,3.
        const ToolRun r =
            runCli({QStringLiteral("run"), QStringLiteral("--device"), emu.device(), QStringLiteral("--timeout=300"), file});
        QCOMPARE(r.status, 3);
        // A command is echoed before its reply is awaited, so the one that timed out is there with
        // no reply under it.
        QCOMPARE(r.out, QByteArray("> reload\nOK\n> rdfile config 0 4\n"));
        QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("tarn-conf-cli: Строка 3: rdfile config 0 4: Контроллер не "
                                                          "ответил за 0,3 с (Команда: rdfile config 0 4)\n"));
        // The silent emulator still records what it receives, which shows that the second command
        // was sent and the last reload was not.
        QCOMPARE(emu.commands(), (QList<QByteArray>{"reload", "rdfile config 0 4"}));
    }

    // A line the controller answers with its error reply fails the file there:
    // the reply printed, the line named, the rest never sent.
    void controllerErrorReplyFails()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        const QString file = commandFile("reload\nbogus\nreload\n");
        const ToolRun r = runCli({QStringLiteral("run"), QStringLiteral("--device"), emu.device(), file});
        QCOMPARE(r.status, 3);
        // The error reply goes to standard output like other replies, and is quoted again in the
        // message on standard error.
        QCOMPARE(r.out, QByteArray("> reload\nOK\n> bogus\nERROR: unknown command\n"));
        QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("tarn-conf-cli: Строка 2: bogus: Контроллер ответил ошибкой: "
                                                          "ERROR: unknown command (Команда: bogus)\n"));
        QCOMPARE(emu.commands(), (QList<QByteArray>{"reload", "bogus"}));
    }

    // Ctrl+C lets the command on the line finish and sends nothing more. The
    // emulator's gate holds the first command's answer while the signal comes.
    void interruptedBySignal()
    {
        // The gate keeps the answer to this command back until releaseGate(), so the signal
        // arrives while the command is under way, without depending on timing.
        EmuProcess emu({QStringLiteral("--gate"), QStringLiteral("rdfile config 0 64")});
        QVERIFY(emu.start());
        (void)QTest::qWaitFor([&] { return !emu.record().isEmpty(); }, 5000); // the greeting has gone
        const QString file = commandFile("rdfile config 0 64\nreload\nreload\n");
        // A separate process, because SIGINT sent to an in-process run would hit the test itself.
        QProcess p;
        p.start(QStringLiteral(TARN_CLI_PATH), {QStringLiteral("run"), QStringLiteral("--device"), emu.device(), file});
        QVERIFY(p.waitForStarted(5000));
        // Returns once the emulator holds the command. A signal sent earlier could come before the
        // first command and change the count in the message.
        QCOMPARE(emu.waitForGate(), QByteArray("rdfile config 0 64"));
        ::kill(pid_t(p.processId()), SIGINT);
        // Released only after the signal, so the command has to finish with the interruption
        // already pending.
        QVERIFY(emu.releaseGate());
        QVERIFY(p.waitForFinished(20000));
        // The program must end by itself; death by the signal would be reported as CrashExit.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // 128 + 2, the shell's convention for SIGINT.
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 QStringLiteral("tarn-conf-cli: файл команд прерван сигналом перед строкой 2 (выполнено команд: 1)\n"));
        // The output ends with a newline, so split() gives one empty element after the last line.
        const QList<QByteArray> out = p.readAllStandardOutput().split('\n');
        QCOMPARE(out.size(), 1 + 4 + 1); // the command, four lines of 16 bytes, the end
        QCOMPARE(out[0], QByteArray("> rdfile config 0 64"));
        // Gives a reload sent by mistake time to reach the emulator before its record is checked.
        QTest::qWait(200);
        QCOMPARE(emu.commands(), QList<QByteArray>{"rdfile config 0 64"});
    }

    // A file that cannot be run stops before the port is touched.
    void badFiles_data()
    {
        // When false, no file is written and bytes is not used.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << false << QByteArray() << QStringLiteral("Не удалось открыть файл команд");
        QTest::newRow("a character outside 1251")
            << true << QByteArray("reload\necho \xE4\xB8\xAD\n")
            << QStringLiteral("Строка 2: символ «中» не передаётся контроллеру");
        // "echo " and 1048576 - 30 characters make 5 + 1048546 = 1048551 bytes. With the two
        // reload lines and the last newline the file has 1048566 bytes, 10 below the 1 MB limit on
        // files, so the line's length is what gets refused.
        QTest::newRow("a line longer than the controller takes")
            << true << "reload\nreload\necho " + QByteArray(1024 * 1024 - 30, 'x') + "\n"
            << QStringLiteral("Строка 3: команда длиной 1048551 байт не передаётся: контроллер принимает строку не "
                              "длиннее 1024 байт");
    }

    // What is no command file is refused before the port is touched, in words.
    void notACommandFile_data()
    {
        QTest::addColumn<QString>("file"); // %D: the test's folder
        QTest::addColumn<QString>("error");
        QTest::newRow("a folder") << "%D" << "tarn-conf-cli: Не удалось открыть файл команд %D: Это папка\n";
        // Opening a FIFO to read can block until a writer comes, and /dev/zero has no end, so the
        // kind of file must be found out before its contents are read.
        QTest::newRow("a FIFO") << "%D/fifo"
                                << "tarn-conf-cli: Не удалось открыть файл команд %D/fifo: Это не обычный файл (канал, "
                                   "устройство или сокет): укажите файл\n";
        QTest::newRow("/dev/zero") << "/dev/zero"
                                   << "tarn-conf-cli: Не удалось открыть файл команд /dev/zero: Это не обычный файл "
                                      "(канал, устройство или сокет): укажите файл\n";
        // 100 * 1024 * 1024 = 104857600 bytes.
        QTest::newRow("100 MB") << "%D/big.txt"
                                << "tarn-conf-cli: Файл команд %D/big.txt слишком велик: 104857600 байт; файл команд не "
                                   "бывает больше 1048576 байт (1 МБ)\n";
    }
    void notACommandFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        const QString fifo = tmp.filePath(QStringLiteral("fifo"));
        // The folder is shared by the rows and mkfifo() fails on an existing name, so the first
        // row to run makes the FIFO and the rest reuse it.
        if (!QFile::exists(fifo))
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString big = tmp.filePath(QStringLiteral("big.txt"));
        if (!QFile::exists(big)) { // sparse: no 100 MB written
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(100 * 1024 * 1024));
        }
        EmuProcess emu;
        QVERIFY(emu.start());
        // The same replacement is made in the expected error, since the folder's name differs from
        // run to run.
        const QString path = QString(file).replace(QStringLiteral("%D"), tmp.path());
        const ToolRun r = runTool(QStringLiteral(TARN_CLI_PATH),
                                  {QStringLiteral("run"), QStringLiteral("--device"), emu.device(), path});
        QCOMPARE(QString::fromUtf8(r.err), QString(error).replace(QStringLiteral("%D"), tmp.path()));
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(emu.commands(), QList<QByteArray>());
    }
    void badFiles()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        EmuProcess emu;
        QVERIFY(emu.start());
        // none.txt is not created by any test here.
        const QString file = exists ? commandFile(bytes) : tmp.filePath(QStringLiteral("none.txt"));
        const ToolRun r = runCli({QStringLiteral("run"), QStringLiteral("--device"), emu.device(), file});
        QCOMPARE(r.status, 1);
        // Only part of the message is compared, because the rest may hold the temporary path.
        QVERIFY2(QString::fromUtf8(r.err).contains(error), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        // A short wait, so that a command sent in error would be on record by now.
        QTest::qWait(50);
        QCOMPARE(emu.commands(), QList<QByteArray>());
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("no file") << QStringList{QStringLiteral("run")} << 2;
        // The command takes exactly one file.
        QTest::newRow("two files") << QStringList{QStringLiteral("run"), QStringLiteral("a"), QStringLiteral("b")} << 2;
        QTest::newRow("help") << QStringList{QStringLiteral("run"), QStringLiteral("--help")} << 0;
    }
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        const ToolRun r = runCli(args);
        QCOMPARE(r.status, status);
        // Help goes to standard output with status 0; a usage error goes to standard error under
        // the subcommand's name.
        if (status == 0)
            QVERIFY(r.out.startsWith("Использование: tarn-conf-cli run"));
        else
            QVERIFY2(r.err.startsWith("tarn-conf-cli: run: "), r.err.constData());
    }
};

// A main() without a GUI; the .moc include below it is needed for a Q_OBJECT class defined in a
// .cpp.
QTEST_GUILESS_MAIN(TstCliRun)
#include "tst_cli_run.moc"
