/*
 * Sends replies down a serial line at the pace a real wire would give. queue() cuts a reply into
 * pieces that carry its flags, service() writes what is due and acts on a flag once its piece is
 * done, and nextWake() tells the caller when to come back. A queued hang-up is only marked pending
 * by service(): hangupReady() says when the wait is over, and hangup() then closes. The destructor
 * calls hangup() too, so it must bear a second call.
 */
#include "Line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace emu {

namespace {

using namespace std::chrono_literals;

// A hung-up pseudo-terminal drops what its reader has not read yet: wait a
// little for the reader before closing.
constexpr auto kHangupSettle = 30ms;
constexpr auto kHangupMaxWait = 2s;
constexpr auto kHangupPoll = 10ms;

std::string sysError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool makeRaw(int fd)
{
    termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on. With VMIN 1 and
    // VTIME 0 a blocking read returns as soon as one byte is there.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// B0 marks a rate outside the list; openDevice() then leaves the port's speed as it finds it.
speed_t speedFor(long baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

} // namespace

Line::Line(const Options &opts, Recorder &recorder) : m_opts(opts), m_recorder(recorder)
{
    // Ten bits a byte, in nanoseconds: 9600 baud gives 1041666 ns. Without a rate the time stays
    // zero, which the other methods read as full speed.
    if (opts.baud > 0)
        m_byteTime = Nanos(10'000'000'000LL / opts.baud);
}

Line::~Line()
{
    hangup();
}

bool Line::open(std::string &error)
{
    return m_opts.device.empty() ? openPty(error) : openDevice(error);
}

bool Line::openPty(std::string &error)
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
        error = sysError("cannot open a pseudo-terminal");
        return false;
    }
    const char *name = ptsname(m_fd);
    if (!name) {
        error = sysError("ptsname");
        return false;
    }
    m_path = name;
    // The raw settings belong to the terminal, not to this descriptor, so a tool that opens the
    // path later finds them in place.
    m_keepFd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_keepFd < 0 || !makeRaw(m_keepFd)) {
        error = sysError("cannot set up " + m_path);
        return false;
    }
    fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool Line::openDevice(std::string &error)
{
    m_path = m_opts.device;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0 || !makeRaw(m_fd)) {
        error = sysError("cannot open " + m_path);
        return false;
    }
    const speed_t speed = speedFor(m_opts.baud);
    if (speed != B0) {
        termios tio {};
        if (tcgetattr(m_fd, &tio) == 0) {
            cfsetispeed(&tio, speed);
            cfsetospeed(&tio, speed);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    return true;
}

bool Line::makeLink(std::string &error)
{
    if (m_opts.link.empty())
        return true;
    // Symlink under a temporary name, then rename over the old one: the link
    // never points nowhere and never points at a half-made line.
    const std::string tmp = m_opts.link + ".tmp" + std::to_string(getpid());
    // A leftover with this name would make symlink() fail.
    unlink(tmp.c_str());
    if (symlink(m_path.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), m_opts.link.c_str()) != 0) {
        // The message is built first, since unlink() may change errno.
        error = sysError("cannot make the link " + m_opts.link);
        unlink(tmp.c_str());
        return false;
    }
    m_linkMade = m_opts.link;
    return true;
}

void Line::removeLink()
{
    if (m_linkMade.empty())
        return;
    // Only our own link: another emulator may have replaced it meanwhile.
    char target[4096];
    const ssize_t n = readlink(m_linkMade.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, std::size_t(n)) == m_path)
        unlink(m_linkMade.c_str());
    m_linkMade.clear();
}

void Line::adopt(int fd)
{
    drop();
    m_fd = fd;
    m_socket = true;
}

void Line::drop()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_queue.clear();
    m_blocked = false;
}

