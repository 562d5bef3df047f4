#pragma once
#include <QString>

// What a port number may open: a serial device, or a serial device server on
// the network, its bytes as they are ("tcp://host:port") or through Telnet with
// the COM port control option ("rfc2217://host:port"), each also over TLS
// ("tcp+tls://", "rfc2217+tls://").
enum class TLinkKind { Serial, Tcp, Rfc2217 };

struct TLinkAddress {
    TLinkKind Kind = TLinkKind::Serial;
    bool Tls = false;
    QString Device;  // the serial device (Kind Serial)
    QString Host;    // the server (network kinds)
    quint16 Port = 0;

    bool IsNetwork() const { return Kind != TLinkKind::Serial; }
    // "10.1.2.3:4001", "[::1]:4001"
    QString HostPort() const;
    // How "Связь" names the kind: "TCP", "RFC 2217", "TCP + TLS", "RFC 2217 + TLS".
    QString KindTitle() const;
    // The address in its INI form: "tcp://10.1.2.3:4001"; for a serial device, the device.
    QString ToString() const;
};

// Whether the text is written as a network address (it has a scheme "xxx://"):
// such a text never names a device.
bool LooksLikeNetworkAddress(const QString &text);

// The text as messages may show it: a password written into a network
// address ("tcp://user:secret@host:port") as "***"; anything else as it is.
QString MaskedAddress(const QString &text);

// The link a device setting names. A text that looks like a network address
// but is not a valid one raises TError (kind Input) saying what is wrong.
TLinkAddress ParseLinkAddress(const QString &text);

// A network address from its parts: kind Tcp or Rfc2217; raises TError (kind
// Input) when the host or port is not valid.
TLinkAddress MakeNetworkAddress(TLinkKind kind, bool tls, const QString &host, int port);
