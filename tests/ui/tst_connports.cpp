// The connection dialog's list of the machine's serial ports, used as a user
// uses it: the list, "Обновить", a click on a port, OK; then the settings file
// and the link. The system's enumeration does not see pseudo-terminals, so the
// window is given a list of its own holding the emulator's.
#include "UfmConn.h"
#include "common/MainWindow.h"
#include "NetAddressDialog.h"
#include "common/Ser2net.h"
#include "common/EmuProcess.h"
#include "common/ModalCatcher.h"
#include "common/UserInput.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using namespace std::chrono_literals;

namespace {

// "n=device" pairs; "emu" stands for the emulator's port.
using Entries = QStringList;

// Finds a row by exact match on its device column. It returns null when the port is not listed, so
// callers check the result before clicking.
QTreeWidgetItem *itemFor(const TfmConn *conn, const QString &device)
{
    for (int row = 0; row < conn->lvPorts->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = conn->lvPorts->topLevelItem(row);
        if (item->text(TfmConn::colDevice) == device)
            return item;
    }
    return nullptr;
}

// visualItemRect() answers in viewport coordinates, so the click must go to the viewport and not
// to the tree widget itself. The row has to be within the visible part of the list, because
// nothing scrolls to it here.
void clickItem(const TfmConn *conn, QTreeWidgetItem *item)
{
    const QRect rect = conn->lvPorts->visualItemRect(item);
    QTest::mouseClick(conn->lvPorts->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

// Each test calls start() for a fresh emulator, settings file and window, then installs a
// ModalCatcher whose handler plays the user inside the dialog. What the dialog showed is copied
// into local variables there and compared after it has closed, together with the settings file,
// the link and the emulator's command log.
class TstConnPorts : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Declared before the window, so that plain member destruction also takes the window down
    // first and the emulator after it.
    std::unique_ptr<EmuProcess> emu;
    std::unique_ptr<TfmMain> w;
    // Read afresh by the enumeration callback at each call. Appending to it is how a test plugs a
    // device in: the next enumeration reports it, while rows already listed stay as they were.
    QList<TSerialPortInfo> present; // what the machine "has"
    // Counts calls of the callback that start() installs, so a test can tell that the list was
    // read again.
    int enumerations = 0;

    // An adapter the machine has besides the emulator's line.
    static TSerialPortInfo usbAdapter()
    {
        // No test opens this port. It gives the list a row besides the emulator's, so a pick has
        // to find the right one.
        TSerialPortInfo port;
        port.Device = QStringLiteral("/dev/ttyUSB9");
        port.Description = QStringLiteral("FT232R USB UART");
        port.Manufacturer = QStringLiteral("FTDI");
        port.SerialNumber = QStringLiteral("A50285BI");
        port.StableName = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        return port;
    }
    // The emulator's pseudo-terminal; its link plays the stable name.
    TSerialPortInfo emuPort() const
    {
        TSerialPortInfo port;
        // The link is resolved to the real device node, which makes Device and StableName differ.
        // A test can then find the row by one and require the settings to hold the other. The
        // emulator must be running, since canonicalFilePath() is empty for a path that does not
        // exist.
        port.Device = QFileInfo(emu->device()).canonicalFilePath();
        port.Description = QStringLiteral("Псевдотерминал теста");
        port.Manufacturer = QStringLiteral("tarn-emu");
        port.SerialNumber = QStringLiteral("EMU-1");
        port.StableName = emu->device();
        return port;
    }
    QString iniPath() const { return tmp.filePath(QStringLiteral("w.ini")); }
    // Reads the "ports" group as number to device. A map compares by content, so the order of the
    // keys in the file does not matter, and a surplus or missing entry makes a comparison with it
    // fail.
    QMap<int, QString> iniPorts() const
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        QMap<int, QString> map;
        ini.beginGroup(QStringLiteral("ports"));
        for (const QString &key : ini.childKeys())
            map.insert(key.toInt(), ini.value(key).toString());
        return map;
    }

    // A window whose settings hold this port number and these entries; the
    // machine has the USB adapter only, until the test plugs the emulator in.
    [[nodiscard]] bool start(int portNo, const Entries &entries)
    {
        // Returns false when the emulator does not start or the window does not become active; the
        // caller has to stop there, as the later steps need both.
        emu = std::make_unique<EmuProcess>();
        if (!emu->start())
            return false;
        // The temporary directory lives as long as the test object, so the file of the previous
        // test or data row is still there and its entries would leak into this one.
        QFile::remove(iniPath());
        {
            // The inner block ends the life of this object before the window is created, so the
            // values are written out by the time the window opens the same file.
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("conn/port"), portNo);
            s.setValue(QStringLiteral("conn/timeout"), 5000);
            for (const QString &entry : entries) {
                // "5=emu" becomes ports/5 with the emulator's link, and "1=gone-a" becomes ports/1
                // with a path in the temporary directory. Nothing here creates that path, so such
                // an entry names a port that cannot be opened.
                const QString device = entry.section(QLatin1Char('='), 1);
                s.setValue(QStringLiteral("ports/") + entry.section(QLatin1Char('='), 0, 0),
                           device == QLatin1String("emu") ? emu->device() : tmp.filePath(device));
            }
        }
        present = {usbAdapter()};
        enumerations = 0;
        w = std::make_unique<TfmMain>(iniPath());
        // Set before the window is shown, so that the dialog opened from it lists the test's ports
        // and not those of the real machine. The lambda refers to this object's members, and
        // cleanup() destroys the window while they still exist.
        w->EnumeratePorts = [this] {
            ++enumerations;
            return present;
        };
        w->show();
        QApplication::setActiveWindow(w.get());
        // Clicks and key presses need an active window to put the focus where a user would have
        // it.
        return QTest::qWaitForWindowActive(w.get());
    }
    // A click on the tool bar's button of an action.
    void clickTool(QAction *action)
    {
        // widgetForAction() gives null for an action that is not on the tool bar, hence the check.
        // A failed QVERIFY leaves this helper but not the test that called it; the tests notice
        // through their own checks afterwards. A ModalCatcher has to exist before the call,
        // because the dialog runs its whole course within the click.
        QWidget *button = w->Actions->ToolBar->widgetForAction(action);
        QVERIFY(button && button->isEnabled());
        User::click(button);
        User::reactivate(w.get());
    }

private slots:
    // QtTest runs this after each test function and each data row, failed ones included. The
    // window goes first because its link may still hold the emulator's port open.
    void cleanup()
    {
        w.reset();
        emu.reset();
    }

