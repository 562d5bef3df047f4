#pragma once
#include "Link.h"
#include "LinkAddress.h"

#include <QAbstractSocket>
#include <QPointer>

class QEventLoop;
class QTcpSocket;
class TRfc2217Stream;

// A serial device server on the network: raw TCP or RFC 2217, either over TLS.
// A connection the server drops is the link's failure, as a port's error is.
class TNetLink : public TLink {
    Q_OBJECT
public:
    TNetLink(const TLinkAddress &address, const TLinkOptions &options, QObject *parent);
    ~TNetLink() override;
    QIODevice *Device() override;
    void Open() override;
    void Close() override;
    void Flush() override;
    QString ErrorText() const override { return m_error; }

private:
    enum class State { Closed, Opening, Open };
    void fail(const QString &text, TErrorKind kind);
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onConnected();
    void onSettled();
    void onHeadData();
    QString socketErrorText(QAbstractSocket::SocketError error) const;
    bool serverBusy() const;
    void acknowledgeAtOnce();

    TLinkAddress m_address;
    TLinkOptions m_options;
    QTcpSocket *m_socket;             // a QSslSocket over TLS
    TRfc2217Stream *m_stream = nullptr; // RFC 2217 only
    QPointer<QEventLoop> m_loop;
    State m_state = State::Closed;
    QString m_error;
    TErrorKind m_kind = TErrorKind::PortFailed;
    QByteArray m_head; // the first bytes the server sent: its notice when it is busy
};
