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