    // Each row gives the number in the field, the entries already stored, the number the pick must
    // end with and whether a new entry must appear.
    void pickedPortIsMappedAndOpened_data()
    {
        QTest::addColumn<int>("portNo");
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("newEntry");
        // Number 3 has no entry, so the picked device can take it and the field keeps its value.
        QTest::newRow("the number in the field") << 3 << Entries{} << 3 << true;
        // Number 1 is in the field but belongs to another device, and 2 and 4 are taken as well,
        // so the lowest free number is 3.
        QTest::newRow("the field's number names another device: the lowest free")
            << 1 << Entries{"1=gone-a", "2=gone-b", "4=gone-c"} << 3 << true;
        // Entry 5 already leads to the emulator, so the field moves from 1 to 5 and the stored map
        // must stay as it was.
        QTest::newRow("a number already opens it") << 1 << Entries{"1=gone-a", "5=emu"} << 5 << false;
    }
    void pickedPortIsMappedAndOpened()
    {
        QFETCH(int, portNo);
        QFETCH(Entries, entries);
        QFETCH(int, number);
        QFETCH(bool, newEntry);
        QVERIFY(start(portNo, entries));
        // The link has to be closed at the start, otherwise finding it open at the end would not
        // show that the dialog opened it.
        QVERIFY(!w->Link->Terminal->IsOpen());
        const QMap<int, QString> before = iniPorts();
        const TSerialPortInfo port = emuPort();

        bool acted = false;
        // Stays at -1 if the handler never reaches the list, which keeps that case apart from an
        // empty list.
        int rowsAtOpening = -1;
        QString fieldAfterPick, stableShown, descriptionShown, deviceLabel;
        ModalCatcher user([&](QWidget *dialog) {
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn || acted) {
                dialog->close(); // a step below failed: leave
                return;
            }
            // Set before the steps, so that a further call of the handler closes the dialog and
            // does not repeat them.
            acted = true;
            rowsAtOpening = conn->lvPorts->topLevelItemCount();
            present.append(port); // the adapter is plugged in
            QTest::mouseClick(conn->btnRefresh, Qt::LeftButton);
            // Looked up after the refresh, since the emulator's row does not exist before it.
            QTreeWidgetItem *item = itemFor(conn, port.Device);
            QVERIFY(item);
            stableShown = item->text(TfmConn::colStableName);
            descriptionShown = item->text(TfmConn::colDescription);
            clickItem(conn, item);
            fieldAfterPick = conn->eComPort->text();
            deviceLabel = conn->lblDevice->text();
            QTest::mouseClick(conn->btnOk, Qt::LeftButton);
        });
        clickTool(w->Actions->acConfig);
        QVERIFY(acted);
        QCOMPARE(user.count, 1);
        // The USB adapter alone: the emulator's port was appended after the list had been filled.
        QCOMPARE(rowsAtOpening, 1);
        QCOMPARE(enumerations, 2); // on opening and on "Обновить"
        QCOMPARE(stableShown, emu->device());
        QCOMPARE(descriptionShown, QStringLiteral("Псевдотерминал теста"));
        QCOMPARE(fieldAfterPick, QString::number(number));
        QCOMPARE(deviceLabel, QStringLiteral("→ ") + emu->device());

