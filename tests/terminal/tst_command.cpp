#include "common/ErrorKind.h"
#include "common/LinkSetup.h"
#include "common/PtyPair.h"
#include "config/Error.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalCommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr int Port = 7;

// The controller's side of one transaction, played by the test on the master:
// each chunk is written only after the tool has received the previous one, so
// the tool sees exactly these chunks.
class Controller : public QObject {
public:
    Controller(PtyPair &pty, TTerminal &t) : m_pty(pty)
    {
        m_link.OnReceive = [this](TTerminal *, const QByteArray &d) { m_received += d.size(); };
        t.AddLink(&m_link);
        m_terminal = &t;
    }
    ~Controller() { m_terminal->RemoveLink(&m_link); }
    // Sends the chunks once the tool's command has arrived.
    void replyWith(const QList<QByteArray> &chunks, const QByteArray &expectCommand)
    {
        m_chunks = chunks;
        m_expect = expectCommand;
        QTimer::singleShot(0, this, [this] { step(); });
    }
    QByteArray commandSeen;

private:
    void step()
    {
        if (commandSeen.size() < m_expect.size()) {
            commandSeen += m_pty.read(int(m_expect.size() - commandSeen.size()), 10);
            QTimer::singleShot(1, this, [this] { step(); });
            return;
        }
        if (m_chunks.isEmpty())
            return;
        const QByteArray chunk = m_chunks.takeFirst();
        const qsizetype before = m_received;
        m_pty.write(chunk);
        waitFor(before + chunk.size());
    }
    void waitFor(qsizetype total)
    {
        if (m_received >= total)
            step();
        else
            QTimer::singleShot(1, this, [this, total] { waitFor(total); });
    }
    PtyPair &m_pty;
    TTerminal *m_terminal;
    TTerminalLink m_link;
    QList<QByteArray> m_chunks;
    QByteArray m_expect;
    qsizetype m_received = 0;
};

} // namespace

class TstCommand : public QObject {
    Q_OBJECT
    PtyPair *pty = nullptr;
    TTerminal *terminal = nullptr;

    QList<QByteArray> run(const QString &command, const QList<QByteArray> &chunks)
    {
        Controller c(*pty, *terminal);
        c.replyWith(chunks, command.toLatin1() + '\r');
        TTerminalCommand cmd(terminal);
        cmd.Run(command);
        return cmd.Lines();
    }

    // Success paths wait with the controller's full time-out; the tests about
    // the time-out itself shorten it with shortTimeout().
    void shortTimeout() { SetCommandTimeout(*terminal, 400ms); }

private slots:
    void init()
    {
        pty = new PtyPair;
        QVERIFY(pty->ok());
        terminal = new TTerminal;
        terminal->SetLinkSettings(TLinkSettings::ForPort(Port, {{Port, pty->slave()}}));
    }
    void cleanup()
    {
        delete terminal;
        delete pty;
    }

