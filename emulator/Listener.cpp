/*
 * Opens a listening TCP socket on a loopback address and hands out its connections one by one. The
 * option parser's check and open() go through the same address test, so both accept the same
 * hosts. open() has to succeed before accept() is called; the connections belong to the caller,
 * the listening socket to this object.
 */
#include "Listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emu {

namespace {

// The address for host and port; false when host is no loopback address.
bool loopback(const std::string &host, long port, sockaddr_storage &out, socklen_t &size)
{
    out = {};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&out);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127)
            return false;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<unsigned short>(port));
        size = sizeof *v4;
        return true;
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&out);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return false;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<unsigned short>(port));
        size = sizeof *v6;
        return true;
    }
    // Only addresses in digits get through; a name such as localhost parses as neither kind and is
    // not looked up.
    return false;
}

} // namespace

Listener::~Listener()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool Listener::isLoopback(const std::string &host)
{
    sockaddr_storage address;
    socklen_t size = 0;
    return loopback(host, 0, address, size);
}

bool Listener::open(const std::string &host, long port, std::string &error)
{
    sockaddr_storage address;
    socklen_t size = 0;
    if (!loopback(host, port, address, size)) {
        error = "--listen: " + host + " is not a loopback address";
        return false;
    }
    // The first step that fails ends the chain and leaves its errno for the message. SO_REUSEADDR
    // lets a restart bind the port while old connections are still timing out.
    m_fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (m_fd < 0 || setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || bind(m_fd, reinterpret_cast<const sockaddr *>(&address), size) != 0 || listen(m_fd, 8) != 0
        || getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // getsockname() has overwritten the address, so a request for port 0 shows the port the system
    // chose.
    const unsigned short bound = address.ss_family == AF_INET
        ? ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port)
        : ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    m_address = (address.ss_family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(bound);
    return true;
}

int Listener::accept()
{
    // On Linux an accepted socket does not inherit the non-blocking flag from the listener, so it
    // is asked for here.
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        // Each reply goes out as it is written, as bytes on a cable do.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

} // namespace emu
