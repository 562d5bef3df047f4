#include "NetLink.h"

#include "Rfc2217.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// How much of what a server sends first is kept to recognise its "busy" notice.
constexpr qsizetype HeadSize = 256;

QString sslErrorText(const QSslError &e)
{
    switch (e.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("сертификат выдан не доверенным центром сертификации");
    case QSslError::CertificateExpired:
        return QStringLiteral("срок действия сертификата истёк");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("сертификат ещё не действует");
    case QSslError::HostNameMismatch:
        return QStringLiteral("сертификат выдан на другое имя сервера");
    case QSslError::CertificateRevoked:
        return QStringLiteral("сертификат отозван");
    default:
        return e.errorString();
    }
}

} // namespace

TNetLink::TNetLink(const TLinkAddress &address, const TLinkOptions &options, QObject *parent)
    : TLink(parent), m_address(address), m_options(options)
{
    m_socket = m_address.Tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (m_address.Kind == TLinkKind::Rfc2217) {
        m_stream = new TRfc2217Stream(m_socket, this);
        connect(m_stream, &TRfc2217Stream::Settled, this, &TNetLink::onSettled);
    }
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TNetLink::onSocketError);
    connect(m_socket, &QAbstractSocket::disconnected, this, &TNetLink::onDisconnected);
    if (m_address.Tls)
        connect(static_cast<QSslSocket *>(m_socket), &QSslSocket::encrypted, this, &TNetLink::onConnected);
    else
        connect(m_socket, &QAbstractSocket::connected, this, &TNetLink::onConnected);
    // Before the terminal's own reader: what the server says first, kept.
    connect(Device(), &QIODevice::readyRead, this, &TNetLink::onHeadData);
}

TNetLink::~TNetLink()
{
    if (m_loop)
        m_loop->quit();
    m_state = State::Closed;
    m_socket->abort();
}

QIODevice *TNetLink::Device()
{
    return m_stream ? static_cast<QIODevice *>(m_stream) : m_socket;
}

void TNetLink::Flush()
{
    m_socket->flush();
    acknowledgeAtOnce();
}

void TNetLink::acknowledgeAtOnce()
{
#ifdef Q_OS_LINUX
    // A command just left, so the system now holds back its acknowledgement
    // of the reply's first bytes for up to 40 ms, hoping to send it along
    // with more data of ours; a server that gathers small writes until the
    // last is acknowledged (Nagle's algorithm, ser2net's default) then holds
    // the rest of the reply as long. Asked now, the system acknowledges each
    // piece of the reply as it is read.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        const int on = 1;
        (void)::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
#endif
}

void TNetLink::onHeadData()
{
    if (m_head.size() >= HeadSize)
        return;
    const qsizetype room = HeadSize - m_head.size();
    m_head += m_stream ? m_stream->Pending().left(room) : m_socket->peek(room);
}

bool TNetLink::serverBusy() const
{
    // ser2net: "Port already in use", "Port's device already in use".
    return m_head.contains("already in use") || m_head.contains("in use by another");
}

