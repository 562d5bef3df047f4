// Command files: which lines are commands, and running them on tarn-emu's
// line one after another, to the end, to the first failure, or to a stop.
#include "common/EmuProcess.h"
#include "common/EmuTerminal.h"
#include "common/ErrorKind.h"
#include "common/LinkSetup.h"
#include "config/Error.h"
#include "terminal/CommandFile.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Reduces the parsed commands to their line numbers in order, so one list comparison checks count,
// order and values together; texts() does the same for the command text.
QList<int> numbers(const QList<TCommandLine> &commands)
{
    QList<int> out;
    for (const TCommandLine &c : commands)
        out << c.Number;
    return out;
}

QStringList texts(const QList<TCommandLine> &commands)
{
    QStringList out;
    for (const TCommandLine &c : commands)
        out << c.Text;
    return out;
}

} // namespace

// The parsing and reading tests call ParseCommandFile, ReadCommandFile and ControllerErrorLine
// directly. The run tests each start an EmuProcess of their own, open a terminal on it, parse a
// short text and pass the result to RunCommandFile. They check a run from two sides: what the
// hooks and the result or TError report, and what emu.commands() says the emulator received. The
// folder, FIFO and oversized file are made in tmp, which the tests of this class share.
class TstCommandFile : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    // The commands and lines columns run in parallel: the nth number is the place in the file of
    // the nth command. Numbers start at 1 and count the skipped lines too, since error messages
    // name the line as an editor shows it.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("one a line") << QByteArray("reload\nrdfile config 0 4\n")
                                    << QStringList{"reload", "rdfile config 0 4"} << QList<int>{1, 2};
        QTest::newRow("CR LF") << QByteArray("reload\r\nrdfile config 0 4\r\n")
                               << QStringList{"reload", "rdfile config 0 4"} << QList<int>{1, 2};
        QTest::newRow("no LF at the end") << QByteArray("reload") << QStringList{"reload"} << QList<int>{1};
        QTest::newRow("blank lines skipped, numbers kept")
            << QByteArray("\n\nreload\n   \n\t\nrdfile config 0 4\n") << QStringList{"reload", "rdfile config 0 4"}
            << QList<int>{3, 6};
        QTest::newRow("comments skipped") << QByteArray("# a comment\n  # indented\nreload\n#reload\n")
                                          << QStringList{"reload"} << QList<int>{3};
        QTest::newRow("# inside a command kept") << QByteArray("wrfile x 0 #1\n") << QStringList{"wrfile x 0 #1"}
                                                  << QList<int>{1};
        QTest::newRow("blanks around trimmed") << QByteArray("  reload  \n") << QStringList{"reload"} << QList<int>{1};
        // The first three bytes are the UTF-8 byte order mark, which must not end up in the
        // command text. The next four are two Cyrillic letters of two bytes each.
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF\xD0\x94\xD0\xA2 1\n")
                                             << QStringList{QStringLiteral("ДТ 1")} << QList<int>{1};
        // The same two letters as above, one byte each. C4 D2 is not valid UTF-8, because D2
        // cannot continue a sequence begun by C4, and that is what lets the two encodings be told
        // apart.
        QTest::newRow("code page 1251") << QByteArray("\xC4\xD2 1\n") << QStringList{QStringLiteral("ДТ 1")}
                                        << QList<int>{1};
        // A file without commands gives an empty list and no error.
        QTest::newRow("only comments") << QByteArray("# nothing\n\n") << QStringList{} << QList<int>{};
        QTest::newRow("empty file") << QByteArray() << QStringList{} << QList<int>{};
    }
    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, commands);
        QFETCH(QList<int>, lines);
        const QList<TCommandLine> parsed = ParseCommandFile(bytes);
        QCOMPARE(texts(parsed), commands);
        QCOMPARE(numbers(parsed), lines);
    }

    void refusesWhatTheControllerCannotReceive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("a character outside 1251")
            << QByteArray("reload\n\necho \xE4\xB8\xAD\n") << QStringLiteral("Строка 3: символ «中» не передаётся "
                                                                             "контроллеру (кодировка 1251)");
        // The hex escape ends at the l, which is no hex digit, so the byte 01 stands between "re"
        // and "load". The message must spell it out as the visible text \x01.
        QTest::newRow("a control character") << QByteArray("re\x01load\n")
                                             << QStringLiteral("Строка 1: символ «\\x01» не передаётся контроллеру "
                                                               "(кодировка 1251)");
        // The controller refuses a line over 1024 bytes whole: the line is named before anything is sent.
        QTest::newRow("a line of 1025 bytes")
            << "reload\n" + QByteArray("echo ") + QByteArray(1020, 'x') + "\n"
            << QStringLiteral("Строка 2: команда длиной 1025 байт не передаётся: контроллер принимает строку не "
                              "длиннее 1024 байт");
        // Each letter takes two bytes in UTF-8 and one in code page 1251. The limit applies to the
        // bytes as sent, so the message must say 1025 and not 2050.
        QTest::newRow("1025 bytes in code page 1251, 2050 in UTF-8")
            << QByteArray("# a comment\n") + QString(1025, QChar(0x0416)).toUtf8() + "\n"
            << QStringLiteral("Строка 2: команда длиной 1025 байт не передаётся: контроллер принимает строку не "
                              "длиннее 1024 байт");
    }
    void refusesWhatTheControllerCannotReceive()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            ParseCommandFile(bytes);
            QFAIL("no error");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), message);
            QCOMPARE(e.Kind(), TErrorKind::Input);
        }
    }

    // A line of 1024 bytes is what the controller still takes.
    void lineOf1024BytesIsTaken()
    {
        // "echo " is 5 bytes, and 5 + 1019 makes 1024, exactly the limit; the refused row above
        // has one x more.
        const QList<TCommandLine> parsed = ParseCommandFile("echo " + QByteArray(1019, 'x') + "\n");
        // Must come before first(), which may not be called on an empty list; a failed QCOMPARE
        // leaves the test here.
        QCOMPARE(parsed.size(), 1);
        QCOMPARE(parsed.first().Text.size(), 1024);
    }

    // Only a regular file of at most 1 MB is read, as the console and the
    // command-line tool both read it: a FIFO would block the open, a device
    // never end, a folder is said in words.
    void readsOnlyARegularFileOfBoundedSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the file
        QTest::addColumn<QString>("reason");
        // A path that is not a regular file gives File, while a regular file that is too large
        // gives Input.
        QTest::addColumn<TErrorKind>("errorKind");
        QTest::newRow("a folder") << "folder" << "Не удалось открыть файл команд %1" << "Это папка" << TErrorKind::File;
        QTest::newRow("a FIFO") << "fifo" << "Не удалось открыть файл команд %1"
                                << "Это не обычный файл (канал, устройство или сокет): укажите файл" << TErrorKind::File;
        QTest::newRow("a device") << "/dev/zero" << "Не удалось открыть файл команд %1"
                                  << "Это не обычный файл (канал, устройство или сокет): укажите файл" << TErrorKind::File;
        QTest::newRow("1 MB and a byte") << "big" << "Файл команд %1 слишком велик"
                                         << "1048577 байт; файл команд не бывает больше 1048576 байт (1 МБ)"
                                         << TErrorKind::Input;
    }
    void readsOnlyARegularFileOfBoundedSize()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        QFETCH(TErrorKind, errorKind);
        // /dev/zero matches none of the branches below and is used as the path itself; the other
        // kinds are replaced by a path in tmp.
        QString name = kind;
        if (kind == QLatin1String("folder")) {
            name = tmp.filePath(QStringLiteral("folder"));
            QVERIFY(QDir().mkpath(name));
        } else if (kind == QLatin1String("fifo")) {
            name = tmp.filePath(QStringLiteral("fifo"));
            // Nothing ever opens the FIFO for writing, so a reader that opened it in the ordinary
            // blocking way would hang this test instead of failing it.
            QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
        } else if (kind == QLatin1String("big")) {
            name = tmp.filePath(QStringLiteral("big.txt"));
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray line = "reload\n";
            QByteArray bytes;
            // Whole 7-byte lines are added until the limit is reached: 149797 lines make 1048579
            // bytes, which truncate() then cuts to 1048577. truncate() never lengthens, so this
            // relies on the lines overshooting the limit by at least one byte.
            while (bytes.size() < MaxCommandFileSize)
                bytes += line;
            bytes.truncate(MaxCommandFileSize + 1);
            // f is closed at the end of this block, which puts the buffered bytes on disk before
            // ReadCommandFile looks at the size.
            QCOMPARE(f.write(bytes), bytes.size());
        }
        try {
            ReadCommandFile(name);
            QFAIL("no error");
        } catch (const TError &e) {
            // The path in tmp is known only at run time, so the row holds %1 and the name is
            // filled in here.
            QCOMPARE(e.Message(), message.arg(name));
            QCOMPARE(e.Reason(), reason);
            QCOMPARE(e.Kind(), errorKind);
        }
    }

    void missingFile()
    {
        const QString name = tmp.filePath(QStringLiteral("none.txt"));
        try {
            ReadCommandFile(name);
            QFAIL("no error");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Не удалось открыть файл команд %1").arg(name));
            QCOMPARE(e.Kind(), TErrorKind::File);
        }
    }

    void runsEveryCommandWithItsOutput()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        auto terminal = OpenOnEmulator(emu);
        const QList<TCommandLine> commands =
            ParseCommandFile("# the first bytes\nrdfile config 0 4\n\nreload\nrdfile config 4 2\n");
        QStringList seen;
        TCommandFileHooks hooks;
        hooks.OnCommand = [&](const TCommandLine &line) { seen << QStringLiteral("%1>").arg(line.Number); };
        hooks.OnOutput = [&](const TCommandLine &line, const QList<QByteArray> &lines) {
            seen << QStringLiteral("%1: %2").arg(line.Number).arg(QString::fromLatin1(lines.join('|')));
        };
        const TCommandFileResult result = RunCommandFile(*terminal, commands, hooks);
        QCOMPARE(result.Done, 3);
        QVERIFY(!result.Stopped);
        const QByteArray config = emu.file(QStringLiteral("config"));
        // Builds the expected reply from the emulator's own config file: bytes from the given
        // offset as upper-case hex pairs with a blank between them, so 0a ff becomes "0A FF".
        const auto hex = [&](int from, int count) { return QString::fromLatin1(config.mid(from, count).toHex(' ').toUpper()); };
        QCOMPARE(seen, (QStringList{QStringLiteral("2>"), QStringLiteral("2: ") + hex(0, 4), QStringLiteral("4>"),
                                    QStringLiteral("4: OK"), QStringLiteral("5>"), QStringLiteral("5: ") + hex(4, 2)}));
        QCOMPARE(emu.commands(), (QList<QByteArray>{"rdfile config 0 4", "reload", "rdfile config 4 2"}));
    }

    // The first command that fails ends the run: the next is never sent.
    void stopsAtTheFirstFailure()
    {
        // With this option the emulator answers the first command and leaves the second without a
        // reply.
        EmuProcess emu({QStringLiteral("--silent-after"), QStringLiteral("1")});
        QVERIFY(emu.start());
        auto terminal = OpenOnEmulator(emu);
        // Keeps the wait short, and comes back in the expected reason as "0,3 с", with a decimal
        // comma.
        SetCommandTimeout(*terminal, 300ms);
        const QList<TCommandLine> commands = ParseCommandFile("reload\n# then\nrdfile config 0 4\nreload\n");
        int outputs = 0;
        TCommandFileHooks hooks;
        hooks.OnOutput = [&](const TCommandLine &, const QList<QByteArray> &) { ++outputs; };
        try {
            RunCommandFile(*terminal, commands, hooks);
            QFAIL("no error");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Строка 3: rdfile config 0 4"));
            QCOMPARE(e.Reason(), QStringLiteral("Контроллер не ответил за 0,3 с"));
            QCOMPARE(e.Details(), QStringLiteral("Команда: rdfile config 0 4"));
            QCOMPARE(e.Kind(), TErrorKind::Timeout);
        }
        // Only reload produced output; the command that timed out never reaches OnOutput.
        QCOMPARE(outputs, 1);
        // Gives a third command, had one been sent by mistake, time to arrive before the list is
        // compared.
        QTest::qWait(100);
        QCOMPARE(emu.commands(), (QList<QByteArray>{"reload", "rdfile config 0 4"}));
    }

    // Which output lines are the controller's error reply.
    void controllerErrorLine_data()
    {
        QTest::addColumn<QByteArray>("output"); // lines joined by '|'
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("the emulator's") << QByteArray("ERROR: unknown command") << QByteArray("ERROR: unknown command");
        // The error need not be on the first output line, and its letter case does not matter; the
        // line is returned as the controller wrote it.
        QTest::newRow("after other lines") << QByteArray("00 11|Error: bad number") << QByteArray("Error: bad number");
        // Leading blanks are ignored and removed from the result, and the word needs nothing after
        // it.
        QTest::newRow("a word alone") << QByteArray("  ERROR") << QByteArray("ERROR");
        QTest::newRow("with a blank") << QByteArray("error 5") << QByteArray("error 5");
        QTest::newRow("OK") << QByteArray("OK") << QByteArray();
        // The word must end there, with a colon, a blank or the end of the line, so that ordinary
        // output such as a count of ERRORS does not stop a run.
        QTest::newRow("a longer word") << QByteArray("ERRORS 0") << QByteArray();
        QTest::newRow("not at the start") << QByteArray("no ERROR: here") << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }
    void controllerErrorLine()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, error);
        // split() on an empty array gives a list with one empty element, so the case without any
        // output lines needs its own empty list.
        QCOMPARE(ControllerErrorLine(output.isEmpty() ? QList<QByteArray>{} : output.split('|')), error);
    }

    // A command answered with an error line fails the run there, its output given.
    void stopsAtAnErrorReply()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        auto terminal = OpenOnEmulator(emu);
        const QList<TCommandLine> commands = ParseCommandFile("reload\nbogus\nreload\n");
        QList<QByteArray> outputs;
        TCommandFileHooks hooks;
        hooks.OnOutput = [&](const TCommandLine &, const QList<QByteArray> &lines) { outputs << lines.join('|'); };
        try {
            RunCommandFile(*terminal, commands, hooks);
            QFAIL("no error");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Строка 2: bogus"));
            QCOMPARE(e.Reason(), QStringLiteral("Контроллер ответил ошибкой: ERROR: unknown command"));
            QCOMPARE(e.Details(), QStringLiteral("Команда: bogus"));
        }
        // The error reply is handed to OnOutput before the exception is thrown, so a caller can
        // show it. A timeout differs: there is no output to hand over.
        QCOMPARE(outputs, (QList<QByteArray>{"OK", "ERROR: unknown command"}));
        QCOMPARE(emu.commands(), (QList<QByteArray>{"reload", "bogus"}));
    }

    // A stop lets the command on the line finish and sends nothing more.
    void stopsWhenAsked()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        auto terminal = OpenOnEmulator(emu);
        const QList<TCommandLine> commands = ParseCommandFile("reload\nrdfile config 0 4\n\nreload\n");
        TCommandFileHooks hooks;
        hooks.OnCommand = [&](const TCommandLine &line) {
            // The zero timer fires only once events are processed, after OnCommand has returned
            // and the run is waiting for the reply. With terminal as the context object, the call
            // is dropped if the terminal is destroyed first.
            if (line.Number == 2) // while the second command is on the line
                QTimer::singleShot(0, terminal.get(), [&] { terminal->RequestStop(); });
        };
        const TCommandFileResult result = RunCommandFile(*terminal, commands, hooks);
        QVERIFY(result.Stopped);
        QCOMPARE(result.Done, 2);
        QCOMPARE(result.StoppedBefore, 4);
        QCOMPARE(emu.commands(), (QList<QByteArray>{"reload", "rdfile config 0 4"}));
        // The stop belonged to that run: the next one runs.
        QVERIFY(!terminal->StopRequested());
        // Has to follow the check of emu.commands(), since this run sends three more commands. It
        // passes no hooks, which are optional.
        QCOMPARE(RunCommandFile(*terminal, commands).Done, 3);
    }
};

// Supplies a main() with a QCoreApplication, which gives the timers and waits above an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TstCommandFile)
#include "tst_commandfile.moc"
