#pragma once

#include "Clock.h"
#include "Options.h"
#include "Recorder.h"
#include "Shell.h"

#include <deque>
#include <string>

namespace emu {

// The controller's end of the cable: a pseudo-terminal, a real serial device
// or a connection on a loopback TCP port (adopt), and the queue of bytes going
// out, paced and cut into pieces as the options ask.
class Line {
public:
    Line(const Options &opts, Recorder &recorder);
    ~Line();

    bool open(std::string &error);
    bool makeLink(std::string &error);
    void removeLink();
    const std::string &path() const { return m_path; }
    int fd() const { return m_fd; }
    bool isPty() const { return m_keepFd >= 0; }

    // A connection becomes the line (--listen); drop() ends it, and what was
    // still to go out to it is dropped too.
    void adopt(int fd);
    void drop();
    bool isSocket() const { return m_socket; }

    // Time one byte takes on the wire at the set baud rate; zero at full speed.
    Nanos byteTime() const { return m_byteTime; }

    void queue(const Reply &reply);
    // Writes every byte that is due by now.
    void service(Clock::time_point now);
    bool wantsWrite() const { return m_blocked; }
    // When service() has more to do; Clock::time_point::max() when nothing is pending.
    Clock::time_point nextWake(Clock::time_point now) const;

    // After a hang-up was queued and its bytes are out: true once the other
    // end has read them (or given up reading), so that closing loses nothing.
    bool hangupReady(Clock::time_point now) const;
    void hangup();

private:
    struct Piece {
        std::string bytes;
        std::size_t pos = 0;
        Clock::time_point notBefore;
        Nanos gapBefore{0};
        bool endsWithPrompt = false;
        bool hangup = false;
        bool closesGate = false;
        std::string gateCommand;
        bool started = false;
        Clock::time_point start;
    };

    bool openPty(std::string &error);
    bool openDevice(std::string &error);
    std::size_t pendingOnSlave() const;

    const Options &m_opts;
    Recorder &m_recorder;
    int m_fd = -1;
    int m_keepFd = -1;          // our own slave descriptor: the tool may close and reopen freely
    bool m_socket = false;
    std::string m_path;
    std::string m_linkMade;
    Nanos m_byteTime{0};
    std::deque<Piece> m_queue;
    Clock::time_point m_lineFree; // when the last byte sent has left
    bool m_blocked = false;
    bool m_hangupPending = false;
    Clock::time_point m_hangupSince;
};

} // namespace emu
