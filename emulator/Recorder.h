#pragma once

#include "Clock.h"

#include <cstdio>
#include <string>

namespace emu {

// Appends one line per received command, per prompt sent and per turn of the gate:
//   <us since start>\tcmd\t<escaped raw bytes>   <us since start>\tprompt\t
//   <us since start>\tgate\t<escaped command>    <us since start>\trelease\t
// Every line is flushed at once so that a reader sees it right after the event.
// The gate's closing is also announced on stdout ("gate\t<escaped command>"),
// for a test that watches the emulator's output rather than the record.
class Recorder {
public:
    Recorder(Clock::time_point start) : m_start(start) {}
    ~Recorder();
    bool open(const std::string &path);
    void command(Clock::time_point firstByte, const std::string &raw);
    void prompt(Clock::time_point lastByte);
    void gate(Clock::time_point at, const std::string &command);
    void release(Clock::time_point at);

private:
    void line(Clock::time_point at, const char *kind, const std::string &text);

    Clock::time_point m_start;
    std::FILE *m_file = nullptr;
};

} // namespace emu
