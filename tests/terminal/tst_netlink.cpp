// The controller over the network: addresses, the Telnet COM port layer's
// bytes against a scripted server, and the whole road (read, safe write,
// table, console lines, a server killed mid-write, TLS) through ser2net
// bridging tarn-emu's pseudo-terminal, on 127.0.0.1 only.
#include "common/EmuProcess.h"
#include "common/Ser2net.h"
#include "config/Error.h"
#include "terminal/Controller.h"
#include "terminal/LinkAddress.h"
#include "terminal/Rfc2217.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalCommand.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// QTest keeps data columns in Qt's meta-type system, so addColumn<TLinkKind> and QFETCH need the
// type declared. The macro must stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(TLinkKind)

namespace {

// Takes int rather than char so that values above 127, such as 255, can be listed without a
// narrowing error; each is then cast to one byte.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += char(b);
    return out;
}

// What the link sends first, and the five settings once the server takes the COM port option.
const QByteArray Hello = bytes({255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44});
// Each setting is framed by 255 250 (IAC SB) and 255 240 (IAC SE) around option 44, a command
// number and the value. The baud rate takes four bytes, high byte first: 0x00002580 is 9600. No
// value here holds 255, so nothing is doubled.
const QByteArray Settings = bytes({255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240, // 9600 baud
                                   255, 250, 44, 2, 8, 255, 240,                // 8 data bits
                                   255, 250, 44, 3, 1, 255, 240,                // no parity
                                   255, 250, 44, 4, 1, 255, 240,                // 1 stop bit
                                   255, 250, 44, 5, 1, 255, 240});              // no flow control
// A server's agreement: DO BINARY, WILL BINARY, DO SGA, WILL SGA, DO COM-PORT-OPTION;
// and two options the link refuses: WILL ECHO, DO TERMINAL-TYPE.
const QByteArray Agree = bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44});
// Kept apart from Agree so that a script can choose whether the link has something to refuse.
const QByteArray Offers = bytes({255, 251, 1, 255, 253, 24});
// Same order as Offers: WILL (251) is turned down with DONT (254), DO (253) with WONT (252).
const QByteArray Refusals = bytes({255, 254, 1, 255, 252, 24}); // DONT ECHO, WONT TERMINAL-TYPE

// The server's confirmations: the same five settings with command numbers raised by 100, 101 to
// 105. By default they echo what Settings asked for; another baud makes the server answer with a
// different speed. The baud bytes go in as given, so one equal to 255 would have to be doubled by
// the caller.
QByteArray acks(const QByteArray &baud = bytes({0, 0, 0x25, 0x80}))
{
    return bytes({255, 250, 44, 101}) + baud + bytes({255, 240, 255, 250, 44, 102, 8, 255, 240, 255, 250, 44, 103, 1,
                                                      255, 240, 255, 250, 44, 104, 1, 255, 240, 255, 250, 44, 105, 1,
                                                      255, 240});
}

// A Telnet server on 127.0.0.1 that records what it receives and answers
// the opening requests and the settings as told.
class ScriptedServer : public QObject {
public:
    // Grows for the whole life of the object and is never cleared, so tests compare from its start
    // or cut at known lengths.
    QByteArray Received;
    QByteArray OnHello;    // sent once the opening requests arrived
    QByteArray OnSettings; // sent once the five settings arrived
    // Null until a client connects, then the latest connection. The socket is a child of m_server
    // and goes with it, so tests don't delete it.
    QTcpSocket *Peer = nullptr;

    // Must be called before port() is read and before the link opens. False means the socket could
    // not listen.
    bool listen()
    {
        // The server lives in the test's own thread, so these handlers run only while that thread
        // processes events, inside Open() or a qWaitFor.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            Peer = m_server.nextPendingConnection();
            connect(Peer, &QTcpSocket::readyRead, this, [this] {
                Received += Peer->readAll();
                // The bytes may arrive in several pieces, so the test is on all that was gathered
                // so far, and the flag keeps the answer from being sent again on later reads.
                if (!m_hello && Received.startsWith(Hello)) {
                    m_hello = true;
                    Peer->write(OnHello);
                }
                // Searched for anywhere, as the settings come after the opening requests. If one
                // read completes both, OnHello is still written before OnSettings.
                if (!m_settings && Received.contains(Settings)) {
                    m_settings = true;
                    Peer->write(OnSettings);
                }
            });
        });
        // Port 0 lets the system pick a free one, so tests don't collide over a fixed number.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    bool m_hello = false;
    bool m_settings = false;
};

