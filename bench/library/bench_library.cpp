// The station library at the size of a service company's: 1,000 stations with
// 20 revisions each (20,000 commits, one station each, in turn). Generated
// through `git fast-import` in one stream, then measured as a user meets it:
// `library list` and `library log` as runs of the command-line tool, the
// commit that follows a read, and a sync into an empty clone through a bare
// remote on disk. Each figure is the median of its rounds, with the spread.
#include "common/LibraryGenerator.h"
#include "common/ToolRun.h"
#include "config/Error.h"
#include "library/Events.h"
#include "library/Library.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <sys/resource.h>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

int Stations = 1000;
int Revisions = 20;
constexpr int Rounds = 7;

using LibraryGenerator::station;

struct Figure {
    double median = 0, low = 0, high = 0;
    double cpu = 0; // the median processor time (this program and the runs it waited for)
};

double cpuMs()
{
    double ms = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        ms += (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    }
    return ms;
}

// On a machine shared with other work the wall time grows with the load;
// the processor time beside it is the program's own cost.
Figure measure(int rounds, const std::function<void()> &run)
{
    std::vector<double> ms, cpu;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        const double c0 = cpuMs();
        t.start();
        run();
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(cpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms.front(), ms.back(), cpu[cpu.size() / 2]};
}

void print(const char *what, const Figure &f, const char *target)
{
    std::printf("%-50s %8.1f ms (%.1f–%.1f), processor %7.1f ms  %s\n", what, f.median, f.low, f.high, f.cpu,
                target);
    std::fflush(stdout);
}

bool cli(const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral(TARN_CLI_PATH), args, {}, 600000);
    if (r.status != 0)
        std::fprintf(stderr, "tarn-conf-cli %s: %s\n", qPrintable(args.join(' ')), r.err.constData());
    return r.status == 0;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // `bench_library STATIONS REVISIONS [nosync]` for a smaller or larger
    // library, without the syncs (minutes at the full size).
    if (argc >= 3) {
        Stations = std::max(1, atoi(argv[1]));
        Revisions = std::max(1, atoi(argv[2]));
    }
    const bool syncs = !(argc >= 4 && qstrcmp(argv[3], "nosync") == 0);
    QTemporaryDir tmp;
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("HOME", tmp.path().toUtf8());
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toUtf8());
    const QString dir = tmp.filePath(QStringLiteral("library"));
    QElapsedTimer made;
    made.start();
    if (!LibraryGenerator::generate(dir, Stations, Revisions))
        return 1;
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    std::printf("library: %d stations, %d revisions each, %d commits (made in %.1f s through git fast-import)\n",
                Stations, Revisions, Stations * Revisions, made.nsecsElapsed() / 1e9);
    const QString first = Library::StationKey(station(0, 0));
    const QString last = Library::StationKey(station(Stations - 1, 0));
    bool ok = true;
    try {
        print("library list (a tool run)", measure(Rounds, [&] {
                  ok = cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--library"), dir}) && ok;
              }), "(asked: under 500 ms)");
        // The first log reads every commit's stations once and keeps what
        // each changed beside the repository; the logs after it read that.
        print("library log, the first ever (makes the index)", measure(1, [&] {
                  ok = cli({QStringLiteral("library"), QStringLiteral("log"), first, QStringLiteral("--library"), dir}) && ok;
              }), "");
        print("library log, the first station (a tool run)", measure(Rounds, [&] {
                  ok = cli({QStringLiteral("library"), QStringLiteral("log"), first, QStringLiteral("--library"), dir}) && ok;
              }), "(asked: under 500 ms)");
        print("library log, the last station (a tool run)", measure(Rounds, [&] {
                  ok = cli({QStringLiteral("library"), QStringLiteral("log"), last, QStringLiteral("--library"), dir}) && ok;
              }), "(asked: under 500 ms)");
        print("tarn-conf-cli --version (the start alone)", measure(Rounds, [&] {
                  runTool(QStringLiteral(TARN_CLI_PATH), {QStringLiteral("--version")});
              }), "");

        // The commit after a read: a changed station recorded as the tool
        // records it, each round another station.
        {
            Library::TLibrary lib(dir);
            int round = 0;
            print("commit after a read (RecordRead, in the program)", measure(Rounds * 3, [&] {
                      const int s = (round * 37) % Stations;
                      TTankTables tables;
                      ResetTankTables(tables);
                      const QString id = Library::RecordRead(lib, station(s, Revisions + round++), tables, {},
                                                             QStringLiteral("COM3"));
                      ok = !id.isEmpty() && ok;
                  }), "(asked: under 50 ms)");
        }
        const ToolRun status = runTool(QStringLiteral("git"), {QStringLiteral("-C"), dir, QStringLiteral("status"),
                                                                QStringLiteral("--porcelain")});
        if (status.status != 0 || !status.out.isEmpty()) {
            std::fprintf(stderr, "git status after the commits: %s%s\n", status.out.constData(), status.err.constData());
            ok = false;
        }

        if (!syncs) {
            std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
            return ok ? 0 : 1;
        }
        // Sharing: the library into a bare remote, then into an empty clone.
        const QString remote = tmp.filePath(QStringLiteral("remote.git"));
        runTool(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"),
                                        QStringLiteral("-b"), QStringLiteral("main"), remote});
        print("sync into an empty bare remote (the whole history)", measure(1, [&] {
                  Library::TLibrary lib(dir);
                  ok = lib.Sync(remote).Pushed && ok;
              }), "");
        int clones = 0;
        print("sync of an empty library from that remote", measure(1, [&] {
                  Library::TLibrary lib(tmp.filePath(QStringLiteral("clone%1").arg(++clones)));
                  ok = lib.Sync(remote).Fetched > 0 && lib.Stations().size() == Stations && ok;
              }), "");
        std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    } catch (const TError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.FullText()));
        return 1;
    }
    return ok ? 0 : 1;
}
