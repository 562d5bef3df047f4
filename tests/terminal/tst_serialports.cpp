// The serial ports the machine has and the numbers that reach them; where the
// settings file lies.
#include "common/ErrorKind.h"
#include "common/PtyPair.h"
#include "config/Error.h"
#include "terminal/SerialPorts.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using PortMap = QMap<int, QString>;
// QTest keeps table cells as QVariant, so the map must be a metatype before addColumn and QFETCH
// can carry it. The alias is needed here because the macro would split QMap<int, QString> at its
// comma.
Q_DECLARE_METATYPE(PortMap)

class TstSerialPorts : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Both names are filled in by initTestCase, and the later slots rely on the file and the link
    // being there.
    QString fileA;   // stands in for a device node
    QString linkA;   // a second name of it (another link, as udev makes)

    // "@" in a table's text stands for the temporary folder.
    QString at(const QString &s) const
    {
        // replace() edits the string in place, so it works on a copy; text without "@", the empty
        // text included, comes back unchanged.
        QString out = s;
        return out.replace(QLatin1Char('@'), tmp.path());
    }

private slots:
    // QtTest runs this before the other slots, and a skip or a failed check here keeps all of them
    // from running.
    void initTestCase()
    {
#ifdef Q_OS_WIN
        QSKIP("numbers map to devices on systems without COM names");
#endif
        QVERIFY(tmp.isValid());
        fileA = tmp.filePath(QStringLiteral("ttyUSB7"));
        QFile f(fileA);
        // Opening for writing is what creates the file; it stays empty, since only its path
        // matters.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        linkA = tmp.filePath(QStringLiteral("serial-a"));
        // The link is the second argument: serial-a leads to ttyUSB7.
        QVERIFY(QFile::link(fileA, linkA));
    }

    void choosePortNumber_data()
    {
        QTest::addColumn<PortMap>("map");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("stable");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("entry"); // the new entry; empty: the number already opens it

        QTest::newRow("the field's number, unmapped")
            << PortMap{} << 3 << "/dev/ttyUSB0" << "" << 3 << "/dev/ttyUSB0";
        // The field's 1 and then 2 are taken, so the search stops at the gap 3, although 4 is
        // taken too.
        QTest::newRow("the field's number names another device: the lowest free")
            << PortMap{{1, "/dev/ttyUSB9"}, {2, "/dev/ttyACM0"}, {4, "/dev/ttyACM1"}} << 1 << "/dev/ttyUSB0" << ""
            << 3 << "/dev/ttyUSB0";
        QTest::newRow("empty field: the lowest free")
            << PortMap{{1, "/dev/ttyUSB9"}} << 0 << "/dev/ttyUSB0" << "" << 2 << "/dev/ttyUSB0";
        QTest::newRow("negative field: the lowest free")
            << PortMap{} << -2 << "/dev/ttyUSB0" << "" << 1 << "/dev/ttyUSB0";
        // Key 1 exists but its device is empty, so 1 is still given out and its entry is
        // overwritten.
        QTest::newRow("an entry with no device is free")
            << PortMap{{1, ""}} << 1 << "/dev/ttyUSB0" << "" << 1 << "/dev/ttyUSB0";
        // A number that already opens the device wins over the field: 4 is chosen although 1 was
        // asked for and 2 is free.
        QTest::newRow("already mapped: its number, no entry")
            << PortMap{{1, "/dev/ttyUSB9"}, {4, "/dev/ttyUSB0"}} << 1 << "/dev/ttyUSB0" << "" << 4 << "";
        // The kernel may number ttyUSB devices differently after a replug, so the entry holds the
        // by-id name; the number still comes from the field.
        QTest::newRow("the stable name is what is kept")
            << PortMap{} << 1 << "/dev/ttyUSB0" << "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0" << 1
            << "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0";
        QTest::newRow("mapped by its stable name")
            << PortMap{{6, "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"}} << 1 << "/dev/ttyUSB0"
            << "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0" << 6 << "";
        // The two texts differ, so entry 5 can match only once the link serial-a is resolved to
        // ttyUSB7.
        QTest::newRow("mapped under another name of the same device")
            << PortMap{{5, "@/serial-a"}} << 1 << "@/ttyUSB7" << "" << 5 << "";
        // A number without an entry n means /dev/ttyS(n-1), so 4 opens ttyS3 as it is and the
        // field's 1 is not used.
        QTest::newRow("an unmapped number's own /dev/ttyS")
            << PortMap{} << 1 << "/dev/ttyS3" << "" << 4 << "";
        // The entry for 4 hides its default ttyS3, so the choice falls back to the field's free 1.
        // That needs an entry, because 1 alone would mean /dev/ttyS0.
        QTest::newRow("/dev/ttyS whose number names another device")
            << PortMap{{4, "/dev/ttyUSB2"}} << 1 << "/dev/ttyS3" << "" << 1 << "/dev/ttyS3";
    }
    void choosePortNumber()
    {
        QFETCH(PortMap, map);
        QFETCH(int, field);
        QFETCH(QString, device);
        QFETCH(QString, stable);
        QFETCH(int, number);
        QFETCH(QString, entry);
        // QFETCH made a local copy, so expanding "@" in place leaves the row's data alone.
        for (QString &value : map)
            value = at(value);
        TSerialPortInfo port;
        port.Device = at(device);
        port.StableName = stable;
        const TPortChoice choice = ChoosePortNumber(map, field, port);
        QCOMPARE(choice.Number, number);
        QCOMPARE(choice.Device, at(entry));

        // The link of that number, with the entry added, opens that port.
        if (!choice.Device.isEmpty())
            map.insert(choice.Number, choice.Device);
        // With no entry added, this relies on what the map held already or on the number's
        // default, as in the row where 4 opens /dev/ttyS3.
        const QString opened = TLinkSettings::ForPort(choice.Number, map).Device;
        // Three matches are accepted because the map may hold the device's path, its stable name
        // or another link to it: "@/serial-a" equals "@/ttyUSB7" only by canonical path.
        QVERIFY2(opened == port.Device || opened == port.StableName
                     || QFileInfo(opened).canonicalFilePath() == QFileInfo(port.Device).canonicalFilePath(),
                 qPrintable(opened));
        // Asked with the updated map, as a freshly chosen number may open the port only through
        // its new entry.
        QVERIFY(PortNumberOpens(map, choice.Number, port));
    }

    void comPortNumber_data()
    {
        // Numbers start at 1, which leaves 0 free to mean that the name is not a COM port.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::newRow("COM1") << "COM1" << 1;
        QTest::newRow("COM12") << "COM12" << 12;
        QTest::newRow("lower case") << "com3" << 3;
        QTest::newRow("COM0") << "COM0" << 0;
        // Refused rather than read as 1, so that one port has one spelling of its number.
        QTest::newRow("leading zero") << "COM01" << 0;
        QTest::newRow("no number") << "COM" << 0;
        QTest::newRow("trailing text") << "COM3x" << 0;
        QTest::newRow("a device path") << "/dev/ttyS0" << 0;
        QTest::newRow("another name") << "CNCA0" << 0;
    }
    void comPortNumber()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QCOMPARE(ComPortNumber(name), number);
    }

    // The link in the by-id folder that leads to the device; a real
    // character device (a pseudo-terminal) and a plain file alike.
    void stableDeviceName()
    {
        // The pseudo-terminal has to stay open until the last lookup, or its device node would
        // vanish from under the link.
        PtyPair pty;
        QVERIFY(pty.ok());
        const QString byId = tmp.filePath(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(byId));
        const QString ptyLink = byId + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        const QString fileLink = byId + QStringLiteral("/usb-Prolific_2303-if00-port0");
        QVERIFY(QFile::link(pty.slave(), ptyLink));
        QVERIFY(QFile::link(fileA, fileLink));
        // "gone" is never created: a dangling link in the folder must not disturb the lookups.
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("gone")), byId + QStringLiteral("/usb-gone")));

        QCOMPARE(StableDeviceName(pty.slave(), byId), ptyLink);
        QCOMPARE(StableDeviceName(fileA, byId), fileLink);
        QCOMPARE(StableDeviceName(linkA, byId), fileLink); // another name of the same device
        // Neither this path nor the target of usb-gone exists, so both have an empty canonical
        // path; two empty paths must not count as the same device.
        QCOMPARE(StableDeviceName(tmp.filePath(QStringLiteral("serial-a")) + QStringLiteral("x"), byId), QString());
        QCOMPARE(StableDeviceName(tmp.filePath(QStringLiteral("by-id")), byId), QString());
        QCOMPARE(StableDeviceName(pty.slave(), tmp.filePath(QStringLiteral("no-such-folder"))), QString());
    }

    // Beside the executable while it runs from a folder of its own; installed
    // (its desktop entry in ../share/applications), the user's configuration
    // folder: the window and the command-line tool then share it.
    void iniPathFor()
    {
        const QString config = tmp.filePath(QStringLiteral("config"));
        // Set before the first lookup, so that the test works in the temporary folder and not in
        // the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString bin = tmp.filePath(QStringLiteral("prefix/bin"));
        QVERIFY(QDir().mkpath(bin));
        // This has to be checked before the desktop entry is made below, which changes the answer
        // for the same folder.
        QCOMPARE(Settings::IniPathFor(bin, QStringLiteral("tarn-conf")), bin + QStringLiteral("/tarn-conf.ini"));

        const QString apps = tmp.filePath(QStringLiteral("prefix/share/applications"));
        QVERIFY(QDir().mkpath(apps));
        QFile entry(apps + QStringLiteral("/tarn-conf.desktop"));
        // An empty file is enough: the entry's presence decides, not its content.
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();
        const QString installed = config + QStringLiteral("/tarn-conf/tarn-conf.ini");
        QCOMPARE(Settings::IniPathFor(bin, QStringLiteral("tarn-conf")), installed);
        // Nothing in this test makes the folder, so it was the lookup that created it.
        QVERIFY(QFileInfo(config + QStringLiteral("/tarn-conf")).isDir());
        // Another program's entry does not make this one installed.
        QCOMPARE(Settings::IniPathFor(bin, QStringLiteral("tarn-other")), bin + QStringLiteral("/tarn-other.ini"));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A port's device is kept beside the other entries and the chosen number.
    void savePortDevice()
    {
        const QString ini = tmp.filePath(QStringLiteral("save.ini"));
        {
            // The inner block ends the object's life, which writes the values to disk before
            // SavePortDevice opens the same file.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("conn/port"), 2);
            s.setValue(QStringLiteral("ports/2"), QStringLiteral("/dev/ttyACM0"));
        }
        Settings::SavePortDevice(ini, 3, QStringLiteral("/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(Settings::LoadPortMap(ini),
                 (PortMap{{2, "/dev/ttyACM0"}, {3, "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"}}));
        // Storing a device for 3 must not select it: the chosen number is still 2.
        QCOMPARE(Settings::LoadPortNo(ini), 2);

        // A folder that cannot exist (a file stands in its way): the error names the file.
        const QString blocked = fileA + QStringLiteral("/tarn-conf.ini");
        try {
            Settings::SavePortDevice(blocked, 1, QStringLiteral("/dev/ttyUSB0"));
            // Reached only when nothing was thrown; without it the slot would pass silently.
            QFAIL("saving under a file succeeded");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Не удалось сохранить настройки в %1").arg(blocked));
            QCOMPARE(e.Kind(), TErrorKind::File);
        }
    }

    // [conn] port= : a number below 1 is refused with the file's name, no
    // device is made of it; what is not a number means port 1.
    void portNumberFromSettings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("port"); // 0: refused
        QTest::newRow("4") << "4" << 4;
        QTest::newRow("blanks around") << " 2 " << 2;
        QTest::newRow("not a number") << "abc" << 1;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-3" << 0;
    }
    void portNumberFromSettings()
    {
        QFETCH(QString, value);
        QFETCH(int, port);
        // A folder for each row gives each its own path, so no settings carry over from the row
        // before.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("tarn-conf.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written as raw text, not through QSettings, so the value stands as a hand-edited file
        // would have it, blanks included.
        f.write(("[conn]\nport=" + value + "\n").toUtf8());
        f.close();
        try {
            QCOMPARE(Settings::LoadPortNo(ini), port);
            // Catches a 0 that is returned instead of refused: in the "zero" row the comparison
            // above would accept it.
            QVERIFY(port > 0);
        } catch (const TError &e) {
            // An error is right only in the rows marked 0; for "abc", which expects 1, a throw
            // fails here.
            QCOMPARE(port, 0);
            QCOMPARE(e.Message(), QStringLiteral("В настройках %1 указан порт [conn] port=%2: номер порта должен быть 1 "
                                                 "или больше (1 — COM1, /dev/ttyS0)").arg(ini, value.trimmed()));
            QCOMPARE(e.Kind(), TErrorKind::Input);
        }
    }
};

// Runs the slots with a QCoreApplication, so no display is needed; the moc include follows because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstSerialPorts)
#include "tst_serialports.moc"