void Line::queue(const Reply &reply)
{
    if (reply.interrupts) {
        // What has begun to go out ends where it is; what has not is dropped.
        std::deque<Piece> kept;
        for (Piece &p : m_queue) {
            if (p.pos == 0)
                continue;
            // Cut to what was sent, the piece counts as finished at the next service(), which
            // still works out from it when the line is free. Its flags go because its real end is
            // never sent.
            p.bytes.resize(p.pos);
            p.endsWithPrompt = p.hangup = p.closesGate = false;
            kept.push_back(std::move(p));
        }
        m_queue = std::move(kept);
    }
    const std::size_t size = reply.bytes.size();
    const std::size_t step = m_opts.chunk > 0 ? std::size_t(m_opts.chunk) : std::max<std::size_t>(size, 1);
    std::size_t at = 0;
    // With chunk 50 a reply of 120 bytes becomes pieces of 50, 50 and 20; the second and third
    // wait for the gap, and only the third carries the flags. The body runs once even for an empty
    // reply, so that its flags are not lost.
    do {
        Piece p;
        p.bytes = reply.bytes.substr(at, step);
        p.notBefore = reply.notBefore;
        p.gapBefore = at == 0 ? Nanos(0) : Nanos(std::chrono::milliseconds(m_opts.gapMs));
        at += p.bytes.size();
        const bool last = at >= size;
        p.endsWithPrompt = last && reply.endsWithPrompt;
        p.hangup = last && reply.hangup;
        if (last && reply.closesGate) {
            p.closesGate = true;
            p.gateCommand = reply.gateCommand;
        }
        m_queue.push_back(std::move(p));
    } while (at < size);
}

void Line::service(Clock::time_point now)
{
    while (!m_queue.empty() && m_fd >= 0) {
        Piece &p = m_queue.front();
        if (!p.started) {
            p.start = std::max(p.notBefore, m_lineFree + p.gapBefore);
            p.started = true;
        }
        if (now < p.start)
            return;
        std::size_t due = p.bytes.size();
        if (m_byteTime.count() > 0) {
            // A byte is written when it would have fully arrived: byte k at start + (k+1) byte times.
            const auto done = std::size_t((now - p.start) / m_byteTime);
            due = std::min(due, done);
        }
        m_blocked = false;
        while (p.pos < due) {
            const ssize_t n = ::write(m_fd, p.bytes.data() + p.pos, due - p.pos);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    m_blocked = true;
                    return;
                }
                // Nobody can read the line any more; drop what was meant for it.
                p.pos = p.bytes.size();
                break;
            }
            p.pos += std::size_t(n);
        }
        // Counted from the schedule, not from now, so a late call does not delay what follows: at
        // 1 ms a byte, 10 bytes started at 0 free the line at 10 ms even when written at 12.
        m_lineFree = m_byteTime.count() > 0 ? p.start + m_byteTime * std::int64_t(p.pos) : now;
        if (p.pos < p.bytes.size())
            return;
        if (p.endsWithPrompt)
            m_recorder.prompt(Clock::now());
        if (p.closesGate)
            m_recorder.gate(Clock::now(), p.gateCommand);
        if (p.hangup && !m_hangupPending) {
            m_hangupPending = true;
            m_hangupSince = now;
        }
        m_queue.pop_front();
    }
}

Clock::time_point Line::nextWake(Clock::time_point now) const
{
    // No event tells that the reader has emptied its buffer, so hangupReady() has to be polled.
    if (m_hangupPending)
        return now + kHangupPoll;
    if (m_queue.empty() || m_blocked)
        return Clock::time_point::max();
    const Piece &p = m_queue.front();
    if (!p.started)
        return std::max(p.notBefore, m_lineFree + p.gapBefore);
    // With 3 bytes out at 1 ms each, the fourth is due at start + 4 ms.
    return p.start + m_byteTime * std::int64_t(p.pos + 1);
}

std::size_t Line::pendingOnSlave() const
{
    int n = 0;
    // Without a slave descriptor, as on a device or a socket, the count is 0 and hangupReady()
    // waits only for the settle time.
    if (m_keepFd < 0 || ioctl(m_keepFd, FIONREAD, &n) != 0)
        return 0;
    return std::size_t(std::max(n, 0));
}

bool Line::hangupReady(Clock::time_point now) const
{
    if (!m_hangupPending || !m_queue.empty())
        return false;
    const auto waited = now - m_hangupSince;
    if (waited < kHangupSettle)
        return false;
    // Unread bytes hold the close back from 30 ms up to 2 s; after that it goes ahead without
    // them.
    return pendingOnSlave() == 0 || waited >= kHangupMaxWait;
}

void Line::hangup()
{
    // isPty() looks at m_keepFd, so this choice comes before the members are reset.
    if (m_fd >= 0 && m_socket)
        shutdown(m_fd, SHUT_WR); // what was sent arrives before the end
    else if (m_fd >= 0 && !isPty())
        tcdrain(m_fd);
    if (m_fd >= 0)
        close(m_fd);
    if (m_keepFd >= 0)
        close(m_keepFd);
    // A second call must not close these numbers again: they may belong to another file by then.
    m_fd = -1;
    m_keepFd = -1;
    removeLink();
}

} // namespace emu