        // The settings: the number chosen, and the port's stable name under it.
        QMap<int, QString> expected = before;
        // Built from the map before the dialog, so the old entries must survive too. With 1, 2 and
        // 4 stored, the result is those three plus 3.
        if (newEntry)
            expected.insert(number, emu->device());
        QCOMPARE(iniPorts(), expected);
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("conn/port")).toInt(), number);

        // The link runs on the picked port.
        QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, number);
        QVERIFY(w->Link->Terminal->IsOpen());
        QCOMPARE(w->Status->PortText(), QStringLiteral("COM%1 (%2) открыт").arg(number).arg(emu->device()));
        ModalCatcher errors;
        clickTool(w->Actions->acIcRead);
        QCOMPARE(errors.count, 0);
        // The whole log is compared, so a command sent merely by opening the port would fail here
        // as well as a missing read.
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
    }

    // "Сетевой адрес…": a serial device server's address under the field's
    // number, the plain-TCP warning beside it, and the window reads through it.
    void networkAddressPickedMappedAndRead()
    {
        QVERIFY(start(2, {}));
        Ser2net server;
        QVERIFY(server.start(emu->device(), QString()));
        // The port number is asked for after the server has started, and the address built from it
        // is what the label, the settings and the status bar are compared with.
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.port());
        QString deviceLabel, security, warningInDialog;
        int dialogs = 0;
        // One handler serves both dialogs and is entered again while it is still running. The
        // first call gets the connection dialog and clicks the network button; that click opens
        // the address dialog, which the second call fills in and accepts. The first call then goes
        // on with the label and OK, so the count ends at 2.
        ModalCatcher user([&](QWidget *dialog) {
            ++dialogs;
            if (auto *net = qobject_cast<TfmNetAddress *>(dialog)) {
                warningInDialog = net->lblWarning->text();
                User::click(net->eHost);
                User::type(QStringLiteral("127.0.0.1"));
                User::click(net->ePort);
                User::type(QString::number(server.port()));
                User::click(net->btnOk);
                return;
            }
            auto *conn = qobject_cast<TfmConn *>(dialog);
            // A third dialog would be unexpected, and closing it keeps the test from waiting on
            // it.
            if (!conn || dialogs > 2) {
                dialog->close();
                return;
            }
            User::click(conn->btnNetwork);
            deviceLabel = conn->lblDevice->text();
            security = conn->lblSecurity->text();
            User::click(conn->btnOk);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(dialogs, 2);
        QCOMPARE(warningInDialog, PlainNetworkWarning());
        QCOMPARE(deviceLabel, QStringLiteral("→ %1 (TCP)").arg(address));
        QCOMPARE(security, PlainNetworkWarning());
        QCOMPARE(iniPorts(), (QMap<int, QString>{{2, address}}));
        QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 2);
        QVERIFY(w->Link->Terminal->IsOpen());
        QCOMPARE(w->Status->PortText(), QStringLiteral("%1 открыт").arg(address));
        ModalCatcher errors;
        clickTool(w->Actions->acIcRead);
        QCOMPARE(errors.count, 0);
        // The command reaches the emulator by way of the server, so the log is polled for a while
        // before it is compared.
        QVERIFY(QTest::qWaitFor([&] { return !emu->commands().isEmpty(); }));
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
    }

    // A number typed after a pick keeps its own meaning: no entry is made, and
    // Cancel after a pick changes nothing either.
    void typedNumberOrCancelDropsThePick_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("typed over") << false;
        QTest::newRow("cancelled") << true;
    }
    // The emulator's port is present before the dialog opens, so no refresh is needed. Number 2 is
    // free, so the pick leaves the field at 2, and the empty "ports" group is what shows that the
    // pick was dropped.
    void typedNumberOrCancelDropsThePick()
    {
        QFETCH(bool, cancel);
        QVERIFY(start(2, {}));
        present.append(emuPort());
        bool acted = false;
        QString fieldAfterPick, deviceLabel;
        ModalCatcher user([&](QWidget *dialog) {
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn || acted) {
                dialog->close();
                return;
            }
            acted = true;
            QTreeWidgetItem *item = itemFor(conn, emuPort().Device);
            QVERIFY(item);
            clickItem(conn, item);
            fieldAfterPick = conn->eComPort->text();
            if (cancel) {
                QTest::mouseClick(conn->btnCancel, Qt::LeftButton);
                return;
            }
            QTest::mouseClick(conn->eComPort, Qt::LeftButton);
            // Select all, then type: the 7 replaces the 2 and does not turn it into 27 or 72.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
            deviceLabel = conn->lblDevice->text();
            // The typed number no longer stands for the picked row, so the list must not go on
            // showing it as selected.
            QVERIFY(conn->lvPorts->selectedItems().isEmpty());
            QTest::mouseClick(conn->btnOk, Qt::LeftButton);
        });
        clickTool(w->Actions->acConfig);
        QVERIFY(acted);
        QCOMPARE(fieldAfterPick, QStringLiteral("2"));
        QCOMPARE(iniPorts(), (QMap<int, QString>{}));
        if (cancel) {
            QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 2);
            QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("conn/port")).toInt(), 2);
        } else {
            // With no entry for a number, the device is the system's serial line numbered one
            // lower: 7 gives ttyS6.
            QCOMPARE(deviceLabel, QStringLiteral("→ /dev/ttyS6"));
            QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 7);
            QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("conn/port")).toInt(), 7);
        }
    }

    // A device path typed into the number's field (the emulator's link, which
    // no port list shows) gets a number as a pick does; the next read runs on it.
    void typedDevicePathIsMappedAndUsedByTheNextRead()
    {
        QVERIFY(start(1, {"1=gone-a"}));
        QVERIFY(!w->Link->Terminal->IsOpen());
        bool acted = false;
        QString deviceLabel;
        bool okEnabled = false;
        ModalCatcher user([&](QWidget *dialog) {
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn || acted) {
                dialog->close();
                return;
            }
            acted = true;
            User::click(conn->eComPort);
            User::retype(emu->device());
            deviceLabel = conn->lblDevice->text();
            okEnabled = conn->btnOk->isEnabled();
            // Return is pressed in the field instead of clicking OK, so this also covers accepting
            // the dialog from the keyboard.
            User::key(Qt::Key_Return);
        });
        clickTool(w->Actions->acConfig);
        QVERIFY(acted);
        QCOMPARE(user.count, 1);
        QVERIFY(okEnabled);
        QCOMPARE(deviceLabel, QStringLiteral("→ ") + emu->device());
        // Number 1 names another device: the lowest free number.
        QCOMPARE(iniPorts(), (QMap<int, QString>{{1, tmp.filePath(QStringLiteral("gone-a"))}, {2, emu->device()}}));
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("conn/port")).toInt(), 2);
        QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 2);
        QVERIFY(w->Link->Terminal->IsOpen());
        ModalCatcher errors;
        clickTool(w->Actions->acIcRead);
        QCOMPARE(errors.count, 0);
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
    }

    // What is neither a number nor a device path leaves OK disabled.
    void textThatIsNoPortKeepsOkDisabled_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("number") << "3" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("word") << "ttyUSB0" << false;
        QTest::newRow("path") << "/dev/ttyUSB0" << true;
        QTest::newRow("empty") << "" << false;
    }
    void textThatIsNoPortKeepsOkDisabled()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        TfmConn conn;
        // Set before show(), because the list is filled on opening. The dialog is shown without a
        // modal loop, so the test can type into it directly and needs no catcher.
        conn.EnumeratePorts = [] { return QList<TSerialPortInfo>{}; };
        conn.show();
        QApplication::setActiveWindow(&conn);
        QVERIFY(QTest::qWaitForWindowActive(&conn));
        User::click(conn.eComPort);
        // Clears whatever the field holds at first. In the "empty" row nothing is typed
        // afterwards, so the state of OK comes from the deletion alone.
        User::key(Qt::Key_A, Qt::ControlModifier);
        User::key(Qt::Key_Delete);
        User::type(typed);
        QCOMPARE(conn.btnOk->isEnabled(), enabled);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TstConnPorts)
#include "tst_connports.moc"
