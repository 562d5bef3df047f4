// tarn-emu: stands in for the fuel-station controller at the other end of
// the serial cable (or behind a loopback TCP port). One thread, one poll() loop.
#include "Clock.h"
#include "Line.h"
#include "Listener.h"
#include "Options.h"
#include "Recorder.h"
#include "Shell.h"
#include "Station.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The read end is [0] and the write end [1]. The pair sits at file scope because a signal handler
// is given nothing but the signal number.
int g_signalPipe[2] = {-1, -1};

// Each signal as one byte on the pipe, for the poll() loop to act on.
void onSignal(int sig)
{
    // The handler can run between a failed call and the caller's look at errno, and write() may
    // change it, so the old value is put back.
    const int saved = errno;
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
    errno = saved;
}

bool setUpSignals()
{
    if (pipe(g_signalPipe) != 0)
        return false;
    // Non-blocking, so that a full pipe makes the handler's write() fail at once instead of
    // hanging the process.
    for (int fd : g_signalPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr); // releases the gate
    // Writing to a peer that has gone then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Turns the next wake time into poll()'s argument: -1 waits without limit, 0 returns at once. The
// cast cuts fractions off, so 1 ms is added: with 0.4 ms left the result is 1, where 0 would make
// the loop spin. A wake 5 s away gives 1000, and the loop then works out the rest anew.
int timeoutMs(emu::Clock::time_point now, emu::Clock::time_point wake)
{
    if (wake == emu::Clock::time_point::max())
        return -1;
    if (wake <= now)
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
    return int(std::min<long long>(ms, 1000));
}

} // namespace

int main(int argc, char **argv)
{
    using namespace emu;
    const Clock::time_point started = Clock::now();

    Options opts;
    if (const int rc = parseOptions(argc, argv, opts); rc >= 0)
        return rc;

    std::string error;
    Station station(opts.dir);
    // The cut comes after prepare(), which sets files of an odd size right and would undo it. A
    // negative configSize means no cut.
    if (!station.prepare(error)
        || (opts.configSize >= 0 && !station.shorten("config", std::size_t(opts.configSize), error))) {
        std::fprintf(stderr, "tarn-emu: %s\n", error.c_str());
        return 1;
    }
    Recorder recorder(started);
    if (!opts.record.empty() && !recorder.open(opts.record)) {
        std::fprintf(stderr, "tarn-emu: cannot open %s: %s\n", opts.record.c_str(), std::strerror(errno));
        return 1;
    }
    if (!setUpSignals()) {
        std::perror("tarn-emu: pipe");
        return 1;
    }

    Line line(opts, recorder);
    Listener listener;
    const bool listening = !opts.listenHost.empty();
    if (listening ? !listener.open(opts.listenHost, opts.listenPort, error) : !line.open(error)) {
        std::fprintf(stderr, "tarn-emu: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", listening ? listener.address().c_str() : line.path().c_str());
    // Stdout into a pipe is fully buffered, so without the flush a program waiting for this line
    // would not get it.
    std::fflush(stdout);
    if (!line.makeLink(error)) {
        std::fprintf(stderr, "tarn-emu: %s\n", error.c_str());
        return 1;
    }

    Shell shell(opts, station, recorder);
    std::vector<Reply> replies;
    if (!listening) // a connection gets its own
        shell.greeting(Clock::now(), replies);

    Clock::time_point rxFree = started; // when the last byte received would have arrived
    unsigned char buf[4096];
    for (;;) {
        // Replies left by the greeting or by the previous pass are queued here, which is why the
        // branches below can simply continue.
        for (const Reply &r : replies)
            line.queue(r);
        replies.clear();

        Clock::time_point now = Clock::now();
        line.service(now);
        now = Clock::now();
        if (line.hangupReady(now)) {
            line.hangup();
            return 0;
        }

        // poll() skips an entry whose descriptor is negative, so a missing line or a listener not
        // wanted now needs no separate case.
        pollfd fds[3] = {
            {line.fd(), short(POLLIN | (line.wantsWrite() ? POLLOUT : 0)), 0},
            {g_signalPipe[0], POLLIN, 0},
            // The next connection is taken once the line is free.
            {listening && line.fd() < 0 ? listener.fd() : -1, POLLIN, 0},
        };
        const int n = poll(fds, 3, timeoutMs(now, line.nextWake(now)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::perror("tarn-emu: poll");
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            char signals[64];
            const ssize_t count = read(g_signalPipe[0], signals, sizeof signals);
            bool stop = false;
            // The whole batch is gone through before stopping.
            for (ssize_t i = 0; i < count; ++i) {
                if (signals[i] == char(SIGUSR1))
                    shell.release(Clock::now(), replies);
                else
                    stop = true;
            }
            if (stop)
                break;
            continue;
        }
        if (fds[2].revents & POLLIN) {
            if (const int fd = listener.accept(); fd >= 0) {
                line.adopt(fd);
                shell.connected(Clock::now(), replies);
            }
            continue;
        }
        // Room to write needs nothing here: service() at the top of the loop does the sending.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;

        const ssize_t got = read(line.fd(), buf, sizeof buf);
        const Clock::time_point arrived = Clock::now();
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0) {
            if (line.isSocket()) {
                line.drop(); // the tool has left; the next connection may come
                continue;
            }
            if (line.isPty()) {
                // Cannot happen while we hold the slave open; do not spin if it does.
                poll(nullptr, 0, 10);
                continue;
            }
            std::fprintf(stderr, "tarn-emu: %s: the line is gone\n", line.path().c_str());
            line.hangup();
            return 1;
        }
        for (ssize_t i = 0; i < got; ++i) {
            // Bytes read in one go are spread out as a serial line would deliver them. With a byte
            // time of 1 ms, three bytes read at 10 ms on an idle line end at 11, 12 and 13; one
            // more read at 12 ends at 14.
            rxFree = std::max(rxFree, arrived) + line.byteTime();
            shell.feed(buf[i], arrived, rxFree, replies);
        }
    }

    line.hangup();
    return 0;
}
