// Feeds 20 MB of controller output through the console's log in chunks of at
// most 1024 bytes, as the port hands them over, and prints the rate and the
// peak memory. Run with QT_QPA_PLATFORM=offscreen.
#include "Console.h"
#include "LogView.h"
#include "terminal/Terminal.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TTerminal terminal;
    TConsole console(&terminal);
    console.resize(900, 500);
    console.show();

    // A hex dump as "rdfile" sends it: 16 pairs a line, CR LF.
    QByteArray stream;
    const qsizetype total = 20 * 1000 * 1000;
    int n = 0;
    while (stream.size() < total) {
        QByteArray line;
        for (int i = 0; i < 16; ++i)
            line += QByteArray::number((n++ * 37) & 0xFF, 16).rightJustified(2, '0').toUpper() + ' ';
        line.chop(1);
        stream += line + "\r\n";
    }
    stream.truncate(total);
    // Chunks of varying size up to 1024, as a serial port delivers them.
    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    qsizetype at = 0;
    int size = 1;
    while (at < stream.size()) {
        size = size % 1024 + 97;
        const int len = int(std::min<qsizetype>(std::min(size, 1024), stream.size() - at));
        console.AppendLog(stream.mid(at, len));
        at += len;
        if ((at / len) % 64 == 0)
            QCoreApplication::processEvents(); // let the view repaint now and then
    }
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double mb = double(total) / 1e6;
    std::printf("console AppendLog: %.1f MB in %.2f s = %.1f MB/s (%.0f x a 9600-baud line)\n", mb, seconds,
                mb / seconds, (mb * 1e6 / seconds) / 960.0);
    std::printf("peak memory: %.1f MB (%.1f MB before feeding), log lines: %d\n", peakKiB() / 1024.0,
                before / 1024.0, console.mLog->lineCount());
    return 0;
}
