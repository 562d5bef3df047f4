/*
 * Accepts TLS connections, gathers the bytes of each until a full HTTP request is there, checks
 * the credentials, runs git as a CGI child and sends its output back as the response. begin()
 * starts the thread and waits until run() has published the port; from then on the thread's event
 * loop drives incomingConnection(), whose readyRead handler passes the growing buffer to serve().
 * The two threads meet in the atomics and the mutex-guarded request log; the other members are set
 * in the constructor and only read afterwards.
 */
#pragma once
// A git server over https on the loopback for the library's sharing tests:
// `git http-backend` behind basic authentication, in a thread of its own (the
// library's sync blocks the test's thread while it talks to it). Each request
// on a connection of its own (the answer closes it).
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <memory>

class GitHttpServer : public QThread {
public:
    // Serves the repositories under root; a request without "user:password"
    // in its basic authentication is answered 401.
    GitHttpServer(QString root, QByteArray user, QByteArray password, QString certFile, QString keyFile)
        : m_root(std::move(root)), m_user(std::move(user)), m_password(std::move(password)),
          m_cert(std::move(certFile)), m_key(std::move(keyFile))
    {
    }
    // The thread has to end before the members are destroyed, because its handlers reach them
    // through the owner pointer. If begin() was never called, both calls return at once.
    ~GitHttpServer() override
    {
        quit();
        wait();
    }

    // Starts the thread; the port it listens on, 0 when it could not.
    quint16 begin()
    {
        start();
        // Polls the flag and not the port, since a port of 0 is also the final result of a failed
        // listen.
        while (!m_ready.load())
            QThread::msleep(5);
        return m_port.load();
    }

