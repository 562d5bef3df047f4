#pragma once
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// A serial port the machine has, as the system describes it.
struct TSerialPortInfo {
    QString Device;       // "/dev/ttyUSB0", "COM3"
    QString Description;
    QString Manufacturer;
    QString SerialNumber;
    // A name that stays with the adapter when devices are numbered anew
    // ("/dev/serial/by-id/usb-FTDI_..."), where the system gives one.
    QString StableName;

    // The name to keep in the settings: the stable one where there is one.
    QString SettingName() const { return StableName.isEmpty() ? Device : StableName; }
};

// Lists the serial ports present. The window takes the system's by default;
// tests give their own (the system's list does not hold pseudo-terminals).
using TPortEnumeration = std::function<QList<TSerialPortInfo>()>;

// The system's serial ports (QSerialPortInfo), each with its link in
// /dev/serial/by-id where there is one.
QList<TSerialPortInfo> SystemSerialPorts();

// The link in folder byIdDir that leads to device; empty when none does.
QString StableDeviceName(const QString &device, const QString &byIdDir);

// The device that port number n opens: the map's entry for n when it is a
// network address (tcp://...); else COM<n> on Windows; elsewhere the map's
// entry for n, else /dev/ttyS<n-1>.
QString PortDevice(const QMap<int, QString> &portMap, int n);

// N of a Windows port name "COMN"; 0 for any other name.
int ComPortNumber(const QString &name);

// What picking a port sets. Number 0: the port cannot be reached by a number
// (on Windows, a name that is not COMN).
struct TPortChoice {
    int Number = 0;
    // The device to map Number to in the settings; empty when Number already
    // opens the port (or, on Windows, where numbers need no map).
    QString Device;
};

// The number a picked port gets. On Windows, COMN's N. Elsewhere a number that
// already opens the port (its entry in the map, or the /dev/ttyS<n-1> default
// of an unmapped n); else fieldNumber when it is positive and unmapped; else
// the lowest unmapped number. Entries of other devices are never replaced.
TPortChoice ChoosePortNumber(const QMap<int, QString> &portMap, int fieldNumber, const TSerialPortInfo &port);

// The number a network address gets: the number already mapped to it; else
// fieldNumber when it is positive and unmapped; else the lowest unmapped number.
int ChooseAddressNumber(const QMap<int, QString> &portMap, int fieldNumber, const QString &address);

// Whether the port number n opens (per portMap) is this port.
bool PortNumberOpens(const QMap<int, QString> &portMap, int n, const TSerialPortInfo &port);
