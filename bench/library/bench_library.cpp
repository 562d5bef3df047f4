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
#include "terminal/ConfigFile.h"
#include "config/CfgFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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

// A run of a program: its wall time and its peak memory (with the programs
// it waited for), through GNU time where the machine has it.
struct Run {
    double ms = 0;
    double mb = 0; // 0: not known
    bool ok = false;
};

Run timed(const QString &program, const QStringList &args, const QString &dir = {}, int okStatus = 0)
{
    static const bool gnuTime = QFileInfo::exists(QStringLiteral("/usr/bin/time"));
    QProcess p;
    p.setWorkingDirectory(dir);
    QElapsedTimer t;
    t.start();
    if (gnuTime)
        p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("@@ %M"), program} + args);
    else
        p.start(program, args);
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(-1))
        return r;
    r.ms = t.nsecsElapsed() / 1e6;
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == okStatus;
    const QByteArray err = p.readAllStandardError();
    const qsizetype at = err.lastIndexOf("@@ ");
    if (at >= 0)
        r.mb = err.mid(at + 3).trimmed().toDouble() / 1024;
    if (!r.ok)
        std::fprintf(stderr, "%s %s: %s\n", qPrintable(program), qPrintable(args.join(' ')), err.constData());
    return r;
}

// The median of rounds runs (before runs ahead of each, untimed), and the
// largest peak memory among them.
Run median(int rounds, const std::function<Run()> &run, const std::function<void()> &before = {})
{
    std::vector<double> ms;
    Run out;
    out.ok = true;
    for (int i = 0; i < rounds; ++i) {
        if (before)
            before();
        const Run r = run();
        ms.push_back(r.ms);
        out.mb = std::max(out.mb, r.mb);
        out.ok = out.ok && r.ok;
    }
    std::sort(ms.begin(), ms.end());
    out.ms = ms[ms.size() / 2];
    return out;
}

