#pragma once

#include <string>

namespace emu {

// A loopback TCP port that stands for the cable (--listen): the tool connects
// instead of opening a pseudo-terminal. One connection at a time: others wait
// in the queue until the one on the line leaves.
class Listener {
public:
    ~Listener();

    // host: a loopback address (127.0.0.0/8 or ::1); port 0 picks a free one.
    bool open(const std::string &host, long port, std::string &error);
    int fd() const { return m_fd; }
    // "127.0.0.1:PORT" or "[::1]:PORT", with the port actually bound.
    const std::string &address() const { return m_address; }
    // The next waiting connection, non-blocking; -1 when there is none.
    int accept();

    // True for the textual addresses that --listen allows.
    static bool isLoopback(const std::string &host);

private:
    int m_fd = -1;
    std::string m_address;
};

} // namespace emu
