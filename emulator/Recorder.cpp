/*
 * Turns events of a session into tab-separated lines in a log file. The event methods hand a time,
 * a kind and a text to line(), which stamps them with the microseconds since the start time given
 * to the constructor. Before open() has succeeded line() writes nothing, but gate() still prints
 * to stdout.
 */
#include "Recorder.h"

namespace emu {

namespace {

// Printable ASCII as is, backslash as \\, other bytes as \xHH.
std::string escaped(const std::string &raw)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(raw.size());
    // The unsigned type keeps c >> 4 within 0..15 for bytes from 0x80 up. A tab turns into \x09
    // and CR into \x0D, so raw bytes can't split a field or a line.
    for (unsigned char c : raw) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            text += char(c);
        } else {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text;
}

} // namespace

Recorder::~Recorder()
{
    if (m_file)
        std::fclose(m_file);
}

bool Recorder::open(const std::string &path)
{
    // Append mode keeps the lines of earlier runs.
    m_file = std::fopen(path.c_str(), "ae");
    return m_file != nullptr;
}

void Recorder::command(Clock::time_point firstByte, const std::string &raw)
{
    line(firstByte, "cmd", escaped(raw));
}

void Recorder::prompt(Clock::time_point lastByte)
{
    line(lastByte, "prompt", std::string());
}

void Recorder::gate(Clock::time_point at, const std::string &command)
{
    const std::string text = escaped(command);
    line(at, "gate", text);
    std::printf("gate\t%s\n", text.c_str());
    std::fflush(stdout);
}

void Recorder::release(Clock::time_point at)
{
    line(at, "release", std::string());
}

void Recorder::line(Clock::time_point at, const char *kind, const std::string &text)
{
    if (!m_file)
        return;
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(at - m_start).count();
    std::fprintf(m_file, "%lld\t%s\t%s\n", us, kind, text.c_str());
    std::fflush(m_file);
}

} // namespace emu