// The address scheme for a kind of link: Rfc2217 with tls gives "rfc2217+tls", Tcp without it
// "tcp".
QString scheme(TLinkKind kind, bool tls)
{
    return QLatin1String(kind == TLinkKind::Tcp ? "tcp" : "rfc2217") + QLatin1String(tls ? "+tls" : "");
}

} // namespace

// Tests come in two sorts: those against a ScriptedServer or a bare QTcpServer, which check exact
// bytes and refusals, and those through startBridge, which run controller commands over ser2net.
// Both sorts use the members below, which cleanup() empties after each row.
class TstNetLink : public QObject {
    Q_OBJECT
    std::unique_ptr<EmuProcess> emu;
    std::unique_ptr<Ser2net> server;
    // Null unless startBridge was asked for TLS; makeTerminal takes a null here as "set no CA
    // file".
    std::unique_ptr<TestCa> ca;
    std::unique_ptr<TTerminal> terminal;
    TLinkKind m_kind = TLinkKind::Tcp; // of the bridge

    // tarn-emu behind ser2net, the terminal's port 5 mapped to it.
    [[nodiscard]] bool startBridge(TLinkKind kind, bool tls, const QStringList &emuArgs = {})
    {
        // Remembered for openTerminal, which waits for a greeting only on a plain TCP bridge.
        m_kind = kind;
        // The emulator comes first because ser2net is started on its device, and the terminal last
        // because its address holds ser2net's port.
        emu = std::make_unique<EmuProcess>(emuArgs);
        if (!emu->start())
            return false;
        // The layers ser2net puts between the network and the device, outermost last: RFC 2217
        // with TLS gives "telnet(rfc2217),ssl(key=...,cert=...)", TLS alone just the ssl part, and
        // plain TCP an empty string.
        QString stack = kind == TLinkKind::Rfc2217 ? QStringLiteral("telnet(rfc2217)") : QString();
        if (tls) {
            // Made before makeTerminal is called below, so that the terminal is given this CA's
            // file to check the server against.
            ca = std::make_unique<TestCa>();
            if (!ca->make(QStringLiteral("tarn test CA")))
                return false;
            const QString ssl = QStringLiteral("ssl(key=%1,cert=%2)").arg(ca->keyFile(), ca->certFile());
            stack = stack.isEmpty() ? ssl : stack + QLatin1Char(',') + ssl;
        }
        server = std::make_unique<Ser2net>();
        if (!server->start(emu->device(), stack))
            return false;
        // The terminal is only set up here, not opened, so a test can still change its link
        // settings first.
        terminal = makeTerminal(QStringLiteral("%1://127.0.0.1:%2").arg(scheme(kind, tls)).arg(server->port()));
        return true;
    }

    // A closed terminal whose port 5 stands for the given address, which is why the expected
    // errors begin with "COM5 (address)". The caller owns it.
    std::unique_ptr<TTerminal> makeTerminal(const QString &address) const
    {
        auto t = std::make_unique<TTerminal>();
        TLinkSettings link = TLinkSettings::ForPort(5, {{5, address}});
        if (ca)
            link.Options.TlsCaFile = ca->caFile();
        t->SetLinkSettings(link);
        return t;
    }

    // Opens and lets the emulator's greeting pass where it comes: ser2net's
    // RFC 2217 side drops what the line held before the client set the port
    // up, the greeting with it.
    void openTerminal()
    {
        // The handler holds a reference to this local, so it must be taken off again before the
        // function returns; otherwise later data would write to a dead variable.
        int received = 0;
        terminal->OnReceive = [&received](TTerminal *, const QByteArray &data) { received += int(data.size()); };
        terminal->Open();
        // Waits at most a second and ignores the outcome: the greeting is only let through here,
        // not tested.
        if (m_kind == TLinkKind::Tcp)
            (void)QTest::qWaitFor([&received] { return received > 0; }, 1000);
        terminal->OnReceive = nullptr;
    }

