// Station sessions against tarn-emu: each runs its link and its commands in a
// thread of its own, so that two controllers are served at once; a job's
// failure comes back with its kind; a stop and the session's end leave
// nothing running.
#include "common/EmuProcess.h"
#include "common/ErrorKind.h"
#include "common/MissingDevice.h"
#include "config/Error.h"
#include "terminal/Controller.h"
#include "terminal/Session.h"
#include "terminal/Terminal.h"

#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QStringList Paced{QStringLiteral("--baud"), QStringLiteral("9600")};

// The link of port n to the emulator's line.
TLinkSettings linkTo(const EmuProcess &emu, int n)
{
    return TLinkSettings::ForPort(n, {{n, emu.device()}});
}

// The whole "config" as the controller sends it.
QByteArray readConfigReply(TTerminal &terminal)
{
    TTerminalConfig config = EmptyConfig();
    QByteArray raw;
    (void)ReadConfigImage(terminal, config, &raw);
    return raw;
}

// Where a controller is in its exchange of "rdfile config", by what it recorded.
enum class Exchange { NotBegun, Replying, Replied };

Exchange configExchange(const EmuProcess &emu)
{
    bool begun = false;
    for (const auto &event : emu.record()) {
        if (event.second.startsWith("cmd:rdfile config"))
            begun = true;
        else if (begun && event.second == "prompt")
            return Exchange::Replied; // the reply's last byte has gone
    }
    return begun ? Exchange::Replying : Exchange::NotBegun;
}

// The kind of the failure a finished future holds; General when it holds none.
template <typename T>
TErrorKind failureKind(const QFuture<T> &future, QString *message = nullptr)
{
    try {
        (void)Await(future);
    } catch (const TError &e) {
        if (message)
            *message = e.FullText();
        return e.Kind();
    }
    return TErrorKind::General;
}

} // namespace

class TstSession : public QObject {
    Q_OBJECT
private slots:
    // Two controllers, each read whole by its own session, both asked from
    // this thread at once. The reads overlap: at one moment both controllers
    // have received their "rdfile" and are still sending the reply (each
    // emulator's gate holds its answer until both are there).
    void twoSessionsReadAtOnce()
    {
        const QStringList gate{QStringLiteral("--gate"), QStringLiteral("rdfile config")};
        EmuProcess a(gate), b(gate);
        QVERIFY(a.start());
        QVERIFY(b.start());
        // The greetings' prompts have gone: the next prompt of each ends its reply.
        QVERIFY(QTest::qWaitFor([&] { return !a.record().isEmpty() && !b.record().isEmpty(); }, 10000));
        TStationSession first(linkTo(a, 1));
        TStationSession second(linkTo(b, 2));
        const QFuture<QByteArray> fromA = first.Run(readConfigReply);
        const QFuture<QByteArray> fromB = second.Run(readConfigReply);

        // Both hold their command (sequential reads would never bring the
        // second while the first waits), or one has ended.
        QCOMPARE(a.waitForGate(), QByteArray("rdfile config 0 0"));
        QCOMPARE(b.waitForGate(), QByteArray("rdfile config 0 0"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const Exchange ea = configExchange(a), eb = configExchange(b);
                return (ea != Exchange::NotBegun && eb != Exchange::NotBegun) || ea == Exchange::Replied
                    || eb == Exchange::Replied;
            },
            60000));
        // Read a, then b, then a again: a had begun before b was read and had
        // not ended after it, so when b was read both were replying.
        const Exchange aBefore = configExchange(a);
        const Exchange bBetween = configExchange(b);
        const Exchange aAfter = configExchange(a);
        QCOMPARE(aBefore, Exchange::Replying);
        QCOMPARE(bBetween, Exchange::Replying);
        QCOMPARE(aAfter, Exchange::Replying);
        QVERIFY(a.releaseGate());
        QVERIFY(b.releaseGate());

