#pragma once
// A tiny TCP relay for tests, in a thread of its own (so that it also serves
// a tool the test waits for without an event loop): the tool connects to it
// (address()), it connects on to a server on this machine (the emulator
// behind --listen) and passes the bytes both ways. What the server sends
// passes line by line through a function that may change it (a byte doubled,
// a pair added, a line more), as a noisy line or a misbehaving device server
// would; a prompt, which ends no line, passes as it is.
#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>
#include <memory>

class LineRelay {
public:
    // A line of the server's, with its "\n", to what reaches the tool. Runs in
    // the relay's thread, one line after another.
    using Mutator = std::function<QByteArray(const QByteArray &line)>;

    LineRelay(quint16 serverPort, Mutator mutate) : m_serverPort(serverPort), m_mutate(std::move(mutate))
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_context, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }

    ~LineRelay()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                const QList<QObject *> children = m_context.children();
                for (QObject *child : children)
                    delete child;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    LineRelay(const LineRelay &) = delete;
    LineRelay &operator=(const LineRelay &) = delete;

    bool ok() const { return m_port != 0; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }

private:
    void listen()
    {
        auto *server = new QTcpServer(&m_context);
        if (!server->listen(QHostAddress::LocalHost, 0))
            return;
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, &m_context, [this, server] {
            while (QTcpSocket *client = server->nextPendingConnection())
                relay(client);
        });
    }

    void relay(QTcpSocket *client)
    {
        client->setParent(&m_context);
        auto *upstream = new QTcpSocket(&m_context);
        auto *pending = new QByteArray; // the server's bytes of a line not yet ended
        QObject::connect(client, &QObject::destroyed, [pending] { delete pending; });
        QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
            upstream->write(client->readAll());
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, pending] {
            *pending += upstream->readAll();
            qsizetype end;
            while ((end = pending->indexOf('\n')) >= 0) {
                client->write(m_mutate(pending->left(end + 1)));
                pending->remove(0, end + 1);
            }
            if (pending->endsWith('>')) {
                client->write(*pending);
                pending->clear();
            }
        });
        // QAbstractSocket: a socket says "disconnected" from its QAbstractSocket destructor.
        QPointer<QAbstractSocket> up(upstream);
        QObject::connect(client, &QTcpSocket::disconnected, upstream, [up] {
            if (up)
                up->disconnectFromHost();
        });
        QPointer<QAbstractSocket> down(client);
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [down] {
            if (down)
                down->disconnectFromHost();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    quint16 m_serverPort;
    Mutator m_mutate;
    QThread m_thread;
    QObject m_context;
    quint16 m_port = 0;
};

// Changes line `line` (from 1, after the echo) of the reply to the `nth`
// command (from 1) whose echo starts with `command`; the rest passes as it is.
inline LineRelay::Mutator inReply(const QByteArray &command, int nth, int line, const LineRelay::Mutator &change)
{
    struct State {
        int seen = 0;
        int at = -1; // the reply's line last passed; -1: not in that reply
    };
    auto state = std::make_shared<State>();
    return [=](const QByteArray &l) {
        // An echo may come with the prompt before it (">rdfile ...").
        const QByteArray text = l.startsWith('>') ? l.mid(1) : l;
        if (text.startsWith(command) && text.endsWith("\r\r\n")) {
            state->at = ++state->seen == nth ? 0 : -1;
            return l;
        }
        if (state->at >= 0 && ++state->at == line)
            return change(l);
        return l;
    };
}
