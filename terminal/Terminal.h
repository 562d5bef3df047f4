#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "Link.h"
#include "LinkSettings.h"

#include <functional>

class TTerminal;

// An observer of the port: each handler may be left unset.
struct TTerminalLink {
    std::function<void(TTerminal *)> OnOpen;
    std::function<void(TTerminal *)> OnClose;
    std::function<void(TTerminal *, const QString &)> OnError;
    std::function<void(TTerminal *, const QByteArray &)> OnReceive;
};

// Progress of a long transfer: commands done of total.
using TProgress = std::function<void(int done, int total)>;

// The one port to the controller: a serial port at 9600 baud, 8N1, no flow
// control, or a network link to a serial device server (TLink).
// Events go first to the handlers set here, then to every registered link in
// registration order. All of it runs on the thread the terminal lives in (the
// window's, or a station session's worker: TStationSession): the port's
// notifications arrive through that thread's event loop.
class TTerminal : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxChunk = 1024;

    explicit TTerminal(QObject *parent = nullptr);
    ~TTerminal() override;

    // Which port, what it opens, how it is named, how long a command waits:
    // taken whole, used from the next open on (an open port stays as it is).
    void SetLinkSettings(const TLinkSettings &settings) { m_settings = settings; }
    const TLinkSettings &LinkSettings() const { return m_settings; }

    std::function<void(TTerminal *)> OnOpen;
    std::function<void(TTerminal *)> OnClose;
    std::function<void(TTerminal *, const QString &)> OnError;
    std::function<void(TTerminal *, const QByteArray &)> OnReceive;

    // Opens the port unless it is open; raises TError with the port error text
    // (kind PortBusy when another program holds it, NoRights when the system
    // refuses the device to this user, else PortFailed: PortOpenError).
    void Open();
    // Closes the port if it is open; never raises.
    void Close();
    // Writes the bytes, opening the port first when it is closed. Inside a
    // transfer (TTransfer) raises instead when the port closed since the
    // transfer began, or when a stop was requested.
    void Send(const QByteArray &data);
    bool IsOpen() const { return m_isOpen; }

    // Bytes handed to the port so far: two readings tell whether anything
    // may have left between them.
    quint64 BytesSent() const { return m_bytesSent; }

    // Asks the running transfer to stop before its next command; the command
    // on the line finishes first. Cleared when the outermost transfer ends.
    void RequestStop() { m_stopRequested = true; }
    bool StopRequested() const { return m_stopRequested; }

    void AddLink(TTerminalLink *link);
    void RemoveLink(TTerminalLink *link);

    // How messages name the port: "COM<n>", and where port n opens another
    // device, that device too: "COM7 (/dev/ttyS6)"; or the settings' label.
    QString PortTitle() const { return m_settings.Title(); }
    // "<PortTitle>: <system text>"
    QString PortErrorText(const QString &systemText) const;

    // Reads Count bytes (0: to the end) of a controller file from Offset.
    void ReadRemoteFile(const QString &fileName, int offset, int count, QByteArray &stream);
    // Stores the whole stream into a controller file from Offset, 32 bytes a command.
    void WriteRemoteFile(const QString &fileName, int offset, const QByteArray &stream,
                         const TProgress &progress = {});

private:
    friend class TTransfer;
    template <typename Own, typename Member, typename... Args>
    void fanOut(const Own &own, Member member, const Args &...args);
    void onReadyRead();
    void onLinkFailed(const QString &text);

    TLinkSettings m_settings;
    TLink *m_port = nullptr; // made anew at each open, for the device the settings name now
    bool m_opening = false;
    QList<TTerminalLink *> m_links;
    bool m_isOpen = false;
    QString m_lastError;
    quint64 m_bytesSent = 0;
    int m_transfers = 0;         // nesting depth of TTransfer
    bool m_transferLost = false; // the port closed during the transfer
    bool m_stopRequested = false;
};

// A series of commands that belong together: a file written in chunks, a
// configuration with its tables, a read followed by the write it prepares.
// The port may be opened once, by its first command. When it closes between
// two commands, whatever answers after a new open is not known to be the
// controller the transfer began with (a re-plugged adapter, another program's
// pseudo-terminal), so the next command fails and nothing more is sent.
// Transfers nest; the outermost one counts.
class TTransfer {
public:
    explicit TTransfer(TTerminal &terminal);
    ~TTransfer();
    TTransfer(const TTransfer &) = delete;
    TTransfer &operator=(const TTransfer &) = delete;

private:
    TTerminal &m_terminal;
};