        const QByteArray configA = a.file(QStringLiteral("config"));
        const QByteArray configB = b.file(QStringLiteral("config"));
        QCOMPARE(configA.size(), 898);
        QCOMPARE(Await(fromA), configA);
        QCOMPARE(Await(fromB), configB);
        QCOMPARE(a.commands(), QList<QByteArray>{"rdfile config 0 0"});
        QCOMPARE(b.commands(), QList<QByteArray>{"rdfile config 0 0"});
    }

    // Jobs run in the worker thread, one after another in the order handed;
    // the terminal's events reach the session's signals.
    void jobsRunInTheWorkerInOrder()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        TStationSession session(linkTo(emu, 3));
        QSignalSpy opened(&session, &TStationSession::Opened);
        QByteArray received;
        connect(&session, &TStationSession::Received, this, [&](const QByteArray &data) { received += data; });
        QThread *worker = nullptr;
        const QFuture<QByteArray> reply = session.Run([&worker](TTerminal &terminal) {
            worker = QThread::currentThread();
            return readConfigReply(terminal);
        });
        const QFuture<void> partial = session.Run([](TTerminal &terminal) {
            QByteArray none;
            terminal.ReadRemoteFile(QStringLiteral("config"), 0, 4, none);
        });
        Await(partial);
        QVERIFY(reply.isFinished());
        QCOMPARE(reply.result(), emu.file(QStringLiteral("config")));
        QVERIFY(worker && worker != QThread::currentThread());
        QCOMPARE(emu.commands(), QList<QByteArray>({"rdfile config 0 0", "rdfile config 0 4"}));
        QTRY_COMPARE(opened.count(), 1);
        QTRY_VERIFY(received.contains("rdfile config 0 4\r\r\n"));
    }

    // What a job raises comes back to the caller with its kind, through
    // Await and through a watcher's signal alike.
    void jobFailureComesBackWithItsKind_data()
    {
        QTest::addColumn<bool>("missingDevice");
        QTest::addColumn<TErrorKind>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("silent controller") << false << TErrorKind::Timeout
                                           << QStringLiteral("Контроллер не ответил за 0,3 с");
        QTest::newRow("no such device") << true << TErrorKind::PortFailed << QStringLiteral("COM4 (");
    }
    void jobFailureComesBackWithItsKind()
    {
        QFETCH(bool, missingDevice);
        QFETCH(TErrorKind, kind);
        QFETCH(QString, words);
        EmuProcess emu({QStringLiteral("--silent-after"), QStringLiteral("0")});
        QVERIFY(emu.start());
        TLinkSettings link = missingDevice ? TLinkSettings::ForPort(4, {{4, MissingDevice()}}) : linkTo(emu, 4);
        link.CommandTimeout = 300ms;
        TStationSession session(link);

        QString message;
        QCOMPARE(failureKind(session.Run(readConfigReply), &message), kind);
        QVERIFY2(message.startsWith(ReadConfigFailure() + QLatin1Char('\n')), qPrintable(message));
        QVERIFY2(message.contains(words), qPrintable(message));

        QFutureWatcher<QByteArray> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
        watcher.setFuture(session.Run(readConfigReply));
        QVERIFY(finished.wait(10000));
        QCOMPARE(failureKind(watcher.future()), kind);
    }

    // A stop asked during a transfer of many commands lets the command on the
    // line finish and sends no more: the job fails with kind Stopped, and the
    // session serves the next job.
    void stopEndsTheRunningTransfer()
    {
        // The first piece's answer is held while the stop is asked.
        EmuProcess emu({QStringLiteral("--gate"), QStringLiteral("wrfile config ")});
        QVERIFY(emu.start());
        const QByteArray config = emu.file(QStringLiteral("config"));
        const int pieces = int((config.size() + 31) / 32);
        TStationSession session(linkTo(emu, 5));
        const QFuture<void> write = session.Run([config](TTerminal &terminal) {
            terminal.WriteRemoteFile(QStringLiteral("config"), 0, config);
        });
        QVERIFY(QTest::qWaitFor([&] { return !emu.commands().isEmpty(); }, 30000));
        QVERIFY(emu.waitForGate().startsWith("wrfile config 0 "));
        session.RequestStop();
        QVERIFY(emu.releaseGate());
        QCOMPARE(failureKind(write), TErrorKind::Stopped);
        const qsizetype sent = emu.commands().size();
        QVERIFY2(sent < pieces, qPrintable(QString::number(sent)));

        QCOMPARE(Await(session.Run(readConfigReply)), config);
        QCOMPARE(emu.commands().size(), sent + 1);
    }

    // The session's end while a command waits for its reply closes the port
    // at once: the running job fails (the port closed), the job waiting its
    // turn fails as stopped, nothing is left running. A session ended before
    // any job goes quietly too.
    void endingDuringATransferEndsCleanly()
    {
        EmuProcess emu(Paced);
        QVERIFY(emu.start());
        auto session = std::make_unique<TStationSession>(linkTo(emu, 6));
        // The tables' file: half a minute of reply at 9600 baud.
        const QFuture<QByteArray> tables = session->Run([](TTerminal &terminal) {
            QByteArray bytes;
            terminal.ReadRemoteFile(QStringLiteral("tanks.tbl"), 0, 0, bytes);
            return bytes;
        });
        const QFuture<QByteArray> next = session->Run(readConfigReply);
        QVERIFY(QTest::qWaitFor([&] { return !emu.commands().isEmpty(); }, 30000));
        session.reset();
        QVERIFY(tables.isFinished());
        QVERIFY(next.isFinished());
        QCOMPARE(failureKind(tables), TErrorKind::PortClosed);
        QCOMPARE(failureKind(next), TErrorKind::Stopped);
        QCOMPARE(emu.commands(), QList<QByteArray>{"rdfile tanks.tbl 0 0"});
        QVERIFY(emu.running());

        TStationSession idle(linkTo(emu, 7));
    }
};

QTEST_GUILESS_MAIN(TstSession)
#include "tst_session.moc"