void TNetLink::Open()
{
    if (m_state != State::Closed)
        return;
    m_error.clear();
    m_kind = TErrorKind::PortFailed;
    m_head.clear();
    if (m_address.Tls) {
        if (!QSslSocket::supportsSsl())
            throw TError(QStringLiteral("TLS недоступен: в системе нет библиотеки OpenSSL, которую ищет Qt"), {},
                         TErrorKind::PortFailed);
        auto *ssl = static_cast<QSslSocket *>(m_socket);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!m_options.TlsCaFile.isEmpty()) {
            const QList<QSslCertificate> cas = QSslCertificate::fromPath(m_options.TlsCaFile, QSsl::Pem);
            if (cas.isEmpty())
                throw TError(QStringLiteral("файл сертификатов центра [tls] ca=%1 %2")
                                 .arg(m_options.TlsCaFile,
                                      QFileInfo::exists(m_options.TlsCaFile)
                                          ? QStringLiteral("не содержит сертификатов в формате PEM")
                                          : QStringLiteral("не найден")),
                             {}, TErrorKind::File);
            config.setCaCertificates(cas);
        }
        ssl->setSslConfiguration(config);
    }
    m_state = State::Opening;
    QEventLoop loop;
    m_loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    const QString seconds = SecondsText(m_options.ConnectTimeout);
    connect(&timer, &QTimer::timeout, this, [this, seconds] {
        const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
        if (!connected)
            fail(QStringLiteral("нет соединения (%1 с)").arg(seconds), TErrorKind::PortFailed);
        else if (m_address.Tls && !static_cast<QSslSocket *>(m_socket)->isEncrypted())
            // Connected, but nothing of TLS came back: a server without TLS
            // (a raw port passes the greeting on to the device and stays silent).
            fail(QStringLiteral("соединение TLS не установлено (сервер не говорит по TLS?): сервер не ответил на "
                                "согласование TLS за %1 с").arg(seconds),
                 TErrorKind::PortFailed);
        else
            fail(QStringLiteral("сервер не ответил на согласование RFC 2217 за %1 с (если это простой "
                                "TCP-сервер, укажите адрес tcp://)").arg(seconds),
                 TErrorKind::PortFailed);
    });
    timer.start(m_options.ConnectTimeout);
    if (m_address.Tls)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(m_address.Host, m_address.Port);
    else
        m_socket->connectToHost(m_address.Host, m_address.Port);
    QPointer<TNetLink> self(this);
    if (m_state == State::Opening)
        loop.exec();
    if (!self)
        throw TError(QStringLiteral("подключение прервано"), {}, TErrorKind::PortClosed);
    m_loop = nullptr;
    if (m_state != State::Open) {
        m_state = State::Closed;
        m_socket->abort();
        if (m_error.isEmpty())
            m_error = QStringLiteral("подключение прервано");
        throw TError(m_error, {}, m_kind);
    }
}

void TNetLink::onConnected()
{
    if (m_state != State::Opening)
        return;
    // A command is a few bytes waiting for its answer: no gathering of small writes.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_stream) {
        m_stream->Start();
        return;
    }
    m_state = State::Open;
    if (m_loop)
        m_loop->quit();
}

void TNetLink::onSettled()
{
    if (m_state != State::Opening)
        return;
    if (!m_stream->Ready()) {
        fail(m_stream->Failure(), TErrorKind::PortFailed);
        return;
    }
    m_state = State::Open;
    if (m_loop)
        m_loop->quit();
}

void TNetLink::Close()
{
    if (m_state == State::Opening && m_error.isEmpty())
        m_error = QStringLiteral("подключение прервано");
    m_state = State::Closed;
    if (m_loop)
        m_loop->quit();
    m_socket->abort();
    if (m_stream)
        m_stream->close();
}

void TNetLink::fail(const QString &text, TErrorKind kind)
{
    if (m_state == State::Closed)
        return;
    if (m_state == State::Opening) {
        if (m_error.isEmpty()) {
            m_error = text;
            m_kind = kind;
        }
        m_state = State::Closed;
        if (m_loop)
            m_loop->quit();
        return;
    }
    m_state = State::Closed;
    m_error = text;
    m_kind = kind;
    emit Failed(text, kind);
}

QString TNetLink::socketErrorText(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("сервер отказал в соединении (на этом TCP-порту ничего не слушает)");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("сервер закрыл соединение");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("сервер %1 не найден").arg(m_address.Host);
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("сервер не отвечает");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("сеть недоступна (%1)").arg(m_socket->errorString());
    case QAbstractSocket::SslHandshakeFailedError: {
        const QList<QSslError> errors = static_cast<QSslSocket *>(m_socket)->sslHandshakeErrors();
        QStringList reasons;
        for (const QSslError &e : errors) {
            const QString text = sslErrorText(e);
            if (!reasons.contains(text))
                reasons.append(text);
        }
        if (reasons.isEmpty())
            return QStringLiteral("соединение TLS не установлено (сервер не говорит по TLS?): %1")
                .arg(m_socket->errorString());
        return QStringLiteral("сертификат сервера не прошёл проверку, соединение не установлено: %1")
            .arg(reasons.join(QStringLiteral("; ")));
    }
    default:
        return m_socket->errorString();
    }
}

void TNetLink::onSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError && serverBusy()) {
        fail(QStringLiteral("порт сервера занят другим подключением"), TErrorKind::PortBusy);
        return;
    }
    fail(socketErrorText(error), TErrorKind::PortFailed);
}

void TNetLink::onDisconnected()
{
    if (serverBusy())
        fail(QStringLiteral("порт сервера занят другим подключением"), TErrorKind::PortBusy);
    else
        fail(QStringLiteral("сервер закрыл соединение"), TErrorKind::PortClosed);
}
