/*
 * Sends what the commands print through one process-wide pointer, which starts at the real
 * standard streams and is redirected by a scope object for its lifetime. Scopes must end in
 * reverse order of creation, since each puts back the pointer it found.
 */
#include "Output.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// The process's own standard output and error, each write flushed at once.
class StandardStreams : public Output {
public:
    bool WriteOut(const QByteArray &bytes) override
    {
        // An empty array succeeds: fwrite returns 0, which equals its size.
        return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
            && std::fflush(stdout) == 0;
    }
    void WriteErr(const QByteArray &bytes) override
    {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    bool ErrIsTerminal() const override { return isatty(fileno(stderr)); }
};

StandardStreams g_standard;
Output *g_output = &g_standard;

} // namespace

Output &CurrentOutput()
{
    return *g_output;
}

OutputScope::OutputScope(Output &output) : m_previous(g_output)
{
    g_output = &output;
}

OutputScope::~OutputScope()
{
    g_output = m_previous;
}

} // namespace cli
