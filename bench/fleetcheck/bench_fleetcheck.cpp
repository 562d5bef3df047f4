// fleet check over a service company's fleet: 2,000 stations in the roster,
// each with its revisions in the library (the library benchmark's
// generator), checked against a template of three fields as a user runs it:
// `tarn-conf-cli fleet check` as a tool run, the readable report and --json,
// and one group of a tenth of the fleet. Each figure is the median of its
// rounds, with the spread and the processor time beside it.
#include "common/LibraryGenerator.h"
#include "common/ToolRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

int Stations = 2000;
int Revisions = 3;
constexpr int Rounds = 5;

struct Figure {
    double median = 0, low = 0, high = 0;
    double cpu = 0; // the median processor time of the runs
};

double childCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

Figure measure(const std::function<void()> &run)
{
    std::vector<double> ms, cpu;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer t;
        const double c0 = childCpuMs();
        t.start();
        run();
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(childCpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms.front(), ms.back(), cpu[cpu.size() / 2]};
}

void print(const char *what, const Figure &f, const char *target)
{
    std::printf("%-46s %8.1f ms (%.1f–%.1f), processor %7.1f ms  %s\n", what, f.median, f.low, f.high, f.cpu, target);
    std::fflush(stdout);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// The check's run: every station reported, none failed; status 4 (some differ) is its answer here.
bool check(const QStringList &args, int stations, bool json)
{
    const ToolRun r = runTool(QStringLiteral(TARN_CLI_PATH), QStringList{QStringLiteral("fleet"), QStringLiteral("check")} + args,
                              {}, 600000);
    const int reported = json ? int(r.out.count('\n')) : int(r.out.count(": отличается") + r.out.count(": соответствует"));
    if (r.status != 4 || reported != stations) {
        std::fprintf(stderr, "fleet check %s: status %d, %d stations reported of %d\n%s\n",
                     qPrintable(args.join(' ')), r.status, reported, stations, r.err.constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // `bench_fleetcheck STATIONS REVISIONS` for a smaller or larger fleet.
    if (argc >= 3) {
        Stations = std::max(10, atoi(argv[1]));
        Revisions = std::max(1, atoi(argv[2]));
    }
    QTemporaryDir tmp;
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("HOME", tmp.path().toUtf8());
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toUtf8());
    const QString dir = tmp.filePath(QStringLiteral("library"));

    // The roster: every station, a tenth of them in group "g0".
    QByteArray roster = "station;name;link;group\n";
    for (int s = 0; s < Stations; ++s)
        roster += (Library::StationKey(LibraryGenerator::station(s, 0)) + QLatin1Char(';')
                   + LibraryGenerator::stationName(s) + QStringLiteral(";tcp://10.0.%1.%2:4001;g%3\n")
                                                            .arg(s / 250)
                                                            .arg(s % 250 + 1)
                                                            .arg(s % 10))
                      .toUtf8();
    QElapsedTimer made;
    made.start();
    if (!LibraryGenerator::generate(dir, Stations, Revisions, {{"fleet/roster.csv", roster}}))
        return 1;
    const QString tmpl = tmp.filePath(QStringLiteral("fleet.tmpl"));
    {
        QFile f(tmpl);
        if (!f.open(QIODevice::WriteOnly)
            || f.write("# the exchange moved, the host answers slower, tank 2's height\n"
                       "www.server = exchange.tarn.example\n"
                       "host.timeout = 45\n"
                       "tanks.1.hmax = 3000\n")
                < 0)
            return 1;
    }
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    std::printf("library: %d stations in the roster, %d revisions each, %d commits (made in %.1f s through git "
                "fast-import)\n",
                Stations, Revisions, Stations * Revisions + 1, made.nsecsElapsed() / 1e9);
    bool ok = true;
    const QStringList lib{QStringLiteral("--library"), dir};
    print("fleet check, every station (a tool run)", measure([&] {
              ok = check(QStringList{tmpl} + lib, Stations, false) && ok;
          }), "(asked: at most 5 s for 2,000 stations)");
    print("fleet check --json, every station", measure([&] {
              ok = check(QStringList{tmpl, QStringLiteral("--json")} + lib, Stations, true) && ok;
          }), "");
    print("fleet check --group, a tenth of the stations", measure([&] {
              ok = check(QStringList{tmpl, QStringLiteral("--group"), QStringLiteral("g0")} + lib, Stations / 10, false)
                  && ok;
          }), "");
    print("tarn-conf-cli --version (the start alone)", measure([&] {
              runTool(QStringLiteral(TARN_CLI_PATH), {QStringLiteral("--version")});
          }), "");
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return ok ? 0 : 1;
}
