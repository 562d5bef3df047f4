#pragma once
// A pseudo-terminal the test holds itself: the tool opens the slave as its
// serial port, the test plays the controller on the master.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPair {
public:
    PtyPair()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        m_slave = QString::fromLocal8Bit(ptsname(m_master));
        termios tio{};
        if (tcgetattr(m_master, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_master, TCSANOW, &tio);
        }
        // Hold the slave open too, so that the tool's closing it does not hang up the master.
        m_hold = ::open(m_slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    }
    ~PtyPair() { hangUp(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return m_master >= 0 && m_hold >= 0; }
    QString slave() const { return m_slave; }

    void write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }
    // What the tool sent, read until `until` bytes arrived or the time is up.
    QByteArray read(int until, int ms = 2000)
    {
        QByteArray out;
        QDeadlineTimer deadline(ms);
        while (out.size() < until && !deadline.hasExpired()) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }
    // Everything the tool sent so far, without waiting long.
    QByteArray drain(int ms = 50) { return read(1 << 30, ms); }
    // The controller goes away: the tool sees a hang-up.
    void hangUp()
    {
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_master >= 0)
            ::close(m_master);
        m_hold = m_master = -1;
    }

private:
    int m_master = -1;
    int m_hold = -1;
    QString m_slave;
};
