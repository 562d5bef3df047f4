#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <array>

// The controller's bytes through Telnet with the COM port control option of
// RFC 2217, over a connected socket. Start() asks for BINARY both ways,
// SUPPRESS-GO-AHEAD both ways and COM-PORT-OPTION, and once the server agrees
// to the last sets 9600 baud, 8 data bits, no parity, 1 stop bit and no flow
// control; Settled() follows when the server has acknowledged each setting
// with that value, or when it refused something (Failure() says what). The
// 0xFF byte is doubled on the way out and undoubled on the way in; other
// options the server offers or asks for are refused.
class TRfc2217Stream : public QIODevice {
    Q_OBJECT
public:
    enum : unsigned char {
        Se = 240, Nop = 241, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255,
        OptBinary = 0, OptEcho = 1, OptSga = 3, OptComPort = 44,
        SetBaud = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5,
        ServerOffset = 100, // a server's answer to a setting: its code plus 100
    };

    explicit TRfc2217Stream(QIODevice *socket, QObject *parent = nullptr);

    // Sends the opening requests; call once the socket is connected.
    void Start();
    bool Ready() const { return m_ready; }
    const QString &Failure() const { return m_failure; }
    // The received bytes not read yet.
    const QByteArray &Pending() const { return m_in; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return m_socket->bytesToWrite(); }

    // The bytes of a setting's subnegotiation: IAC SB 44 code value IAC SE,
    // the 0xFF bytes of value doubled.
    static QByteArray Subnegotiation(unsigned char code, const QByteArray &value);

signals:
    void Settled();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void onSocketData();
    void command(unsigned char verb, unsigned char option);
    void subnegotiation(const QByteArray &body);
    void sendCommand(unsigned char verb, unsigned char option);
    void sendSettings();
    void fail(const QString &text);
    void checkReady();

    struct Option {
        bool Enabled = false;
        bool Requested = false;
    };
    enum class Parse { Data, Iac, Verb, Sub, SubIac };

    QIODevice *m_socket;
    QByteArray m_in;
    Parse m_parse = Parse::Data;
    unsigned char m_verb = 0;
    QByteArray m_sub;
    std::array<Option, 256> m_us{};  // options this side performs (WILL)
    std::array<Option, 256> m_him{}; // options the server performs (DO)
    bool m_settingsSent = false;
    std::array<bool, 6> m_acknowledged{};
    bool m_ready = false;
    QString m_failure;
};
