// A link's settings as one value: built from the INI or from the command
// line's arguments by the same rules, named as the messages name the port.
#include "config/Error.h"
#include "terminal/LinkAddress.h"
#include "terminal/LinkSettings.h"
#include "terminal/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class TstLinkSettings : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    QString iniPath() const { return tmp.filePath(QStringLiteral("tarn-conf.ini")); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("conn/port"), 2);
        ini.setValue(QStringLiteral("conn/timeout"), 2500);
        ini.setValue(QStringLiteral("ports/2"), QStringLiteral("/dev/ttyACM0"));
        ini.setValue(QStringLiteral("ports/5"), QStringLiteral("tcp://10.1.2.3:4001"));
        ini.setValue(QStringLiteral("tls/ca"), QStringLiteral("certs/ca.pem"));
        ini.sync();
        QVERIFY(QFile(tmp.filePath(QStringLiteral("tty-here"))).open(QIODevice::WriteOnly));
    }

    // The arguments decide what they give; the INI the rest. "%D" stands for
    // the test's folder, the current one while the settings are built.
    void fromArguments_data()
    {
        QTest::addColumn<int>("port");       // --port; 0: not given
        QTest::addColumn<QString>("device"); // --device; empty: not given
        QTest::addColumn<int>("timeout");    // --timeout; 0: not given
        QTest::addColumn<int>("portNo");
        QTest::addColumn<QString>("opens");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("commandTimeout");
        QTest::newRow("the window's port") << 0 << "" << 0 << 2 << "/dev/ttyACM0" << "COM2 (/dev/ttyACM0)" << "COM2"
                                           << 2500;
        QTest::newRow("a port mapped to an address")
            << 5 << "" << 0 << 5 << "tcp://10.1.2.3:4001" << "COM5 (tcp://10.1.2.3:4001)" << "COM5" << 2500;
        QTest::newRow("an unmapped port") << 7 << "" << 0 << 7 << "/dev/ttyS6" << "COM7 (/dev/ttyS6)" << "COM7"
                                          << 2500;
        QTest::newRow("the time-out given wins") << 0 << "" << 400 << 2 << "/dev/ttyACM0" << "COM2 (/dev/ttyACM0)"
                                                 << "COM2" << 400;
        QTest::newRow("a device path made absolute")
            << 0 << "tty-here" << 0 << 1 << "%D/tty-here" << "tty-here" << "tty-here" << 2500;
        QTest::newRow("a bare name the port looks up")
            << 0 << "ttyUSB0" << 0 << 1 << "ttyUSB0" << "ttyUSB0" << "ttyUSB0" << 2500;
        QTest::newRow("an address kept") << 0 << "rfc2217+tls://gw.example:4001" << 900 << 1
                                         << "rfc2217+tls://gw.example:4001" << "rfc2217+tls://gw.example:4001"
                                         << "rfc2217+tls://gw.example:4001" << 900;
    }
    void fromArguments()
    {
        QFETCH(int, port);
        QFETCH(QString, device);
        QFETCH(int, timeout);
        QFETCH(int, portNo);
        QFETCH(QString, opens);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(int, commandTimeout);
        Settings::TLinkArguments given;
        if (port > 0)
            given.PortNo = port;
        given.Device = device;
        if (timeout > 0)
            given.CommandTimeout = std::chrono::milliseconds(timeout);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path()));
        const TLinkSettings s = Settings::LinkSettingsFromArguments(iniPath(), given);
        QVERIFY(QDir::setCurrent(before));

        QCOMPARE(s.PortNo, portNo);
        QCOMPARE(s.Device, QString(opens).replace(QStringLiteral("%D"), tmp.path()));
        QCOMPARE(s.Title(), title);
        QCOMPARE(s.Name(), name);
        QCOMPARE(int(s.CommandTimeout.count()), commandTimeout);
        QCOMPARE(s.Options.TlsCaFile, tmp.filePath(QStringLiteral("certs/ca.pem")));
        // The window's settings of the same port are the same value, label aside.
        if (device.isEmpty()) {
            const TLinkSettings window = Settings::LoadLinkSettings(iniPath(), portNo);
            QCOMPARE(window.Device, s.Device);
            QCOMPARE(window.Title(), s.Title());
            QCOMPARE(window.Options.TlsCaFile, s.Options.TlsCaFile);
        }
    }

    // Without --port and --device the window's port counts, refused as the
    // window refuses it.
    void windowPortBelowOneIsRefused()
    {
        const QString ini = tmp.filePath(QStringLiteral("zero.ini"));
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("conn/port"), 0);
        try {
            (void)Settings::LinkSettingsFromArguments(ini, {});
            QFAIL("port 0 accepted");
        } catch (const TError &e) {
            QCOMPARE(e.Kind(), TErrorKind::Input);
            QVERIFY2(e.Message().contains(QStringLiteral("[conn] port=0")), qPrintable(e.Message()));
        }
    }

    // [conn] timeout= in milliseconds; what is not a whole number above zero
    // means 10 s. Saving keeps the other keys.
    void commandTimeoutFromSettings_data()
    {
        QTest::addColumn<QString>("value"); // "-": no such key
        QTest::addColumn<int>("timeout");
        QTest::newRow("set") << "2500" << 2500;
        QTest::newRow("blanks around") << " 700 " << 700;
        QTest::newRow("missing") << "-" << 10000;
        QTest::newRow("empty") << "" << 10000;
        QTest::newRow("not a number") << "10s" << 10000;
        QTest::newRow("zero") << "0" << 10000;
        QTest::newRow("negative") << "-5" << 10000;
    }
    void commandTimeoutFromSettings()
    {
        QFETCH(QString, value);
        QFETCH(int, timeout);
        const QString ini = tmp.filePath(QStringLiteral("timeout.ini"));
        QFile::remove(ini);
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[conn]\nport=3\n");
        if (value != QLatin1String("-"))
            f.write(("timeout=" + value + "\n").toUtf8());
        f.close();
        QCOMPARE(int(Settings::LoadCommandTimeout(ini).count()), timeout);
        QCOMPARE(int(Settings::LoadLinkSettings(ini, 3).CommandTimeout.count()), timeout);

        Settings::SaveCommandTimeout(ini, 1500ms);
        QCOMPARE(int(Settings::LoadCommandTimeout(ini).count()), 1500);
        QCOMPARE(Settings::LoadPortNo(ini), 3);
    }

    // [conn] reconnect= in milliseconds: the window's round of open
    // attempts; what is not a whole number above zero means 5 s. The command
    // time-out beside it stays its own.
    void reconnectIntervalFromSettings_data()
    {
        QTest::addColumn<QString>("value"); // "-": no such key
        QTest::addColumn<int>("interval");
        QTest::newRow("set") << "300" << 300;
        QTest::newRow("blanks around") << " 1200 " << 1200;
        QTest::newRow("missing") << "-" << 5000;
        QTest::newRow("empty") << "" << 5000;
        QTest::newRow("not a number") << "5s" << 5000;
        QTest::newRow("zero") << "0" << 5000;
        QTest::newRow("negative") << "-300" << 5000;
    }
    void reconnectIntervalFromSettings()
    {
        QFETCH(QString, value);
        QFETCH(int, interval);
        const QString ini = tmp.filePath(QStringLiteral("reconnect.ini"));
        QFile::remove(ini);
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[conn]\nport=3\ntimeout=700\n");
        if (value != QLatin1String("-"))
            f.write(("reconnect=" + value + "\n").toUtf8());
        f.close();
        QCOMPARE(int(Settings::LoadReconnectInterval(ini).count()), interval);
        const TLinkSettings link = Settings::LoadLinkSettings(ini, 3);
        QCOMPARE(int(link.ReconnectInterval.count()), interval);
        QCOMPARE(int(link.CommandTimeout.count()), 700);
        QCOMPARE(int(TLinkSettings().ReconnectInterval.count()), 5000);
    }

    // [read] verify= makes every kept read twice, for the window's link and
    // the tool's; --verify turns it on whatever the INI says. Off when missing.
    void verifyReadsFromSettings_data()
    {
        QTest::addColumn<QString>("value"); // "-": no such key
        QTest::addColumn<bool>("verify");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("yes") << " Yes " << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("missing") << "-" << false;
        QTest::newRow("something else") << "twice" << false;
    }
    void verifyReadsFromSettings()
    {
        QFETCH(QString, value);
        QFETCH(bool, verify);
        const QString ini = tmp.filePath(QStringLiteral("verify.ini"));
        QFile::remove(ini);
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[conn]\nport=3\n");
        if (value != QLatin1String("-"))
            f.write(("[read]\nverify=" + value + "\n").toUtf8());
        f.close();
        QCOMPARE(Settings::LoadVerifyReads(ini), verify);
        QCOMPARE(Settings::LoadLinkSettings(ini, 3).VerifyReads, verify);
        Settings::TLinkArguments given;
        given.Device = QStringLiteral("tcp://10.1.2.3:4001");
        QCOMPARE(Settings::LinkSettingsFromArguments(ini, given).VerifyReads, verify);
        given.VerifyReads = true;
        QVERIFY(Settings::LinkSettingsFromArguments(ini, given).VerifyReads);
    }

    // A password written into an address is never shown where the port is named.
    void passwordsAreMaskedInTitles()
    {
        QCOMPARE(MaskedAddress(QStringLiteral("tcp://user:secret@10.1.2.3:4001")),
                 QStringLiteral("tcp://user:***@10.1.2.3:4001"));
        QCOMPARE(MaskedAddress(QStringLiteral("rfc2217+tls://a:b:c@h:1/")), QStringLiteral("rfc2217+tls://a:***@h:1/"));
        QCOMPARE(MaskedAddress(QStringLiteral("tcp://user@10.1.2.3:4001")), QStringLiteral("tcp://user@10.1.2.3:4001"));
        QCOMPARE(MaskedAddress(QStringLiteral("/dev/tty:x@y")), QStringLiteral("/dev/tty:x@y"));
        const TLinkSettings byPort = TLinkSettings::ForPort(4, {{4, QStringLiteral("tcp://u:pw@10.1.2.3:4001")}});
        QCOMPARE(byPort.Title(), QStringLiteral("COM4 (tcp://u:***@10.1.2.3:4001)"));
        QCOMPARE(LinkSettingsForDevice(QStringLiteral("tcp://u:pw@10.1.2.3:4001")).Title(),
                 QStringLiteral("tcp://u:***@10.1.2.3:4001"));
    }
};

QTEST_GUILESS_MAIN(TstLinkSettings)
#include "tst_linksettings.moc"
