#pragma once

// The tool's end of the cable, in plain POSIX: what the tests drive the
// emulator with, so that nothing of the tool's own link code is involved.
// The cable is the emulator's pseudo-terminal, or a connection to its loopback
// TCP port (--listen).

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <cerrno>
#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

class PtyClient {
public:
    ~PtyClient() { close(); }

    bool open(const QString &device)
    {
        close();
        m_hungUp = false;
        m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios tio {};
        if (tcgetattr(m_fd, &tio) != 0)
            return false;
        cfmakeraw(&tio);
        // TCSANOW: keep what the emulator already sent (the greeting).
        return tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }

    // A connection to the emulator's port on 127.0.0.1.
    bool connectTo(quint16 port)
    {
        close();
        m_hungUp = false;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return false;
        return ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK) == 0;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        QElapsedTimer timer;
        timer.start();
        while (done < bytes.size() && timer.elapsed() < 5000) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
        }
        return done == bytes.size();
    }

    // Reads until done(received) holds, the line hangs up or the time is over.
    // Every read() result is kept separately in chunks when asked for.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &done, int ms,
                         QList<QByteArray> *chunks = nullptr)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (!done(got) && !m_hungUp) {
            const qint64 left = ms - timer.elapsed();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, n);
                if (chunks)
                    chunks->append(QByteArray(buf, n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                m_hungUp = true; // EOF or EIO: the other end has hung up
            }
        }
        return got;
    }

    // Everything up to and including the prompt, the very last byte of an answer.
    QByteArray readPrompt(int ms = 5000, QList<QByteArray> *chunks = nullptr)
    {
        return readUntil([](const QByteArray &b) { return b.endsWith('>'); }, ms, chunks);
    }

    // Whatever arrives within ms: for checking that nothing does.
    QByteArray readFor(int ms)
    {
        return readUntil([](const QByteArray &) { return false; }, ms);
    }

    QByteArray transact(const QByteArray &command, int ms = 5000)
    {
        if (!send(command + '\r'))
            return {};
        return readPrompt(ms);
    }

    // True once a read has seen EOF or EIO.
    bool hungUp() const { return m_hungUp; }

private:
    int m_fd = -1;
    bool m_hungUp = false;
};
