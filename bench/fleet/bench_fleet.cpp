// The fleet's sweep (TFleetSweep, as `fleet backup` runs it) over many
// emulated stations on loopback TCP, each tarn-emu pacing 38400 baud: for
// each --jobs, the sweep's wall time against the ideal (the sum of the
// single-station read times divided by the jobs, or the slowest station,
// whichever is larger), the library's time per station (wall, and the
// processor time of the sweep's writer thread, where the library works) and
// the peak memory of the process. The single-station times come from the --jobs 1 sweep, which
// reads one station at a time; all stations hold the same sample controller,
// so that sweep runs over a sample of them (--single) and its mean stands for
// every station. Each sweep writes a fresh library (every station a new
// revision); a second sweep at 32 jobs finds them all
// unchanged and adds one commit.
//
//   bench_fleet [--stations N] [--single K] [--baud B] [--jobs 1,8,32,128]
#include "common/EmuProcess.h"

#include "fleet/FleetSweep.h"
#include "library/Library.h"
#include "library/Roster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Run {
    double Wall = 0;       // s
    double LibraryMs = 0;  // per station, wall
    double ThreadCpuMs = 0; // per station: the processor time of the sweep's writer (the library)
    int Failed = 0;
    int Commits = 0;       // added by the sweep
    std::vector<double> StationSeconds; // each station's read over its link
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int commits(const QString &lib)
{
    QProcess git;
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), lib, QStringLiteral("rev-list"), QStringLiteral("--count"),
                                      QStringLiteral("main")});
    git.waitForFinished(30000);
    return QString::fromLatin1(git.readAllStandardOutput()).trimmed().toInt();
}

Run sweep(Library::TLibrary &library, const Library::TRoster &stations, int jobs)
{
    const int before = commits(library.Path());
    Fleet::TSweepOptions options;
    options.Jobs = jobs;
    options.Label = QStringLiteral("bench_fleet");
    Fleet::TFleetSweep sweep(library, stations, options);
    QEventLoop loop;
    QObject::connect(&sweep, &Fleet::TFleetSweep::Finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    sweep.Start();
    loop.exec();
    Run r;
    r.Wall = clock.elapsed() / 1000.0;
    r.ThreadCpuMs = sweep.LibraryProcessorMs() / std::max<qsizetype>(1, stations.size());
    r.LibraryMs = double(sweep.LibraryMs()) / std::max<qsizetype>(1, stations.size());
    r.Failed = sweep.FailedCount();
    for (const Fleet::TStationOutcome &o : sweep.Outcomes())
        r.StationSeconds.push_back(o.LinkMs / 1000.0); // the library works beside the links, in its writer
    r.Commits = commits(library.Path()) - before;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int stations = 200, single = 10, baud = 38400;
    QList<int> jobsList{1, 8, 32, 128};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--stations"))
            stations = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--single"))
            single = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--baud"))
            baud = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--jobs")) {
            jobsList.clear();
            for (const QString &j : args[i + 1].split(QLatin1Char(',')))
                jobsList << j.toInt();
        }
    }
    single = std::clamp(single, 1, stations);
    std::printf("fleet sweep: %d stations on loopback TCP at %d baud; %d cores, load %s at the start\n", stations, baud,
                QThread::idealThreadCount(), qPrintable(loadAverage()));
    std::fflush(stdout);

    std::vector<std::unique_ptr<EmuProcess>> emus;
    Library::TRoster roster;
    for (int i = 0; i < stations; ++i) {
        // --baud 0: the emulators at full speed (the library's share alone).
        auto emu = std::make_unique<EmuProcess>(baud > 0 ? QStringList{QStringLiteral("--baud"), QString::number(baud)}
                                                         : QStringList());
        if (!emu->startListening()) {
            std::fprintf(stderr, "emulator %d did not start\n", i + 1);
            return 1;
        }
        Library::TRosterStation s;
        s.Key = QStringLiteral("azs%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        s.Name = s.Key;
        s.Link = QStringLiteral("tcp://%1").arg(emu->address());
        roster << s;
        emus.push_back(std::move(emu));
    }

    QTemporaryDir tmp;
    int libs = 0;
    const auto freshLibrary = [&] {
        auto library = std::make_unique<Library::TLibrary>(tmp.filePath(QStringLiteral("lib%1").arg(++libs)));
        library->SetAuthor(QStringLiteral("bench"), QStringLiteral("bench@example.org"));
        Library::SaveRoster(*library, roster, QStringLiteral("roster"));
        return library;
    };

    // One station at a time over the sample: the single-station times.
    double singleSum = 0, slowest = 0;
    {
        auto library = freshLibrary();
        const Run r = sweep(*library, roster.mid(0, single), 1);
        for (double s : r.StationSeconds) {
            singleSum += s;
            slowest = std::max(slowest, s);
        }
        const double mean = singleSum / std::max<size_t>(1, r.StationSeconds.size());
        std::printf("--jobs   1 over %3d stations: wall %7.2f s, ideal %7.2f s, ratio %.3f; library %5.1f ms/station; "
                    "processor %4.1f ms/station; failed %d; peak %.0f MB; a station %.2f s\n",
                    single, r.Wall, singleSum, r.Wall / singleSum, r.LibraryMs, r.ThreadCpuMs, r.Failed, peakMegabytes(), mean);
        std::fflush(stdout);
        singleSum = mean * stations; // every station holds the same sample
    }
    // The second, unchanged sweep at 32 jobs (else at the largest below 100).
    int unchangedJobs = 0;
    for (int jobs : jobsList)
        if (jobs > 1 && jobs < 100 && unchangedJobs != 32)
            unchangedJobs = jobs;
    for (int jobs : jobsList) {
        if (jobs <= 1)
            continue;
        auto library = freshLibrary();
        const Run r = sweep(*library, roster, jobs);
        const double ideal = std::max(singleSum / jobs, slowest);
        std::printf("--jobs %3d over %3d stations: wall %7.2f s, ideal %7.2f s, ratio %.3f; library %5.1f ms/station; "
                    "processor %4.1f ms/station; failed %d; peak %.0f MB; commits %d\n",
                    jobs, stations, r.Wall, ideal, r.Wall / ideal, r.LibraryMs, r.ThreadCpuMs, r.Failed, peakMegabytes(), r.Commits);
        std::fflush(stdout);
        if (jobs == unchangedJobs) {
            const Run again = sweep(*library, roster, jobs);
            std::printf("  again, all unchanged:      wall %7.2f s; library %5.1f ms/station; processor %4.1f ms/station; "
                        "failed %d; commits %d\n",
                        again.Wall, again.LibraryMs, again.ThreadCpuMs, again.Failed, again.Commits);
            std::fflush(stdout);
        }
    }
    std::printf("load %s at the end\n", qPrintable(loadAverage()));
    return 0;
}
