/*
 * Drives a TTerminal over pseudo-terminal pairs and checks the order of its events, its error
 * texts and the bytes that pass through it. A test maps a port number to the slave's device path
 * with TLinkSettings::ForPort, hands that to SetLinkSettings and then calls Open, or Send, which
 * opens a closed port itself. Bytes written to the pair come back through OnReceive while the
 * event loop runs, and bytes given to Send are read from the pair. Each test builds its own
 * terminal, so no state passes from one to the next.
 */
#include "common/ErrorKind.h"
#include "common/MissingDevice.h"
#include "common/PtyPair.h"
#include "config/Error.h"
#include "terminal/Terminal.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Records every event a listener sees, as "who:event[:argument]".
struct EventLog {
    QStringList events;
    // The handlers capture this log by address, so it must not be moved or copied once attached. A
    // receive is recorded without its bytes.
    void attach(TTerminal &t)
    {
        t.OnOpen = [this](TTerminal *) { events << QStringLiteral("own:open"); };
        t.OnClose = [this](TTerminal *) { events << QStringLiteral("own:close"); };
        t.OnError = [this](TTerminal *, const QString &s) { events << QStringLiteral("own:error:") + s; };
        t.OnReceive = [this](TTerminal *, const QByteArray &) { events << QStringLiteral("own:receive"); };
    }
    // The handlers hold the log's address and their own copy of the name, so the link can be
    // returned by value. AddLink takes a pointer, so the caller has to keep the returned object in
    // place while it is registered.
    TTerminalLink link(const QString &who)
    {
        TTerminalLink l;
        l.OnOpen = [this, who](TTerminal *) { events << who + QStringLiteral(":open"); };
        l.OnClose = [this, who](TTerminal *) { events << who + QStringLiteral(":close"); };
        l.OnError = [this, who](TTerminal *, const QString &s) { events << who + QStringLiteral(":error:") + s; };
        l.OnReceive = [this, who](TTerminal *, const QByteArray &) { events << who + QStringLiteral(":receive"); };
        return l;
    }
};

// The map given to ForPort picks the device, so no real serial port 5 is needed. The hang-up test
// spells the number out as COM5 and has to change with it.
constexpr int Port = 5;

} // namespace

class TstTerminal : public QObject {
    Q_OBJECT
private slots:
    void openAndCloseNotifyOnce()
    {
        PtyPair pty;
        QVERIFY(pty.ok());
        EventLog log; // outlives the terminal, whose destruction still notifies it
        TTerminal t;
        log.attach(t);
        t.SetLinkSettings(TLinkSettings::ForPort(Port, {{Port, pty.slave()}}));
        t.Open();
        // Opening an open port, like closing a closed one below, must add no second event.
        t.Open();
        QVERIFY(t.IsOpen());
        t.Close();
        t.Close();
        QVERIFY(!t.IsOpen());
        QCOMPARE(log.events, QStringList({"own:open", "own:close"}));
    }

