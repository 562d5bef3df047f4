#pragma once

#include "Clock.h"
#include "Options.h"
#include "Recorder.h"
#include "Station.h"

#include <string>
#include <vector>

namespace emu {

// What the controller sends for one event: bytes that may start going out at
// notBefore; a prompt as the last byte, or a hang-up once they are out.
struct Reply {
    std::string bytes;
    bool endsWithPrompt = false;
    bool hangup = false;
    Clock::time_point notBefore;
};

// The controller's shell: collects bytes into commands (a command ends at CR,
// LF bytes are ignored), runs them against the station's files and answers.
class Shell {
public:
    static constexpr std::size_t kMaxLine = 1024;

    Shell(const Options &opts, const Station &station, Recorder &recorder)
        : m_opts(opts), m_station(station), m_recorder(recorder) {}

    void greeting(Clock::time_point now, std::vector<Reply> &out);
    // arrived: when the byte was read; onWire: when it would have arrived at the set baud rate.
    void feed(unsigned char c, Clock::time_point arrived, Clock::time_point onWire,
              std::vector<Reply> &out);

private:
    void runLine(Clock::time_point onWire, std::vector<Reply> &out);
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
};

} // namespace emu
