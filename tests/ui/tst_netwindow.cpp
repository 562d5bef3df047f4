// The window on a serial device server: ser2net, started by the test on the
// loopback, bridges tarn-emu's line, and the window's port is its address
// (raw TCP or RFC 2217). A user reads and writes a station through it; the
// server goes away and comes back, and the window finds it again by itself.
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "ConfigPages.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
#include "common/Ser2net.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class TstNetWindow : public QObject, public TWindowOnEmulator {
    Q_OBJECT
    Ser2net server;

    QString address() const
    {
        QFETCH(QString, scheme);
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port());
    }

    // The emulator, ser2net bridging it with the row's accepter, and the
    // window whose port 1 is the server's address.
    [[nodiscard]] bool startOnServer()
    {
        QFETCH(QString, stack);
        emu = std::make_unique<EmuProcess>();
        if (!emu->start() || !server.start(emu->device(), stack) || !openWindow(address()))
            return false;
        (void)QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000); // the greeting
        return true;
    }


public:
    TstNetWindow() { commandTimeout = 5000ms; }

private slots:
    void cleanup()
    {
        w.reset();
        server.stop();
        emu.reset();
        reconnectInterval.reset();
    }

    void readAndWriteThroughTheServer_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("stack");
        QTest::newRow("tcp") << QStringLiteral("tcp") << QString();
        QTest::newRow("rfc2217") << QStringLiteral("rfc2217") << QStringLiteral("telnet(rfc2217)");
    }

    // A read, one field changed on its page, the verified write: the
    // controller holds the new name, the window says the write was checked.
    void readAndWriteThroughTheServer()
    {
        QVERIFY(startOnServer());
        // The link named by its address, not as a COM port.
        QCOMPARE(w->Status->PortText(), QStringLiteral("%1 открыт").arg(address()));
        // Nothing set, a network port is tried again every 5 s as a serial one is.
        QCOMPARE(w->Link->ReconnectTimer->interval(), 5000);
        readFromController();
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        QTRY_VERIFY(User::focus() == w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("АЗС 8"));
        writeThroughPreview();
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        QVERIFY(!w->tsConfig->HasUnsavedEdits());
        // The station name lies in bytes 40 to 59, in CP1251 after its length.
        QCOMPARE(emu->file(QStringLiteral("config")).mid(40, 6), QByteArray("\x05\xC0\xC7\xD1 8", 6));
        const QList<QByteArray> sent = emu->commands();
        QCOMPARE(sent.size(), 4);
        QVERIFY2(sent[1].startsWith("wrfile config 32 "), sent[1].constData());
        QCOMPARE(sent.mid(2), (QList<QByteArray>{"reload", "rdfile config 0 0"}));
    }

    void reconnectsWhenTheServerComesBack_data() { readAndWriteThroughTheServer_data(); }

    // The server stops: the status says the connection is refused. It starts
    // again on the same TCP port: within the window's round of open attempts
    // (5 s unless [conn] reconnect= says otherwise; 300 ms here) the port is
    // open again, and the next read goes through.
    void reconnectsWhenTheServerComesBack()
    {
        QFETCH(QString, stack);
        reconnectInterval = 300ms;
        QVERIFY(startOnServer());
        const QString title = address();
        QCOMPARE(w->Status->PortText(), title + QStringLiteral(" открыт"));
        QCOMPARE(w->Link->ReconnectTimer->interval(), 300);
        readFromController();

        const quint16 port = server.port();
        server.stop();
        QTRY_VERIFY(!w->Link->Terminal->IsOpen());
        QTRY_COMPARE(w->Status->PortText(),
                     title + QStringLiteral(": сервер отказал в соединении (на этом TCP-порту ничего не слушает)"));
        // A read while the server is away says so and changes nothing.
        {
            ModalCatcher error;
            clickTool(w->Actions->acIcRead);
            QCOMPARE(error.count, 1);
            QVERIFY2(error.texts.value(0).contains(QStringLiteral("сервер отказал в соединении")),
                     qPrintable(error.texts.value(0)));
        }
        QCOMPARE(emu->commands().size(), 1);

        QVERIFY(server.start(emu->device(), stack, port));
        QCOMPARE(server.port(), port);
        QTRY_VERIFY_WITH_TIMEOUT(w->Link->Terminal->IsOpen(), 7000);
        QCOMPARE(w->Status->PortText(), title + QStringLiteral(" открыт"));
        readFromController();
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile config 0 0"}));
    }
};

QTEST_MAIN(TstNetWindow)
#include "tst_netwindow.moc"
