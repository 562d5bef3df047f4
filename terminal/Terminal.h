#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>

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

// The one serial port to the controller: 9600 baud, 8N1, no flow control.
// Events go first to the handlers set here, then to every registered link in
// registration order. All of it runs on the user-interface thread: the port's
// notifications arrive through the Qt event loop.
class TTerminal : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxChunk = 1024;

    explicit TTerminal(QObject *parent = nullptr);
    ~TTerminal() override;

    int PortNo = 0;
    // Device per port number, where it is not the platform's default
    // (COM<n> on Windows, /dev/ttyS<n-1> elsewhere).
    QMap<int, QString> PortMap;

    std::function<void(TTerminal *)> OnOpen;
    std::function<void(TTerminal *)> OnClose;
    std::function<void(TTerminal *, const QString &)> OnError;
    std::function<void(TTerminal *, const QByteArray &)> OnReceive;

    // Opens the port unless it is open; raises TError with the port error text.
    void Open();
    // Closes the port if it is open; never raises.
    void Close();
    // Writes the bytes, opening the port first when it is closed.
    void Send(const QByteArray &data);
    bool IsOpen() const { return m_isOpen; }

    void AddLink(TTerminalLink *link);
    void RemoveLink(TTerminalLink *link);

    // The device that port number n opens.
    QString DeviceName(int portNo) const;
    // "COM<n>: <system text>"
    QString PortErrorText(const QString &systemText) const;

    // Reads Count bytes (0: to the end) of a controller file from Offset.
    void ReadRemoteFile(const QString &fileName, int offset, int count, QByteArray &stream);
    // Stores the whole stream into a controller file from Offset, 32 bytes a command.
    void WriteRemoteFile(const QString &fileName, int offset, const QByteArray &stream,
                         const TProgress &progress = {});

private:
    template <typename Own, typename Member, typename... Args>
    void fanOut(const Own &own, Member member, const Args &...args);
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);

    QSerialPort *m_port;
    QList<TTerminalLink *> m_links;
    bool m_isOpen = false;
    QString m_lastError;
};