    // The four rows shared by the tests that run over every pairing of link kind and TLS. It is
    // static and outside the slots, so QTest doesn't run it as a test.
    static void kinds()
    {
        QTest::addColumn<TLinkKind>("kind");
        QTest::addColumn<bool>("tls");
        QTest::newRow("tcp") << TLinkKind::Tcp << false;
        QTest::newRow("rfc2217") << TLinkKind::Rfc2217 << false;
        QTest::newRow("tcp+tls") << TLinkKind::Tcp << true;
        QTest::newRow("rfc2217+tls") << TLinkKind::Rfc2217 << true;
    }

private slots:
    // QTest calls this after each row, also a failed one. The terminal goes before the server and
    // the server before the emulator, so each end closes ahead of what it talks to. Dropping ca
    // matters too: one left over would give the next row's terminals a CA file.
    void cleanup()
    {
        terminal.reset();
        server.reset();
        emu.reset();
        ca.reset();
    }

    // An empty kindTitle marks a row that must be refused, and "parsed" then holds the expected
    // error text instead of an address.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // ToString of the result, or the error's end
        QTest::addColumn<QString>("kindTitle");
        QTest::newRow("device") << "/dev/ttyUSB0" << "/dev/ttyUSB0" << "последовательный порт";
        QTest::newRow("tcp") << "tcp://10.1.2.3:4001" << "tcp://10.1.2.3:4001" << "TCP";
        QTest::newRow("rfc2217") << "rfc2217://station-7.example:2217" << "rfc2217://station-7.example:2217"
                                 << "RFC 2217";
        QTest::newRow("tcp+tls") << "tcp+tls://10.1.2.3:4001" << "tcp+tls://10.1.2.3:4001" << "TCP + TLS";
        // The scheme is taken in any case and a lone trailing slash is dropped; ToString gives the
        // plain lower-case form.
        QTest::newRow("rfc2217+tls upper case") << "RFC2217+TLS://10.1.2.3:4001/" << "rfc2217+tls://10.1.2.3:4001"
                                                << "RFC 2217 + TLS";
        QTest::newRow("ipv6") << "tcp://[::1]:4001" << "tcp://[::1]:4001" << "TCP";
        QTest::newRow("unknown scheme") << "ssh://10.1.2.3:22" << "вид связи «ssh» неизвестен" << "";
        QTest::newRow("no port") << "tcp://10.1.2.3" << "не указан TCP-порт" << "";
        // Port 0 gets the message about the range, while 70000 in the next row gets the one about
        // the expected form.
        QTest::newRow("port 0") << "tcp://10.1.2.3:0" << "номер TCP-порта должен быть от 1 до 65535" << "";
        QTest::newRow("port too big") << "tcp://10.1.2.3:70000" << "ожидается tcp://сервер:порт" << "";
        QTest::newRow("path") << "tcp://10.1.2.3:4001/x" << "после сервера и порта ничего не должно быть" << "";
        QTest::newRow("user") << "tcp://me@10.1.2.3:4001" << "после сервера и порта ничего не должно быть" << "";
        QTest::newRow("bad host") << "tcp://a_b:4001" << "неверное имя или IP-адрес сервера" << "";
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QFETCH(QString, kindTitle);
        if (kindTitle.isEmpty()) {
            try {
                (void)ParseLinkAddress(text);
                QFAIL("a malformed address was taken");
            } catch (const TError &e) {
                // The reason must end the message or be followed by a space or a closing bracket,
                // so a longer word that merely begins the same way doesn't pass.
                QVERIFY2(e.Message().endsWith(parsed) || e.Message().contains(parsed + QLatin1Char(' '))
                             || e.Message().contains(parsed + QLatin1Char(')')),
                         qPrintable(e.Message()));
                QVERIFY2(e.Message().startsWith(QStringLiteral("Адрес «%1»").arg(text)), qPrintable(e.Message()));
                QCOMPARE(e.Kind(), TErrorKind::Input);
            }
            // The row is finished: the parse below would throw again, this time outside a try.
            return;
        }
        const TLinkAddress a = ParseLinkAddress(text);
        QCOMPARE(a.ToString(), parsed);
        QCOMPARE(a.KindTitle(), kindTitle);
        // The quick look at the text and the full parse must agree on what is a network address,
        // for the device path as for the URLs.
        QCOMPARE(LooksLikeNetworkAddress(text), a.IsNetwork());
    }

    // Only a 255 inside the value is doubled; those of the frame stay single. The four value bytes
    // 0, 255, 0x25, 0x80 go out as five.
    void subnegotiationDoublesFF()
    {
        QCOMPARE(TRfc2217Stream::Subnegotiation(1, bytes({0, 255, 0x25, 0x80})),
                 bytes({255, 250, 44, 1, 0, 255, 255, 0x25, 0x80, 255, 240}));
    }

    void rfc2217Bytes()
    {
        ScriptedServer script;
        // The unwanted offers come in the same write as the agreement, so the link has to refuse
        // two options while its own negotiation goes on.
        script.OnHello = Agree + Offers;
        script.OnSettings = acks();
        QVERIFY(script.listen());
        terminal = makeTerminal(QStringLiteral("rfc2217://127.0.0.1:%1").arg(script.port()));
        QByteArray received;
        terminal->OnReceive = [&received](TTerminal *, const QByteArray &data) { received += data; };
        terminal->Open();
        QVERIFY(terminal->IsOpen());
        // Compared whole, so the order counts as well: opening requests, then the five settings,
        // then the refusals, and nothing else before Open() returns.
        QCOMPARE(script.Received, Hello + Settings + Refusals);

        // 0xFF both ways: doubled on the line, single in the data.
        terminal->Send(bytes({'a', 255, 'b', '\r'}));
        // 11 is the 6 bytes of Refusals plus the 5 that "a", 255, "b" and the carriage return
        // become once 255 is doubled.
        QVERIFY(QTest::qWaitFor([&] { return script.Received.size() >= Hello.size() + Settings.size() + 11; }));
        QCOMPARE(script.Received.mid(Hello.size() + Settings.size() + Refusals.size()), bytes({'a', 255, 255, 'b', '\r'}));
        // Data mixed with Telnet commands: the doubled 255 must arrive as one, while 255 241 (NOP)
        // and the whole subnegotiation 107 must vanish. The closing '>' tells the wait below that
        // everything before it has been handled.
        script.Peer->write(bytes({'x', 255, 255, 'y', 255, 241, 'z', 255, 250, 44, 107, 0x30, 255, 240, '>'}));
        QVERIFY(QTest::qWaitFor([&] { return received.endsWith('>'); }));
        QCOMPARE(received, bytes({'x', 255, 'y', 'z', '>'}));

        // The server going away is the port closing.
        QString error;
        terminal->OnError = [&error](TTerminal *, const QString &text) { error = text; };
        script.Peer->close();
        // The link learns of the close only through events, so the state is polled rather than
        // read at once.
        QVERIFY(QTest::qWaitFor([&] { return !terminal->IsOpen(); }));
        QCOMPARE(error, QStringLiteral("COM5 (rfc2217://127.0.0.1:%1): сервер закрыл соединение").arg(script.port()));
    }

    void rfc2217Refusals_data()
    {
        QTest::addColumn<QByteArray>("onHello");
        QTest::addColumn<QByteArray>("onSettings");
        QTest::addColumn<QString>("error");
        // The server agrees to binary both ways and then answers option 44 with DONT (254), so the
        // failure is about the COM port option alone.
        QTest::newRow("COM port option refused")
            << bytes({255, 253, 0, 255, 251, 0, 255, 254, 44}) << QByteArray()
            << "сервер не управляет портом по RFC 2217 (COM-PORT-OPTION отклонён); для простого TCP-сервера "
               "укажите адрес tcp://";
        // WONT (252) for option 0 is enough to fail; the script never gets as far as the settings.
        QTest::newRow("binary refused") << bytes({255, 252, 0}) << QByteArray()
                                        << "сервер отказал в двоичном режиме Telnet (BINARY)";
        // 0x0001C200 is 115200, confirmed in place of the 9600 asked for; the other four settings
        // are confirmed as sent.
        QTest::newRow("other baud") << Agree << acks(bytes({0, 1, 0xC2, 0}))
                                    << "сервер не установил настройку порта «скорость 9600» (ответил значением 115200)";
        // With nothing to send, the script leaves the link to run into the 500 ms set in the test,
        // which the message words as "0,5 с".
        QTest::newRow("silent") << QByteArray() << QByteArray()
                                << "сервер не ответил на согласование RFC 2217 за 0,5 с (если это простой TCP-сервер, "
                                   "укажите адрес tcp://)";
    }

    void rfc2217Refusals()
    {
        QFETCH(QByteArray, onHello);
        QFETCH(QByteArray, onSettings);
        QFETCH(QString, error);
        ScriptedServer script;
        script.OnHello = onHello;
        script.OnSettings = onSettings;
        QVERIFY(script.listen());
        terminal = makeTerminal(QStringLiteral("rfc2217://127.0.0.1:%1").arg(script.port()));
        // The settings are copied, changed and set again before Open(), so the short time-out
        // holds for this attempt and the address stays as it was.
        TLinkSettings link = terminal->LinkSettings();
        link.Options.ConnectTimeout = std::chrono::milliseconds(500);
        terminal->SetLinkSettings(link);
        try {
            terminal->Open();
            QFAIL("the link opened");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("COM5 (rfc2217://127.0.0.1:%1): %2").arg(script.port()).arg(error));
            QCOMPARE(e.Kind(), TErrorKind::PortFailed);
        }
        QVERIFY(!terminal->IsOpen());
    }

    // A server that takes the connection and says nothing: TLS never begins,
    // and the link gives up at its connect time-out (here a short one).
    void connectGivesUpAtItsTimeout()
    {
        // The listening socket is enough for the TCP connection to succeed, and no one ever writes
        // to it. The wait that ends is therefore the one for TLS, not the one for the connection.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        terminal = makeTerminal(QStringLiteral("tcp+tls://127.0.0.1:%1").arg(silent.serverPort()));
        TLinkSettings link = terminal->LinkSettings();
        link.Options.ConnectTimeout = std::chrono::milliseconds(300);
        terminal->SetLinkSettings(link);
        try {
            terminal->Open();
            QFAIL("the link opened");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("COM5 (tcp+tls://127.0.0.1:%1): соединение TLS не установлено (сервер "
                                                 "не говорит по TLS?): сервер не ответил на согласование TLS за 0,3 с")
                                      .arg(silent.serverPort()));
        }
    }

    // A TLS address to a device server without TLS: a raw port passes the
    // TLS greeting on to the controller and stays silent (the emulator's own
    // greeting taken first, as a controller that greets no one), a Telnet port
    // answers with its negotiation; either way the link says the server does
    // not speak TLS.
    void tlsToAServerWithoutTls_data()
    {
        QTest::addColumn<TLinkKind>("kind");
        QTest::newRow("tcp+tls to a raw port") << TLinkKind::Tcp;
        QTest::newRow("rfc2217+tls to a Telnet port") << TLinkKind::Rfc2217;
    }
    void tlsToAServerWithoutTls()
    {
        QFETCH(TLinkKind, kind);
        // The bridge runs without TLS, so no CA is made and the terminal below has no CA file set.
        QVERIFY(startBridge(kind, false));
        openTerminal(); // the greeting
        // ser2net serves one session on the port, so the first must be closed before the TLS
        // attempt or that would meet a busy port.
        terminal->Close();
        terminal = makeTerminal(QStringLiteral("%1://127.0.0.1:%2").arg(scheme(kind, true)).arg(server->port()));
        TLinkSettings link = terminal->LinkSettings();
        link.Options.ConnectTimeout = std::chrono::seconds(1);
        terminal->SetLinkSettings(link);
        try {
            terminal->Open();
            QFAIL("the link opened");
        } catch (const TError &e) {
            // Only the start is compared, since what follows depends on whether the server stayed
            // silent or answered with Telnet bytes.
            const QString start = QStringLiteral("COM5 (%1://127.0.0.1:%2): соединение TLS не установлено (сервер не "
                                                 "говорит по TLS?)")
                                      .arg(scheme(kind, true))
                                      .arg(server->port());
            QVERIFY2(e.Message().startsWith(start), qPrintable(e.Message()));
            QCOMPARE(e.Kind(), TErrorKind::PortFailed);
        }
        QVERIFY(!terminal->IsOpen());
    }

    // Without a setting a network link waits 5 s for its server, said so in
    // words as "нет соединения (5 с)".
    void defaultConnectTimeoutIsFiveSeconds()
    {
        // The same default is checked in the options, in a new terminal that was given no
        // settings, and in its wording, where whole seconds carry no decimals.
        QCOMPARE(TLinkOptions().ConnectTimeout, std::chrono::milliseconds(5000));
        QCOMPARE(TTerminal().LinkSettings().Options.ConnectTimeout, std::chrono::milliseconds(5000));
        QCOMPARE(SecondsText(TLinkOptions().ConnectTimeout), QStringLiteral("5"));
    }

    void nothingListening()
    {
        // A loopback port found free beforehand, so the connection is refused rather than left to
        // time out.
        terminal = makeTerminal(QStringLiteral("tcp://127.0.0.1:%1").arg(FreeLoopbackPort()));
        // The first attempt checks the type of the exception, the second its text; a failed Open()
        // may thus be followed by another.
        QVERIFY_THROWS_EXCEPTION(TError, terminal->Open());
        try {
            terminal->Open();
        } catch (const TError &e) {
            QVERIFY2(e.Message().endsWith(
                         QStringLiteral("сервер отказал в соединении (на этом TCP-порту ничего не слушает)")),
                     qPrintable(e.Message()));
        }
    }

    void throughSer2net_data() { kinds(); }

    // A read, a safe write of one field with its read-back, a table, console lines.
    void throughSer2net()
    {
        QFETCH(TLinkKind, kind);
        QFETCH(bool, tls);
        QVERIFY(startBridge(kind, tls));
        openTerminal();

        TControllerState state;
        TTerminalConfig config;
        // 898 bytes is the whole of "config".
        QCOMPARE(ReadConfig(*terminal, config, state), 898);
        QCOMPARE(state.Image, emu->file(QStringLiteral("config")));

        // Counted after the read, so that only the commands of the write are looked at below.
        const qsizetype before = emu->commands().size();
        // Switches to whichever of two speeds is not set, so exactly one field differs from what
        // was read, whatever the emulator's file holds.
        config.printer.baudrate = config.printer.baudrate == 9600 ? 19200 : 9600;
        TSafeWriteOptions options;
        QTemporaryDir backups;
        options.BackupFolder = backups.path();
        TTankTables tables;
        ResetTankTables(tables);
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        // One changed field must give one piece to write, not the whole image.
        QCOMPARE(plan.ConfigChunks.size(), 1);
        const TWriteResult result = ExecuteWrite(*terminal, plan, tables, state, options);
        QCOMPARE(result.Message, QStringLiteral("Конфигурация записана и проверена"));
        const QList<QByteArray> sent = emu->commands().mid(before);
        // The full course of a write: the one piece, the reload, then "config" read back in full
        // for the comparison.
        QCOMPARE(sent.size(), 3);
        QVERIFY(sent[0].startsWith("wrfile config "));
        QCOMPARE(sent.mid(1), (QList<QByteArray>{"reload", "rdfile config 0 0"}));
        QCOMPARE(emu->file(QStringLiteral("config")), ConfigToImage(config));

        QVERIFY(ReadTankTable(*terminal, tables, 2, state));
        // Tables lie one after another, 1600 bytes each, so number 2 begins at byte 3200 of
        // "tanks.tbl".
        QCOMPARE(state.Tables[2], emu->file(QStringLiteral("tanks.tbl")).mid(2 * 1600, 1600));

        TTerminalCommand console(terminal.get());
        console.Run(QStringLiteral("rdfile config 0 4"));
        // The four bytes asked for come as one line of upper-case hexadecimal pairs with spaces
        // between.
        QCOMPARE(console.Lines(), QList<QByteArray>{emu->file(QStringLiteral("config")).left(4).toHex(' ').toUpper()});
        console.Run(QStringLiteral("no-such-command"));
        // One line again: the answer to the earlier command is no longer among them.
        QCOMPARE(console.Lines().size(), 1);
        QVERIFY(!console.Lines()[0].isEmpty());
    }

    void serverKilledMidWrite_data() { kinds(); }

    void serverKilledMidWrite()
    {
        QFETCH(TLinkKind, kind);
        QFETCH(bool, tls);
        // The second piece of "config" is held on the line (its answer kept back)
        // while the server is killed; the first has been answered.
        QVERIFY(startBridge(kind, tls,
                            {QStringLiteral("--gate"), QStringLiteral("wrfile config "), QStringLiteral("--gate-count"),
                             QStringLiteral("2")}));
        openTerminal();
        TControllerState state;
        TTerminalConfig config;
        (void)ReadConfig(*terminal, config, state);
        // Every tank's Hmax: pieces all over the image.
        for (auto &tank : config.tanks)
            tank.hmax += 7;
        TSafeWriteOptions options;
        QTemporaryDir backups;
        options.BackupFolder = backups.path();
        TTankTables tables;
        ResetTankTables(tables);
        const TWritePlan plan = PlanWrite(*terminal, state, config, tables, options);
        // With more than two pieces, at least one is still unsent when the second is held, so the
        // write is cut in its middle.
        QVERIFY(plan.ConfigChunks.size() > 2);
        QString closed;
        terminal->OnError = [&closed](TTerminal *, const QString &text) { closed = text; };
        // Set before the write starts, as ExecuteWrite returns only when it is over; the kill has
        // to happen while it waits for the held answer.
        emu->whenGateHolds([this](const QByteArray &) { server->kill(); });
        try {
            (void)ExecuteWrite(*terminal, plan, tables, state, options);
            QFAIL("the write went through a killed server");
        } catch (const TError &e) {
            // The loss may surface as a closed port or as a port failure, so both kinds are
            // accepted; the exact reason and system message are checked only for the latter.
            QVERIFY2(e.Kind() == TErrorKind::PortClosed || e.Kind() == TErrorKind::PortFailed,
                     qPrintable(e.FullText()));
            QCOMPARE(e.Message(), QStringLiteral("Не удалось записать конфигурацию в контроллер"));
            const QString address = terminal->LinkSettings().Device;
            // The first piece has been written and the rest has not, so the error must end by
            // telling the user that the file is partly written and the write must be repeated.
            const QString holds = QStringLiteral("\nКонтроллер содержит частично записанный файл \"config\": "
                                                 "повторите запись.");
            QVERIFY2(e.Reason().contains(QStringLiteral("COM5 (%1)").arg(address)) && e.Reason().endsWith(holds),
                     qPrintable(e.Reason()));
            // The command on the line and the link's own text, under the details.
            QVERIFY2(e.Details().startsWith(QStringLiteral("Команда: wrfile config ")), qPrintable(e.Details()));
            if (e.Kind() == TErrorKind::PortFailed) {
                QCOMPARE(e.Reason(), QStringLiteral("Ошибка порта COM5 (%1)").arg(address) + holds);
                QVERIFY2(e.Details().endsWith(QStringLiteral("\nСообщение системы: COM5 (%1): сервер закрыл "
                                                             "соединение").arg(address)),
                         qPrintable(e.Details()));
            }
        }
        QVERIFY(!terminal->IsOpen());
        QVERIFY2(closed.contains(QStringLiteral("сервер закрыл соединение")), qPrintable(closed));
        QVERIFY(!state.ImageKnown); // read again before the next write
    }

    void certificateOfAnotherCaRefused_data()
    {
        QTest::addColumn<bool>("systemStore");
        QTest::newRow("[tls] ca= another CA") << false;
        QTest::newRow("the system's store") << true;
    }

    // The server's certificate comes from the CA that startBridge made. The terminal is then
    // pointed at a different CA, or at none by an empty file name, and both must fail with the
    // same message.
    void certificateOfAnotherCaRefused()
    {
        QFETCH(bool, systemStore);
        QVERIFY(startBridge(TLinkKind::Tcp, true));
        TestCa other;
        QVERIFY(other.make(QStringLiteral("another CA")));
        TLinkSettings link = terminal->LinkSettings();
        link.Options.TlsCaFile = systemStore ? QString() : other.caFile();
        terminal->SetLinkSettings(link);
        try {
            terminal->Open();
            QFAIL("a certificate of another CA was taken");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("COM5 (tcp+tls://127.0.0.1:%1): сертификат сервера не прошёл "
                                                 "проверку, соединение не установлено: сертификат выдан не "
                                                 "доверенным центром сертификации")
                                      .arg(server->port()));
        }
        QVERIFY(!terminal->IsOpen());
        // The refusal comes before any data: the emulator has seen no command at all.
        QCOMPARE(emu->commands(), QList<QByteArray>{});
    }

    void busyServer()
    {
        QVERIFY(startBridge(TLinkKind::Rfc2217, false));
        openTerminal();
        // The same address as the open session, so both terminals compete for one ser2net port.
        auto second = makeTerminal(terminal->LinkSettings().Device);
        try {
            second->Open();
            QFAIL("a second session was let in");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("COM5 (%1): порт сервера занят другим подключением")
                                      .arg(terminal->LinkSettings().Device));
            // A kind of its own, so that callers can tell a port in use from one that failed.
            QCOMPARE(e.Kind(), TErrorKind::PortBusy);
        }
        TTerminalConfig config;
        QCOMPARE(ReadConfig(*terminal, config), 898); // the first session goes on
    }
};

// Runs the slots under a QCoreApplication, which gives the sockets an event loop without needing a
// display. The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstNetLink)
#include "tst_netlink.moc"