void side(const char *what, const Run &ours, const Run &git, const char *asked)
{
    std::printf("%-44s %9.0f ms %7.0f MB | git %9.0f ms %7.0f MB | ratio %5.2f time, %5.2f memory  %s\n", what,
                ours.ms, ours.mb, git.ms, git.mb, git.ms > 0 ? ours.ms / git.ms : 0.0, git.mb > 0 ? ours.mb / git.mb : 0.0,
                asked);
    std::fflush(stdout);
}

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
    // BENCH_KEEP=1 leaves the library behind, for a closer look (its path printed).
    tmp.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP"));
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("HOME", tmp.path().toUtf8());
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toUtf8());
    const QString dir = tmp.filePath(QStringLiteral("library"));
    QElapsedTimer made;
    made.start();
    if (!LibraryGenerator::generate(dir, Stations, Revisions))
        return 1;
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    if (!tmp.autoRemove())
        std::printf("library kept at %s\n", qPrintable(dir));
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

        // Side by side with the git command on the same repository, each a
        // run of a program (the tool's own start included).
        const QString gitProgram = QStringLiteral("git");
        const QString tool = QStringLiteral(TARN_CLI_PATH);
        const QStringList lib{QStringLiteral("--library"), dir};
        const auto g = [&](QStringList args) {
            return timed(gitProgram, QStringList{QStringLiteral("-C"), dir} + args);
        };
        std::printf("\nside by side with git (median of %d runs; memory: the peak of the runs)\n", Rounds);
        side("library list / git ls-tree",
             median(Rounds, [&] { return timed(tool, QStringList{QStringLiteral("library"), QStringLiteral("list")} + lib); }),
             median(Rounds, [&] { return g({QStringLiteral("ls-tree"), QStringLiteral("--name-only"), QStringLiteral("HEAD"), QStringLiteral("stations/")}); }),
             "(asked: 1.5)");
        side("library log / git log -- stations/KEY",
             median(Rounds, [&] { return timed(tool, QStringList{QStringLiteral("library"), QStringLiteral("log"), first} + lib); }),
             median(Rounds, [&] { return g({QStringLiteral("log"), QStringLiteral("--format=%H %at %an %s"), QStringLiteral("--"), QStringLiteral("stations/") + first}); }),
             "");
        const QStringList ids = QString::fromUtf8(runTool(gitProgram, {QStringLiteral("-C"), dir, QStringLiteral("log"),
                                                                      QStringLiteral("--format=%H"), QStringLiteral("--"),
                                                                      QStringLiteral("stations/") + first}).out).split('\n', Qt::SkipEmptyParts);
        if (ids.size() >= 2) {
            const QString a = ids.last(), b = ids.first();
            side("library diff KEY@ID KEY@ID / git diff ID ID",
                 median(Rounds, [&] { return timed(tool, QStringList{QStringLiteral("library"), QStringLiteral("diff"), first + '@' + a, first + '@' + b} + lib, {}, 1); }),
                 median(Rounds, [&] { return g({QStringLiteral("diff"), a, b, QStringLiteral("--"), QStringLiteral("stations/") + first}); }),
                 "(asked: 1.5; exit 1: they differ)");
        }
        const QString revisions = dir + QStringLiteral("/.git/tarn-conf/revisions");
        side("the first log (revisions file made) / git log --name-only",
             median(3, [&] { return timed(tool, QStringList{QStringLiteral("library"), QStringLiteral("log"), last} + lib); },
                    [&] { QFile::remove(revisions); }),
             median(3, [&] { return g({QStringLiteral("log"), QStringLiteral("--format=%H %P %ct"), QStringLiteral("--name-only")}); }),
             "(asked: 2 time, 2 memory)");
        {
            // A changed station committed: `library add` of its .cfg, against
            // git add and git commit of a changed file.
            int round = 0;
            const Run ours = median(Rounds, [&] {
                const QString cfg = tmp.filePath(QStringLiteral("add%1.cfg").arg(round));
                const int s = (round * 37) % Stations;
                TTankTables tables;
                ResetTankTables(tables);
                WriteFileAtomically(cfg, WriteCfg(station(s, Revisions + 100 + round++), tables));
                return timed(tool, QStringList{QStringLiteral("library"), QStringLiteral("add"), cfg, QStringLiteral("--station"),
                                               Library::StationKey(station(s, 0))} + lib);
            });
            int gitRound = 0;
            const Run theirs = median(Rounds, [&] {
                const QString file = QStringLiteral("stations/%1/station.cfg").arg(Library::StationKey(station((gitRound * 53 + 11) % Stations, 0)));
                QFile f(dir + '/' + file);
                if (f.open(QIODevice::Append))
                    f.write(QByteArray("<!-- ") + QByteArray::number(gitRound++) + " -->\r\n");
                f.close();
                Run add = g({QStringLiteral("add"), file});
                const Run commit = g({QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"), QStringLiteral("user.email=b@example.org"),
                                      QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Правка")});
                add.ms += commit.ms;
                add.mb = std::max(add.mb, commit.mb);
                add.ok = add.ok && commit.ok;
                return add;
            });
            side("library add / git add && git commit", ours, theirs, "(asked: 1.2)");
        }

        if (!syncs) {
            std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
            return ok ? 0 : 1;
        }
        // Sharing, side by side with git: the whole library into an empty
        // bare remote (git push), then a new library from it (git clone --no-local).
        {
            const QString ours = tmp.filePath(QStringLiteral("ours.git")), theirs = tmp.filePath(QStringLiteral("theirs.git"));
            for (const QString &r : {ours, theirs})
                runTool(gitProgram, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"), QStringLiteral("main"), r});
            side("library sync into an empty remote / git push",
                 timed(tool, QStringList{QStringLiteral("library"), QStringLiteral("sync"), QStringLiteral("--remote"), ours} + lib),
                 g({QStringLiteral("push"), QStringLiteral("-q"), theirs, QStringLiteral("main")}), "(asked: 1.5 time, 2 memory)");
            side("library sync into a new library / git clone",
                 timed(tool, {QStringLiteral("library"), QStringLiteral("sync"), QStringLiteral("--remote"), ours, QStringLiteral("--library"), tmp.filePath(QStringLiteral("new"))}),
                 timed(gitProgram, {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--no-local"), theirs, tmp.filePath(QStringLiteral("cloned"))}),
                 "(asked: 1.5 time, 2 memory)");
            // A few revisions more, synced into that remote: as quick as a sync of little.
            Library::TLibrary more(dir);
            for (int i = 0; i < 3; ++i) {
                TTankTables tables;
                ResetTankTables(tables);
                Library::RecordRead(more, station(i, Revisions + 500), tables, {}, QStringLiteral("COM3"));
            }
            print("library sync of 3 new revisions (a tool run)", measure(1, [&] {
                      ok = cli(QStringList{QStringLiteral("library"), QStringLiteral("sync"), QStringLiteral("--remote"), ours} + lib) && ok;
                  }), "");
        }
        std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    } catch (const TError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.FullText()));
        return 1;
    }
    return ok ? 0 : 1;
}
