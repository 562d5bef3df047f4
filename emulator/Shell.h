#pragma once

#include "Clock.h"
#include "Options.h"
#include "Recorder.h"
#include "Station.h"

#include <string>
#include <vector>

namespace emu {

// What the controller sends for one event: bytes that may start going out at
// notBefore; a prompt as the last byte, or a hang-up once they are out; or
// the gate closing on a command once they are out.
struct Reply {
    std::string bytes;
    bool endsWithPrompt = false;
    bool hangup = false;
    Clock::time_point notBefore;
    bool closesGate = false;
    std::string gateCommand;    // with closesGate: the command held
    bool interrupts = false;    // Ctrl+C: what is still to go out before it is dropped
};

// The controller's shell: collects bytes into commands (a command ends at CR,
// LF bytes are ignored), runs them against the station's files and answers.
// The gate (--gate) holds one command's answer until release(); commands that
// arrive meanwhile are recorded and wait, as for a controller busy with that one.
class Shell {
public:
    static constexpr std::size_t kMaxLine = 1024;

    Shell(const Options &opts, const Station &station, Recorder &recorder)
        : m_opts(opts), m_station(station), m_recorder(recorder) {}

    void greeting(Clock::time_point now, std::vector<Reply> &out);
    // A new connection (--listen): a fresh line, whatever the one before left
    // unfinished forgotten, and the greeting.
    void connected(Clock::time_point now, std::vector<Reply> &out);
    // arrived: when the byte was read; onWire: when it would have arrived at the set baud rate.
    void feed(unsigned char c, Clock::time_point arrived, Clock::time_point onWire,
              std::vector<Reply> &out);
    // Lets the held command go on: its answer, then whatever arrived meanwhile.
    // Does nothing when no command is held.
    void release(Clock::time_point now, std::vector<Reply> &out);

private:
    struct Command {
        std::string raw;            // bytes before the CR, LF included (as recorded)
        std::size_t textLength = 0; // bytes before the CR without LF
        Clock::time_point onWire;
    };

    void runLine(const Command &command, std::vector<Reply> &out);
    // The answer to one command line (LF bytes left out); echoSize: how many of
    // its first bytes are the echo.
    Reply respond(const std::string &text, bool overlong, Clock::time_point onWire, std::size_t &echoSize);
    // True for the command the gate holds: the --gate-count-th that starts with --gate.
    bool gateCloses(const std::string &text);
    // Fills body with the answer lines; returns false when the command must not be answered.
    bool execute(const std::string &text, std::string &body);
    void rdfile(const std::vector<std::string> &args, std::string &body);
    bool wrfile(const std::vector<std::string> &args, std::string &body);

    const Options &m_opts;
    const Station &m_station;
    Recorder &m_recorder;

    std::string m_raw;          // bytes before the CR, LF included (as recorded)
    std::size_t m_textLength = 0; // bytes before the CR without LF
    bool m_inLine = false;
    Clock::time_point m_firstByte;
    long m_commands = 0;
    long m_wrfiles = 0;
    bool m_done = false;        // silent or hung up: nothing more is answered

    long m_gateMatches = 0;
    bool m_holding = false;
    std::string m_heldText;     // --gate-before-run: the command, run at the release
    bool m_heldOverlong = false;
    Reply m_heldReply;          // otherwise: what is left of its answer after the echo
    std::vector<Command> m_waiting; // received while holding
};

} // namespace emu