    // What came: "401 GET /lib.git/info/refs", "200 POST /lib.git/git-receive-pack ivan".
    QStringList requests() const
    {
        // The list is copied under the lock, as note() may be appending to it from the server
        // thread.
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

protected:
    void run() override
    {
        // A local of run(), so the server and the sockets parented to it are created, used and
        // destroyed in this thread.
        QTcpServerSsl server(this);
        if (server.listen(QHostAddress::LocalHost))
            m_port = server.serverPort();
        // Set after the port, so that begin() reads the final value once it sees true; set on
        // failure too, or begin() would wait for ever.
        m_ready = true;
        if (m_port.load())
            exec();
    }

private:
    class QTcpServerSsl : public QTcpServer {
    public:
        explicit QTcpServerSsl(GitHttpServer *owner) : m_owner(owner) {}

    protected:
        // Replaces the plain QTcpSocket the base class would make: the descriptor needs a
        // QSslSocket for the handshake. These sockets do not enter the server's pending-connection
        // queue.
        void incomingConnection(qintptr descriptor) override
        {
            auto *socket = new QSslSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            QFile cert(m_owner->m_cert), key(m_owner->m_key);
            if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
                delete socket;
                return;
            }
            socket->setLocalCertificate(QSslCertificate(cert.readAll()));
            // QSslKey reads PEM by default and is told the algorithm here, so keyFile must hold an
            // elliptic-curve key. Certificate and key both have to be in place before
            // startServerEncryption().
            socket->setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            // One request may arrive over several readyRead signals. The lambda holds the buffer,
            // so it is freed along with the socket's connection.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                m_owner->serve(socket, *buffer);
            });
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            socket->startServerEncryption();
        }

    private:
        GitHttpServer *m_owner;
    };

    // Answers the request in buffer once it is whole.
    void serve(QSslSocket *socket, QByteArray &buffer)
    {
        // Runs again on the whole buffer whenever more bytes arrive: a return for an incomplete
        // request leaves the buffer as it is, and parsing restarts from the top next time.
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        if (request.size() < 2)
            return socket->disconnectFromHost();
        QByteArray auth, contentType;
        // Stays 0 without a Content-Length header, so a plain GET is whole as soon as its head is.
        qsizetype length = 0;
        bool chunked = false;
        for (const QByteArray &raw : lines.mid(1)) {
            const QByteArray line = raw.trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
            if (name == "authorization")
                auth = value;
            else if (name == "content-type")
                contentType = value;
            else if (name == "content-length")
                length = value.toLongLong();
            else if (name == "transfer-encoding")
                chunked = value.toLower().contains("chunked");
        }
        QByteArray body;
        qsizetype at = headEnd + 4;
        if (chunked) {
            for (;;) {
                // Each round takes one chunk: hexadecimal size, CRLF, data, CRLF. For
                // "5\r\nhello\r\n0\r\n\r\n" counted from 0, eol is 1, 1+2+5+2 = 10 bytes are
                // needed, "hello" is added and at becomes 10; there the size 0 ends the body.
                const qsizetype eol = buffer.indexOf("\r\n", at);
                if (eol < 0)
                    return; // more to come
                bool ok = false;
                const qsizetype size = buffer.mid(at, eol - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return socket->disconnectFromHost();
                if (buffer.size() < eol + 2 + size + 2)
                    return;
                if (size == 0)
                    break;
                body += buffer.mid(eol + 2, size);
                at = eol + 2 + size + 2;
            }
        } else {
            if (buffer.size() < at + length)
                return;
            body = buffer.mid(at, length);
        }
        // The request is complete and has been copied out, so a later readyRead must not find it
        // here and answer it twice.
        buffer.clear();

        const QByteArray method = request[0], target = request[1];
        // "/lib.git/info/refs?service=git-upload-pack" gives the path "/lib.git/info/refs" and the
        // query "service=git-upload-pack".
        const QByteArray path = target.split('?').value(0), query = target.contains('?') ? target.mid(target.indexOf('?') + 1) : QByteArray();
        const QByteArray expected = "Basic " + (m_user + ':' + m_password).toBase64();
        if (auth != expected) {
            note("401 " + method + ' ' + path);
            socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"library\"\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        QProcess backend;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GIT_PROJECT_ROOT"), m_root);
        env.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
        env.insert(QStringLiteral("REMOTE_USER"), QString::fromUtf8(m_user));
        env.insert(QStringLiteral("REQUEST_METHOD"), QString::fromLatin1(method));
        env.insert(QStringLiteral("PATH_INFO"), QString::fromUtf8(path));
        env.insert(QStringLiteral("QUERY_STRING"), QString::fromUtf8(query));
        env.insert(QStringLiteral("CONTENT_TYPE"), QString::fromUtf8(contentType));
        // The size of the decoded body, as a chunked request brings no length of its own.
        env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(body.size()));
        backend.setProcessEnvironment(env);
        backend.start(QStringLiteral("git"), {QStringLiteral("http-backend")});
        backend.write(body);
        backend.closeWriteChannel();
        // Blocks the server thread, so requests are answered one at a time and other connections
        // wait meanwhile.
        backend.waitForFinished(60000);
        const QByteArray out = backend.readAllStandardOutput();
        qsizetype split = out.indexOf("\r\n\r\n");
        qsizetype skip = 4;
        // Takes whichever blank line comes first, "\r\n\r\n" or "\n\n", so that a blank line
        // inside the content is not mistaken for the end of the headers.
        if (split < 0 || (out.indexOf("\n\n") >= 0 && out.indexOf("\n\n") < split)) {
            split = out.indexOf("\n\n");
            skip = 2;
        }
        // A CGI program may leave out Status when it succeeds, hence the default; "Status: 404 Not
        // Found" turns into the status line's "404 Not Found" and is not passed on as a header.
        QByteArray status = "200 OK", headers;
        for (const QByteArray &raw : out.left(split).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.toLower().startsWith("status:"))
                status = line.mid(7).trimmed();
            else if (!line.isEmpty())
                headers += line + "\r\n";
        }
        // Without a blank line split is -1: left(-1) above took the whole output as headers, and
        // the content is empty.
        const QByteArray content = split < 0 ? QByteArray() : out.mid(split + skip);
        note(status.left(3) + ' ' + method + ' ' + path + ' ' + m_user);
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(content.size())
                      + "\r\nConnection: close\r\n\r\n" + content);
        socket->disconnectFromHost();
    }

    void note(const QByteArray &line)
    {
        QMutexLocker lock(&m_mutex);
        m_requests << QString::fromUtf8(line);
    }

    QString m_root;
    QByteArray m_user, m_password;
    QString m_cert, m_key;
    std::atomic<bool> m_ready{false};
    std::atomic<quint16> m_port{0};
    mutable QMutex m_mutex;
    QStringList m_requests;
};
