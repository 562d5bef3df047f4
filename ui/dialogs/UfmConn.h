#pragma once
#include "terminal/SerialPorts.h"

#include <QDialog>
#include <QMap>

#include <chrono>
#include <functional>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Настройки подключения": the COM port number, and beside it the serial
// ports the machine has and the network addresses already set. Picking a
// port sets the number: on Windows COMN's N; elsewhere a number mapped to
// the port's device (see ChoosePortNumber); picking an address, its number.
// Below the number, how long a command waits for the controller.
class TfmConn : public QDialog {
    Q_OBJECT
public:
    explicit TfmConn(QWidget *parent = nullptr);
    void eComPortChange();

    // Set before the dialog is shown: how the ports are listed (the system's
    // by default) and the settings' map of numbers to devices.
    TPortEnumeration EnumeratePorts = SystemSerialPorts;
    QMap<int, QString> PortMap;

    // The command time-out the field shows (in seconds, to a tenth).
    void SetCommandTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds CommandTimeout() const;

    // Lists the ports present again (on opening and by "Обновить").
    void RefreshPorts();
    // After OK: the device that the number in the field is to be mapped to,
    // when a picked port asked for a new entry; empty otherwise.
    QString MappedDevice() const;
    // The device path typed in the number's field; empty when it holds a number.
    QString TypedDevice() const;

    QLabel *lblComPort;
    QLineEdit *eComPort;   // whole numbers; empty holds no value
    QLabel *lblDevice;     // what the number opens
    QLabel *lblTimeout;
    QDoubleSpinBox *eTimeout; // the command time-out, seconds
    QLabel *lblPorts;
    QTreeWidget *lvPorts;  // one row per port present, then the network addresses the settings number
    QPushButton *btnRefresh;
    QPushButton *btnNetwork; // "Сетевой адрес…": a serial device server instead of a port of the machine
    QLabel *lblSecurity;     // the plain-TCP warning beside a network address
    QPushButton *btnOk;
    QPushButton *btnCancel;
    // Asked when OK is pressed; false keeps the dialog open (unset: OK closes it).
    std::function<bool()> ConfirmOk;

    enum Column { colNumber, colDevice, colDescription, colManufacturer, colSerialNumber, colStableName, colCount };

protected:
    void showEvent(QShowEvent *event) override;

private:
    void lvPortsPick(QTreeWidgetItem *item);
    void pickNetworkAddress();
    void showNumber();
    // OK with a path in the field: the number for it, as a pick of that port.
    void pickTypedDevice();
    QMap<int, QString> effectiveMap() const;

    QList<TSerialPortInfo> m_ports;
    TPortChoice m_pick;      // the last pick's number and new entry
    bool m_showing = false;  // the dialog is moving the selection itself
    int m_lastNumber = 0;    // the last number the field held
};