    void openFailureRaisesPortErrorText_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        // An empty device selects ForPort without a map. The expected path is then built from port
        // - 1, so port 0 gives "COM0 (/dev/ttyS-1): ".
        QTest::newRow("port 0") << 0 << QString();
        QTest::newRow("missing device") << 3 << MissingDevice();
    }
    void openFailureRaisesPortErrorText()
    {
        QFETCH(int, port);
        QFETCH(QString, device);
        EventLog log; // outlives the terminal, whose destruction still notifies it
        TTerminal t;
        log.attach(t);
        t.SetLinkSettings(device.isEmpty() ? TLinkSettings::ForPort(port)
                                           : TLinkSettings::ForPort(port, {{port, device}}));
        try {
            t.Open();
            QFAIL("Open succeeded");
        } catch (const TError &e) {
            // The text names the port and, on Linux, the device it opens.
            const QString prefix = QStringLiteral("COM%1 (%2): ")
                                       .arg(port)
                                       .arg(device.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : device);
            QVERIFY2(e.Message().startsWith(prefix), qPrintable(e.Message()));
            // The prefix alone is not enough: some reason must follow it.
            QVERIFY(e.Message().size() > prefix.size());
            QCOMPARE(e.Kind(), TErrorKind::PortFailed);
        }
        QVERIFY(!t.IsOpen());
        // A failed Open reports through the exception alone; OnError stays silent, and no open or
        // close is logged.
        QVERIFY(log.events.isEmpty());
    }

    void sendOpensClosedPortFirst()
    {
        PtyPair pty;
        EventLog log; // outlives the terminal, whose destruction still notifies it
        TTerminal t;
        log.attach(t);
        t.SetLinkSettings(TLinkSettings::ForPort(Port, {{Port, pty.slave()}}));
        t.Send("reload\r");
        QVERIFY(t.IsOpen());
        QCOMPARE(pty.read(7), QByteArray("reload\r"));
        QCOMPARE(log.events, QStringList({"own:open"}));
    }

    void sendOnMissingPortRaisesAndSendsNothing()
    {
        EventLog log; // outlives the terminal, whose destruction still notifies it
        TTerminal t;
        log.attach(t);
        t.SetLinkSettings(TLinkSettings::ForPort(4, {{4, MissingDevice()}}));
        QVERIFY_THROWS_EXCEPTION(TError, t.Send("x\r"));
        QVERIFY(!t.IsOpen());
        QVERIFY(log.events.isEmpty());
    }

    void largeInputArrivesInOrderedChunks()
    {
        PtyPair pty;
        TTerminal t;
        QList<QByteArray> chunks;
        t.OnReceive = [&](TTerminal *, const QByteArray &d) { chunks << d; };
        t.SetLinkSettings(TLinkSettings::ForPort(Port, {{Port, pty.slave()}}));
        t.Open();
        QByteArray sent;
        // The letters repeat from A to Z, ending at 'H' (4999 % 26 = 7), so swapped or lost pieces
        // show up in the comparison.
        for (int i = 0; i < 5000; ++i)
            sent.append(char('A' + i % 26));
        pty.write(sent);
        QByteArray got;
        // The macro runs the event loop between polls, and each poll joins the chunks anew into
        // got. With >=, surplus bytes end the wait and then fail the comparison instead of timing
        // out.
        QTRY_VERIFY_WITH_TIMEOUT((got = chunks.join()).size() >= sent.size(), 5000);
        QCOMPARE(got, sent);
        // Five chunks for 5000 bytes means at most 1000 bytes on average.
        QVERIFY(chunks.size() >= 5);
        for (const QByteArray &c : chunks)
            QVERIFY(!c.isEmpty() && c.size() <= TTerminal::MaxChunk);
    }

    void hangUpGivesOneErrorThenClose()
    {
        PtyPair pty;
        EventLog log; // outlives the terminal, whose destruction still notifies it
        TTerminal t;
        log.attach(t);
        t.SetLinkSettings(TLinkSettings::ForPort(Port, {{Port, pty.slave()}}));
        t.Open();
        pty.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!t.IsOpen(), 5000);
        QTest::qWait(200); // a storm of repeated errors would show up now
        // Checked first because a failed QCOMPARE leaves the test, which keeps the indexes below
        // within the list.
        QCOMPARE(log.events.size(), 3);
        QCOMPARE(log.events[0], QStringLiteral("own:open"));
        QVERIFY2(log.events[1].startsWith(QStringLiteral("own:error:COM5 (%1): ").arg(pty.slave())), qPrintable(log.events[1]));
        QCOMPARE(log.events[2], QStringLiteral("own:close"));
    }

    void fanOutOrderAndUnsetHandlers()
    {
        PtyPair pty;
        EventLog log; // outlives the terminal, whose destruction still notifies it
        TTerminal t;
        log.attach(t);
        TTerminalLink link1 = log.link(QStringLiteral("link1"));
        TTerminalLink link2 = log.link(QStringLiteral("link2"));
        link1.OnOpen = nullptr; // unset: skipped
        t.AddLink(&link1);
        t.AddLink(&link2);
        t.AddLink(&link1); // registered once
        t.SetLinkSettings(TLinkSettings::ForPort(Port, {{Port, pty.slave()}}));
        t.Open();
        pty.write("x");
        // link2 was added last, so once its receive is logged, the terminal's own handler and
        // link1 have had theirs.
        QTRY_VERIFY(log.events.contains(QStringLiteral("link2:receive")));
        // Removed before the close, so the expected list has "link1:close" but no "link2:close".
        t.RemoveLink(&link2);
        t.Close();
        QCOMPARE(log.events, QStringList({"own:open", "link2:open", "own:receive", "link1:receive",
                                          "link2:receive", "own:close", "link1:close"}));
    }

    void linkRemovedDuringFanOutIsNotCalled()
    {
        PtyPair pty;
        QStringList calls;
        TTerminalLink second;
        second.OnOpen = [&](TTerminal *) { calls << "second"; };
        TTerminalLink first;
        first.OnOpen = [&](TTerminal *tt) {
            calls << "first";
            // Changes the list of links while the terminal is still going through it. The handler
            // uses its argument because t is declared only further down.
            tt->RemoveLink(&second);
        };
        TTerminal t; // destroyed first: its last close must not reach destroyed links
        t.AddLink(&first);
        t.AddLink(&second);
        t.SetLinkSettings(TLinkSettings::ForPort(Port, {{Port, pty.slave()}}));
        t.Open();
        QCOMPARE(calls, QStringList({"first"}));
    }

    void reopenAfterCloseUsesNewPortNumber()
    {
        PtyPair a, b;
        TTerminal t;
        // Both ports are in the one map, so the port number alone decides which pair gets the
        // bytes.
        const QMap<int, QString> map{{1, a.slave()}, {2, b.slave()}};
        t.SetLinkSettings(TLinkSettings::ForPort(1, map));
        t.Send("a");
        t.Close();
        t.SetLinkSettings(TLinkSettings::ForPort(2, map));
        t.Send("b");
        QCOMPARE(a.read(1), QByteArray("a"));
        QCOMPARE(b.read(1), QByteArray("b"));
    }

    void portErrorTextDropsTrailingBlanksAndStops()
    {
        TTerminal t;
        t.SetLinkSettings(TLinkSettings::ForPort(12));
        // The line end, the blank and then the full stop are cut from the end, while the blank
        // inside "Access denied" stays. The port is never opened; the text needs only the
        // settings, and port 12 gives ttyS11.
        QCOMPARE(t.PortErrorText(QStringLiteral("Access denied. \r\n")),
                 QStringLiteral("COM12 (/dev/ttyS11): Access denied"));
    }
};

// Runs without a GUI but still creates a QCoreApplication, whose event loop the waiting tests
// need.
QTEST_GUILESS_MAIN(TstTerminal)
#include "tst_terminal.moc"
