#pragma once

#include "Clock.h"

#include <cstdio>
#include <string>

namespace emu {

// Appends one line per received command and per prompt sent:
//   <us since start>\tcmd\t<escaped raw bytes>   or   <us since start>\tprompt\t
// Every line is flushed at once so that a reader sees it right after the event.
class Recorder {
public:
    Recorder(Clock::time_point start) : m_start(start) {}
    ~Recorder();
    bool open(const std::string &path);
    void command(Clock::time_point firstByte, const std::string &raw);
    void prompt(Clock::time_point lastByte);

private:
    void line(Clock::time_point at, const char *kind, const std::string &text);

    Clock::time_point m_start;
    std::FILE *m_file = nullptr;
};

} // namespace emu