    void endsAtPrompt_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("output then prompt apart") << QList<QByteArray>{"C\r\r\n01 02\r\n", ">"} << QList<QByteArray>{"01 02"};
        QTest::newRow("no output") << QList<QByteArray>{"C\r\r\n", ">"} << QList<QByteArray>{};
        QTest::newRow("one chunk") << QList<QByteArray>{"C\r\r\n01 02\r\n>"} << QList<QByteArray>{"01 02"};
        QTest::newRow("prompt split from its LF") << QList<QByteArray>{"C\r\r\nab\r", "\n", ">"} << QList<QByteArray>{"ab"};
        QTest::newRow("bytes before the echo dropped") << QList<QByteArray>{"old\r\n>C\r\r\n", "x\r\n>"} << QList<QByteArray>{"x"};
        QTest::newRow("echo split across chunks") << QList<QByteArray>{"C\r", "\r\nA", "B\n>"} << QList<QByteArray>{"AB"};
        QTest::newRow("CR inside output dropped") << QList<QByteArray>{"C\r\r\na\rb\r\n>"} << QList<QByteArray>{"ab"};
        QTest::newRow("'>' inside a line") << QList<QByteArray>{"C\r\r\na>b\r\n>"} << QList<QByteArray>{"a>b"};
    }
    void endsAtPrompt()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(run(QStringLiteral("C"), chunks), lines);
    }

    void doesNotEndWithoutPromptAtLineStart_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::newRow("output after '>'") << QList<QByteArray>{"C\r\r\n>more"};
        QTest::newRow("letters then '>'") << QList<QByteArray>{"C\r\r\nabc>"};
        QTest::newRow("nothing after the echo's first byte") << QList<QByteArray>{"C\r"};
    }
    void doesNotEndWithoutPromptAtLineStart()
    {
        QFETCH(QList<QByteArray>, chunks);
        shortTimeout();
        try {
            run(QStringLiteral("C"), chunks);
            QFAIL("the command ended");
        } catch (const TError &e) {
            // Why in words; the command line under the details.
            QCOMPARE(e.Message(), QStringLiteral("Контроллер не ответил за 0,4 с"));
            QCOMPARE(e.Reason(), QString());
            QCOMPARE(e.Details(), QStringLiteral("Команда: C"));
            QCOMPARE(e.Kind(), TErrorKind::Timeout);
        }
    }

    // An answer that ends at the prompt but whose echo is not the command's
    // (one CR, a byte changed): the controller answered, so the command's
    // time-out ends it as a malformed reply, not as a silence.
    void answerWithoutItsEchoIsMalformed_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::newRow("single CR echo") << QList<QByteArray>{"C\r\n", ">"};
        QTest::newRow("a byte of the echo changed") << QList<QByteArray>{"D\r\r\n01 02\r\n>"};
    }
    void answerWithoutItsEchoIsMalformed()
    {
        QFETCH(QList<QByteArray>, chunks);
        shortTimeout();
        try {
            run(QStringLiteral("C"), chunks);
            QFAIL("the command ended");
        } catch (const TError &e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Ответ контроллера искажён: эхо команды не совпало с отправленной командой"));
            QCOMPARE(e.Details(), QStringLiteral("Команда: C"));
            QCOMPARE(e.Kind(), TErrorKind::BadReply);
        }
    }

    void streamingLongerThanTimeoutDoesNotTimeOut()
    {
        QList<QByteArray> chunks{"C\r\r\n"};
        for (int i = 0; i < 12; ++i)
            chunks << "0102\r\n";
        chunks << ">";
        shortTimeout();
        TTerminalCommand cmd(terminal);
        // Chunks 100 ms apart: 1.3 s in all against a 400 ms silence limit.
        cmd.Start(QStringLiteral("C"));
        QCOMPARE(pty->read(2), QByteArray("C\r"));
        for (const QByteArray &chunk : chunks) {
            pty->write(chunk);
            QTest::qWait(100);
        }
        QTRY_VERIFY(!cmd.Running());
        QVERIFY(cmd.Succeeded());
        QCOMPARE(cmd.Lines().size(), 12);
    }

    void secondStartWhileRunningIsBusy()
    {
        TTerminalCommand cmd(terminal);
        cmd.Start(QStringLiteral("first"));
        try {
            cmd.Start(QStringLiteral("second"));
            QFAIL("second Start accepted");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Терминал занят"));
            QCOMPARE(e.Kind(), TErrorKind::General);
        }
        QVERIFY(cmd.Running());
        QCOMPARE(pty->read(6), QByteArray("first\r"));
        QCOMPARE(pty->drain(), QByteArray());
        pty->write("first\r\r\n>");
        QTRY_VERIFY(!cmd.Running());
        QVERIFY(cmd.Succeeded());
    }

    void emptyCommandSendsOnlyCrAndHasNoEcho()
    {
        Controller c(*pty, *terminal);
        c.replyWith({"\r\r\n", ">"}, "\r");
        TTerminalCommand cmd(terminal);
        cmd.Run(QString());
        QCOMPARE(c.commandSeen, QByteArray("\r"));
        // Without an echo stage the echo's line is output like any other.
        QCOMPARE(cmd.Lines(), QList<QByteArray>{""});
    }

    void portClosedAndPortErrorEndTheCommand()
    {
        TTerminalCommand cmd(terminal);
        cmd.Start(QStringLiteral("slow"));
        QTimer::singleShot(50, [this] { terminal->Close(); });
        QTRY_VERIFY(!cmd.Running());
        QVERIFY(!cmd.Succeeded());
        QCOMPARE(cmd.Reason(), QStringLiteral("Порт закрыт"));
        QCOMPARE(cmd.Kind(), TErrorKind::PortClosed);

        // In words, the port named.
        try {
            QTimer::singleShot(50, [this] { terminal->Close(); });
            cmd.Run(QStringLiteral("slow"));
            QFAIL("the command succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Порт COM7 (%1) закрылся во время обмена").arg(pty->slave()));
            QCOMPARE(e.Details(), QStringLiteral("Команда: slow"));
            QCOMPARE(e.Kind(), TErrorKind::PortClosed);
        }

        try {
            QTimer::singleShot(50, [this] { pty->hangUp(); });
            cmd.Run(QStringLiteral("slow"));
            QFAIL("the command succeeded");
        } catch (const TError &e) {
            // In words the port; the command and the port's own text under the details.
            QVERIFY2(e.Message().startsWith(QStringLiteral("Ошибка порта COM7 (")), qPrintable(e.Message()));
            QVERIFY2(e.Details().startsWith(QStringLiteral("Команда: slow\nСообщение системы: COM7 (")),
                     qPrintable(e.Details()));
            QCOMPARE(e.Kind(), TErrorKind::PortFailed);
        }
    }

    // The controller gets its whole time-out, never less (a coarse timer fires
    // early): the wait is measured from before the command is sent to when
    // Run returns, so the measure can only be longer than the wait. Short
    // time-outs of several lengths: a coarse timer rounds to boundaries that
    // depend on the length.
    void timeoutIsNeverShort_data()
    {
        QTest::addColumn<int>("timeout");
        for (int ms : {210, 250, 290, 300, 333, 370, 400, 450})
            QTest::addRow("%d ms", ms) << ms;
    }
    void timeoutIsNeverShort()
    {
        QFETCH(int, timeout);
        SetCommandTimeout(*terminal, std::chrono::milliseconds(timeout));
        TTerminalCommand cmd(terminal);
        QElapsedTimer waited;
        waited.start();
        QVERIFY_THROWS_EXCEPTION(TError, cmd.Run(QStringLiteral("C")));
        const qint64 us = waited.nsecsElapsed() / 1000;
        QCOMPARE(pty->read(2), QByteArray("C\r"));
        QVERIFY(!cmd.Succeeded());
        QCOMPARE(cmd.Reason(), QStringLiteral("Таймаут"));
        QCOMPARE(cmd.Kind(), TErrorKind::Timeout);
        QVERIFY2(us >= timeout * 1000, qPrintable(QStringLiteral("timed out after %1 µs").arg(us)));
    }

    // Without a setting a command waits 10 s, and a time-out says so in words.
    // (The waits themselves are tested above with short time-outs.)
    void defaultTimeoutIsTenSeconds()
    {
        QCOMPARE(TLinkSettings().CommandTimeout, 10000ms);
        QCOMPARE(TTerminal().LinkSettings().CommandTimeout, 10000ms);
        QCOMPARE(TTerminalCommand::TimeoutText(TTerminal().LinkSettings().CommandTimeout),
                 QStringLiteral("Контроллер не ответил за 10 с"));
        QCOMPARE(TTerminalCommand::TimeoutText(400ms), QStringLiteral("Контроллер не ответил за 0,4 с"));
        QCOMPARE(TTerminalCommand::TimeoutText(1250ms), QStringLiteral("Контроллер не ответил за 1,25 с"));
    }

    // When the port closes between two commands of a transfer, whatever
    // answers after it opens again (a re-plugged adapter, another program's
    // pseudo-terminal at the same name) is not known to be the controller:
    // the transfer sends nothing more. Outside a transfer the next command
    // opens the port again, as a user's next action should.
    void transferStopsWhenItsPortClosed_data()
    {
        QTest::addColumn<bool>("inTransfer");
        QTest::newRow("in a transfer") << true;
        QTest::newRow("single commands") << false;
    }
    void transferStopsWhenItsPortClosed()
    {
        QFETCH(bool, inTransfer);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("tty"));
        QVERIFY(QFile::link(pty->slave(), link));
        SetPort(*terminal, Port, link);
        PtyPair other;
        QVERIFY(other.ok());

        std::optional<TTransfer> transfer;
        if (inTransfer)
            transfer.emplace(*terminal);
        TTerminalCommand first(terminal);
        first.Start(QStringLiteral("A"));
        QCOMPARE(pty->read(2), QByteArray("A\r"));
        pty->write("A\r\r\n>");
        QTRY_VERIFY(!first.Running());
        QVERIFY(first.Succeeded());

        pty->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!terminal->IsOpen(), 5000);
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(other.slave(), link));

        TTerminalCommand second(terminal);
        if (inTransfer) {
            try {
                second.Run(QStringLiteral("B"));
                QFAIL("the transfer went on after its port closed");
            } catch (const TError &e) {
                QVERIFY2(e.Message().contains(QStringLiteral("порт закрылся во время обмена")), qPrintable(e.Message()));
                QCOMPARE(e.Kind(), TErrorKind::PortClosed);
            }
            QCOMPARE(other.drain(300), QByteArray());
            QVERIFY(!terminal->IsOpen());
        } else {
            second.Start(QStringLiteral("B"));
            QCOMPARE(other.read(2), QByteArray("B\r"));
        }
    }

    void lateReplyAfterTimeoutIsIgnored()
    {
        shortTimeout();
        TTerminalCommand cmd(terminal);
        QVERIFY_THROWS_EXCEPTION(TError, cmd.Run(QStringLiteral("C")));
        QVERIFY(terminal->IsOpen());
        pty->write("C\r\r\nlate\r\n>");
        QTest::qWait(100);
        QVERIFY(!cmd.Succeeded());
    }

    // The forms a controller's dump may take, read through the line: either
    // letter case, blanks anywhere or none, an odd last digit per line; a pair
    // that is not hexadecimal stops the read with the bytes before it kept.
    void readRemoteFileReplyForms_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: the read succeeds
        QTest::newRow("upper case, blank between pairs")
            << QList<QByteArray>{"00 1A FF 7E"} << QByteArray("\x00\x1A\xFF\x7E", 4) << QString();
        QTest::newRow("lower case") << QList<QByteArray>{"0a ff 7e c3 b9"} << QByteArray("\x0A\xFF\x7E\xC3\xB9")
                                    << QString();
        QTest::newRow("mixed case in a pair") << QList<QByteArray>{"aB Cd eF"} << QByteArray("\xAB\xCD\xEF")
                                              << QString();
        QTest::newRow("no blanks") << QList<QByteArray>{"001aff7e"} << QByteArray("\x00\x1A\xFF\x7E", 4)
                                   << QString();
        QTest::newRow("blanks inside pairs and at the ends")
            << QList<QByteArray>{"  0 01 a  f f7 e  "} << QByteArray("\x00\x1A\xFF\x7E", 4) << QString();
        QTest::newRow("lines of any length, an empty one")
            << QList<QByteArray>{"01", "", "0203 04", "05060708090a0b0c0d0e0f10"}
            << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10") << QString();
        QTest::newRow("odd last digit ignored, per line")
            << QList<QByteArray>{"0a1b2", "c 3 d"} << QByteArray("\x0A\x1B\xC3") << QString();
        QTest::newRow("no output lines") << QList<QByteArray>{} << QByteArray() << QString();
        QTest::newRow("non-hexadecimal pair mid-reply")
            << QList<QByteArray>{"01 02", "03 zz 04"} << QByteArray("\x01\x02\x03")
            << QStringLiteral("'$zz' is not a valid integer value");
        QTest::newRow("pair made across a blank") << QList<QByteArray>{"ab 0 g1"} << QByteArray("\xAB")
                                                  << QStringLiteral("'$0g' is not a valid integer value");
        QTest::newRow("text in place of a dump")
            << QList<QByteArray>{"file system busy"} << QByteArray()
            << QStringLiteral("'$fi' is not a valid integer value");
        QTest::newRow("sign is not a digit") << QList<QByteArray>{"0f", "-1"} << QByteArray("\x0F")
                                             << QStringLiteral("'$-1' is not a valid integer value");
    }
    void readRemoteFileReplyForms()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QByteArray reply = "rdfile config 0 0\r\r\n";
        for (const QByteArray &line : lines)
            reply += line + "\r\n";
        reply += ">";
        Controller c(*pty, *terminal);
        c.replyWith({reply}, "rdfile config 0 0\r");
        QByteArray stream("stale bytes");
        QString raised;
        TErrorKind kind = TErrorKind::General;
        try {
            terminal->ReadRemoteFile(QStringLiteral("config"), 0, 0, stream);
        } catch (const TError &e) {
            raised = e.Message();
            kind = e.Kind();
        }
        QCOMPARE(c.commandSeen, QByteArray("rdfile config 0 0\r"));
        QCOMPARE(raised, error);
        if (!error.isEmpty())
            QCOMPARE(kind, TErrorKind::BadReply);
        QCOMPARE(stream, bytes);
    }

    // Any split of a valid reply into chunks gives the same lines.
    void anySplitGivesSameLines()
    {
        const QByteArray reply = "rdfile x 0 0\r\r\n00 11 22 33\r\n44 55\r\n\r\na>b\r\nlast\r\n>";
        const QList<QByteArray> expected{"00 11 22 33", "44 55", "", "a>b", "last"};
        auto *rng = QRandomGenerator::global();
        const quint32 seed = rng->generate();
        QRandomGenerator gen(seed);
        for (int round = 0; round < 40; ++round) {
            QList<QByteArray> chunks;
            qsizetype at = 0;
            while (at < reply.size()) {
                const int len = 1 + int(gen.bounded(8));
                chunks << reply.mid(at, len);
                at += len;
            }
            const auto lines = run(QStringLiteral("rdfile x 0 0"), chunks);
            QVERIFY2(lines == expected, qPrintable(QStringLiteral("seed %1 round %2").arg(seed).arg(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TstCommand)
#include "tst_command.moc"
