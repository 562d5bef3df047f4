// Peak memory of reading a table text at the size cap (4 MB): rows of
// "level;volume", one line of two million cells, and the rows in UTF-16. Each case runs in a
// child process of its own so that its peak is its alone; the figure is the
// child's peak resident set against the input's size.
#include "config/Error.h"
#include "config/TableText.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray rows()
{
    QByteArray text;
    for (int i = 0; text.size() < 4 * 1024 * 1024 - 64; ++i)
        text += QByteArray::number(i * 10) + ';' + QByteArray::number(i * 100) + '.'
            + QByteArray::number(i % 1000000).rightJustified(6, '0') + "\r\n";
    return text;
}

// Made in place, so that the child's peak before the read is the input's.
QByteArray cells()
{
    QByteArray text;
    text.reserve(2 + 2 * 2000000);
    text += '0';
    for (int i = 0; i < 2000000; ++i)
        text += ";1";
    return text += '\n';
}

// The rows as a spreadsheet saves "Unicode text": UTF-16 with its mark.
QByteArray rowsUtf16()
{
    const QByteArray latin = rows().left(4 * 1024 * 1024 / 2 - 64);
    QByteArray text;
    text.reserve(2 + 2 * latin.size());
    text += "\xFF\xFE";
    for (const char c : latin)
        text.append(c).append('\0');
    return text;
}

// Runs make() then the read in a child; prints the child's peak.
void measure(const char *name, QByteArray (*make)())
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const QByteArray text = make();
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        const char *outcome = "read";
        try {
            (void)ReadTableText(text);
        } catch (const TError &) {
            outcome = "refused";
        }
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        std::printf("%-40s input %5.1f MB, %s; peak %6.1f MB (%.1f × the input; before the read %.1f MB)\n", name,
                    text.size() / 1048576.0, outcome, after.ru_maxrss / 1024.0,
                    after.ru_maxrss * 1024.0 / double(text.size()), before.ru_maxrss / 1024.0);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    measure("4 MB of rows \"level;volume\"", rows);
    measure("two million cells on one line", cells);
    measure("4 MB of rows in UTF-16", rowsUtf16);
    return 0;
}
