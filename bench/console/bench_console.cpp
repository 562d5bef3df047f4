// Feeds 20 MB of controller output through the console's log in chunks of at
// most 1024 bytes, as the port hands them over, and prints the rate and the
// peak memory: plain, with the lines' times shown, and with the times shown
// and a capture to a file running. Then a find over a log of one million
// lines. Run with QT_QPA_PLATFORM=offscreen.
#include "Console.h"
#include "LogView.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A hex dump as "rdfile" sends it: 16 pairs a line, CR LF.
QByteArray dumpStream(qsizetype total)
{
    QByteArray stream;
    int n = 0;
    while (stream.size() < total) {
        QByteArray line;
        for (int i = 0; i < 16; ++i)
            line += QByteArray::number((n++ * 37) & 0xFF, 16).rightJustified(2, '0').toUpper() + ' ';
        line.chop(1);
        stream += line + "\r\n";
    }
    stream.truncate(total);
    return stream;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Took {
    double wall;
    double cpu; // the processor time: what the other programs on a busy machine do not change
};

// Chunks of varying size up to 1024, as a serial port delivers them.
Took feed(TConsole &console, const QByteArray &stream)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuSeconds();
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
    return Took{timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
}

void report(const char *what, double mb, Took took)
{
    std::printf("console AppendLog, %s: %.1f MB in %.2f s = %.1f MB/s (%.0f x a 9600-baud line); "
                "processor time %.2f s = %.1f MB/s\n",
                what, mb, took.wall, mb / took.wall, (mb * 1e6 / took.wall) / 960.0, took.cpu, mb / took.cpu);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const qsizetype total = 20 * 1000 * 1000;
    const QByteArray stream = dumpStream(total);
    const double mb = double(total) / 1e6;
    {
        TTerminal terminal;
        TConsole console(&terminal);
        console.resize(900, 500);
        console.show();
        const long before = peakKiB();
        report("plain", mb, feed(console, stream));
        std::printf("peak memory: %.1f MB (%.1f MB before feeding), log lines: %d\n", peakKiB() / 1024.0,
                    before / 1024.0, console.mLog->lineCount());
    }
    {
        TTerminal terminal;
        TConsole console(&terminal);
        console.resize(900, 500);
        console.show();
        console.acTimes->setChecked(true);
        report("times shown", mb, feed(console, stream));
    }
    {
        TTerminal terminal;
        TConsole console(&terminal);
        console.resize(900, 500);
        console.show();
        console.acTimes->setChecked(true);
        console.StartCapture(tmp.filePath(QStringLiteral("capture.txt")));
        report("times shown and a capture running", mb, feed(console, stream));
        console.StopCapture();
    }
    {
        // One million lines of a controller's dump, one word near the top.
        TTerminal terminal;
        TConsole console(&terminal);
        console.resize(900, 500);
        console.show();
        console.AppendLog("Tank 1 TEMPERATURE 15\r\n");
        QByteArray block;
        for (int i = 0; i < 1000; ++i)
            block += "0C CE CE CE 20 D2 E0 F0 ED 2D CE E9 EB 00 00 " + QByteArray::number(i % 100).rightJustified(2, '0') + "\r\n";
        for (int i = 0; i < 1000; ++i)
            console.AppendLog(block);
        QCoreApplication::processEvents();
        TLogView *log = console.mLog;
        const auto timeFind = [&](const char *what, const QString &text) {
            log->setFindText(text, Qt::CaseInsensitive);
            QElapsedTimer timer;
            timer.start();
            const bool found = log->findNext(false);
            const double seconds = timer.nsecsElapsed() / 1e9;
            std::printf("find over %d lines, %s: %.3f s (%s)\n", log->lineCount(), what, seconds,
                        found ? "found" : "not found");
        };
        // From the caret at the top: the word is on the first line.
        timeFind("a word on the first line", QStringLiteral("temperature"));
        // From there to the end and round again: the whole log.
        timeFind("the same word again (round the whole log)", QStringLiteral("temperature"));
        timeFind("a word that is nowhere", QStringLiteral("pressure"));
        timeFind("Russian letters that are nowhere", QStringLiteral("давление"));
    }
    return 0;
}
