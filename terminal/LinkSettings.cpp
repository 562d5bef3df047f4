#include "LinkSettings.h"

#include "LinkAddress.h"
#include "SerialPorts.h"

#include <QFileInfo>

TLinkSettings TLinkSettings::ForPort(int n, const QMap<int, QString> &portMap)
{
    TLinkSettings s;
    s.PortNo = n;
    s.Device = PortDevice(portMap, n);
    return s;
}

QString TLinkSettings::Title() const
{
    if (!Label.isEmpty())
        return Label;
    const QString com = QStringLiteral("COM%1").arg(PortNo);
    return Device == com ? com : QStringLiteral("%1 (%2)").arg(com, Device);
}

QString TLinkSettings::Name() const
{
    return Label.isEmpty() ? QStringLiteral("COM%1").arg(PortNo) : Label;
}

TLinkSettings LinkSettingsForDevice(const QString &device)
{
    TLinkSettings s;
    s.PortNo = 1;
    const QFileInfo file(device);
    const bool network = LooksLikeNetworkAddress(device); // tcp://, rfc2217://, and over TLS
    s.Device = !network && file.exists() ? file.absoluteFilePath() : device;
    s.Label = device; // messages name the device given, not a port number
    return s;
}
