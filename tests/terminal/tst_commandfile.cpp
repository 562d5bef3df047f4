// Command files: which lines are commands, and running them on tarn-emu's
// line one after another, to the end, to the first failure, or to a stop.
#include "common/EmuProcess.h"
#include "common/EmuTerminal.h"
#include "common/ErrorKind.h"
#include "common/LinkSetup.h"
#include "config/Error.h"
#include "terminal/CommandFile.h"
#include "terminal/Terminal.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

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

class TstCommandFile : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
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
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF\xD0\x94\xD0\xA2 1\n")
                                             << QStringList{QStringLiteral("ДТ 1")} << QList<int>{1};
        QTest::newRow("code page 1251") << QByteArray("\xC4\xD2 1\n") << QStringList{QStringLiteral("ДТ 1")}
                                        << QList<int>{1};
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
        QTest::newRow("a control character") << QByteArray("re\x01load\n")
                                             << QStringLiteral("Строка 1: символ «\\x01» не передаётся контроллеру "
                                                               "(кодировка 1251)");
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
        const auto hex = [&](int from, int count) { return QString::fromLatin1(config.mid(from, count).toHex(' ').toUpper()); };
        QCOMPARE(seen, (QStringList{QStringLiteral("2>"), QStringLiteral("2: ") + hex(0, 4), QStringLiteral("4>"),
                                    QStringLiteral("4: OK"), QStringLiteral("5>"), QStringLiteral("5: ") + hex(4, 2)}));
        QCOMPARE(emu.commands(), (QList<QByteArray>{"rdfile config 0 4", "reload", "rdfile config 4 2"}));
    }

    // The first command that fails ends the run: the next is never sent.
    void stopsAtTheFirstFailure()
    {
        EmuProcess emu({QStringLiteral("--silent-after"), QStringLiteral("1")});
        QVERIFY(emu.start());
        auto terminal = OpenOnEmulator(emu);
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
        QCOMPARE(outputs, 1);
        QTest::qWait(100);
        QCOMPARE(emu.commands(), (QList<QByteArray>{"reload", "rdfile config 0 4"}));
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
        QCOMPARE(RunCommandFile(*terminal, commands).Done, 3);
    }
};

QTEST_GUILESS_MAIN(TstCommandFile)
#include "tst_commandfile.moc"
