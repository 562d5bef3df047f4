#include "Link.h"

#include "LinkAddress.h"
#include "NetLink.h"
#include "SerialLink.h"

TLink *MakeLink(const QString &device, const TLinkOptions &options, QObject *parent)
{
    const TLinkAddress address = ParseLinkAddress(device);
    if (address.IsNetwork())
        return new TNetLink(address, options, parent);
    return new TSerialLink(device, parent);
}

QString SecondsText(std::chrono::milliseconds time)
{
    return QString::number(double(time.count()) / 1000.0, 'g', 4).replace(QLatin1Char('.'), QLatin1Char(','));
}
