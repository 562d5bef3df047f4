#pragma once
#include "config/Error.h"

#include <QObject>
#include <QString>

#include <chrono>

class QIODevice;

// What the settings say about network links.
struct TLinkOptions {
    // The certificates of the authorities a TLS server's certificate must come
    // from ("[tls] ca=" in the INI); empty: the system's store.
    QString TlsCaFile;
    // How long connecting to a server (with TLS and the Telnet settings) may take.
    std::chrono::milliseconds ConnectTimeout{5000};
};

// The line to the controller below the terminal: a serial port, a raw TCP
// connection or Telnet with the COM port option, each a QIODevice. The
// terminal reads and writes Device() and learns nothing else of the kind.
class TLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The stream of the controller's bytes: readyRead, read, write.
    virtual QIODevice *Device() = 0;
    // Opens the line (a network link: connects, waiting in an event loop at
    // most ConnectTimeout). Raises TError with the system's text (no title)
    // and its kind.
    virtual void Open() = 0;
    // Closes; never raises. A Close during Open makes Open raise.
    virtual void Close() = 0;
    // Hands written bytes on now where the line takes them.
    virtual void Flush() = 0;
    // The last failure's text.
    virtual QString ErrorText() const = 0;

signals:
    // The link's failure while open (an error of the port, a dropped
    // connection), reported once until the next Open.
    void Failed(const QString &text, TErrorKind kind);
};

// The link a device setting opens: a serial device, or a network address
// (see LinkAddress.h). Raises TError (kind Input) for a malformed address.
TLink *MakeLink(const QString &device, const TLinkOptions &options, QObject *parent);

// A time-out as the texts give it, in seconds with a decimal comma: "10",
// "5", "0,4", "1,25".
QString SecondsText(std::chrono::milliseconds time);
