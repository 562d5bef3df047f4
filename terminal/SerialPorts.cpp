/*
 * Turns port numbers into device names and back, using the settings' map from number to device.
 * PortDevice gives the device a number opens, and the two Choose functions go the other way,
 * finding a number for a picked port or a network address. ChoosePortNumber tests its candidates
 * through PortNumberOpens, which asks PortDevice, so both directions follow one rule. The map is
 * only read here: storing a chosen number is left to the caller.
 */
#include "SerialPorts.h"

#include "LinkAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <set>

namespace {

// The file a path leads to after its links; empty when it does not exist.
QString resolved(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

bool samePort(const QString &device, const TSerialPortInfo &port)
{
#ifdef Q_OS_WIN
    return device.compare(port.Device, Qt::CaseInsensitive) == 0;
#else
    if (device.isEmpty())
        return false;
    if (device == port.Device || device == port.StableName)
        return true;
    const QString target = resolved(device);
    // Two paths that do not exist both resolve to an empty string, so without the emptiness test
    // they would count as the same port.
    return !target.isEmpty() && target == resolved(port.Device);
#endif
}

// Whether the settings name a device for number n.
bool mapped(const QMap<int, QString> &portMap, int n)
{
    // A missing key and an entry with an empty device both give an empty string here, so both
    // leave the number free.
    return !portMap.value(n).isEmpty();
}

} // namespace

QString StableDeviceName(const QString &device, const QString &byIdDir)
{
    const QString target = resolved(device);
    if (target.isEmpty())
        return {};
    const QDir dir(byIdDir);
    // Device nodes are neither plain files nor folders, so links to them are listed only with the
    // System filter. Sorting by name makes the choice repeatable when several links lead to one
    // device.
    const QFileInfoList links = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return {};
}

QList<TSerialPortInfo> SystemSerialPorts()
{
    QList<TSerialPortInfo> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        TSerialPortInfo port;
#ifdef Q_OS_WIN
        port.Device = info.portName();
#else
        port.Device = info.systemLocation();
#endif
        port.Description = info.description();
        port.Manufacturer = info.manufacturer();
        port.SerialNumber = info.serialNumber();
#ifdef Q_OS_LINUX
        port.StableName = StableDeviceName(port.Device, QStringLiteral("/dev/serial/by-id"));
#endif
        ports.append(port);
    }
    return ports;
}

QString PortDevice(const QMap<int, QString> &portMap, int n)
{
    if (LooksLikeNetworkAddress(portMap.value(n)))
        return portMap.value(n);
#ifdef Q_OS_WIN
    Q_UNUSED(portMap);
    return QStringLiteral("COM%1").arg(n);
#else
    if (mapped(portMap, n))
        return portMap.value(n);
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

int ChooseAddressNumber(const QMap<int, QString> &portMap, int fieldNumber, const QString &address)
{
    // The map runs in ascending key order, so an address stored twice gets its lowest positive
    // number.
    for (auto it = portMap.begin(); it != portMap.end(); ++it) {
        if (it.key() > 0 && it.value() == address)
            return it.key();
    }
    if (fieldNumber > 0 && !mapped(portMap, fieldNumber))
        return fieldNumber;
    int n = 1;
    while (mapped(portMap, n))
        ++n;
    return n;
}

int ComPortNumber(const QString &name)
{
    // At most nine digits keeps the number within int; "COM0" and "COM07" do not match and give 0.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,8})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool PortNumberOpens(const QMap<int, QString> &portMap, int n, const TSerialPortInfo &port)
{
    return samePort(PortDevice(portMap, n), port);
}

TPortChoice ChoosePortNumber(const QMap<int, QString> &portMap, int fieldNumber, const TSerialPortInfo &port)
{
    TPortChoice choice;
#ifdef Q_OS_WIN
    Q_UNUSED(portMap);
    Q_UNUSED(fieldNumber);
    choice.Number = ComPortNumber(port.Device);
#else
    // A number that already opens the port: no new entry.
    std::set<int> candidates;
    for (auto it = portMap.begin(); it != portMap.end(); ++it) {
        if (!it.value().isEmpty())
            candidates.insert(it.key());
    }
    static const QRegularExpression ttyS(QStringLiteral("^/dev/ttyS([0-9]{1,8})$"));
    // The port may be named by a link, so its target is tried too. "/dev/ttyS0" yields candidate
    // 1, the reverse of PortDevice's n - 1.
    for (const QString &name : {port.Device, resolved(port.Device)}) {
        const QRegularExpressionMatch m = ttyS.match(name);
        if (m.hasMatch())
            candidates.insert(m.captured(1).toInt() + 1);
    }
    // A candidate may be mapped to another device: "/dev/ttyS0" suggests 1, but an entry 1 for
    // "/dev/ttyUSB0" makes the check fail. The set is ordered, so the lowest number that opens the
    // port wins.
    for (int n : candidates) {
        if (PortNumberOpens(portMap, n, port)) {
            choice.Number = n;
            return choice;
        }
    }
    if (fieldNumber > 0 && !mapped(portMap, fieldNumber)) {
        choice.Number = fieldNumber;
    } else {
        int n = 1;
        while (mapped(portMap, n))
            ++n;
        choice.Number = n;
    }
    choice.Device = port.SettingName();
#endif
    return choice;
}
