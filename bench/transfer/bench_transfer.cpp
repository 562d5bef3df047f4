// Transfers against tarn-emu paced at 9600 baud: each as the ratio of its time
// to the wire time of the bytes that crossed the line (10 bits a byte), and
// the tool's turnaround from the last byte of a prompt to the first byte of
// the next command, from the emulator's record.
#include "common/EmuProcess.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/Controller.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double Baud = 9600;

struct Counter {
    qint64 received = 0;
    TTerminalLink link;
};

qint64 sentBytes(const QList<QByteArray> &commands, qsizetype from)
{
    qint64 n = 0;
    for (qsizetype i = from; i < commands.size(); ++i)
        n += commands[i].size() + 1; // and its CR
    return n;
}

// Prompt-to-command gaps inside one transfer: commands [first + 1, end).
void collectGaps(const EmuProcess &emu, qsizetype first, qsizetype end, QList<double> &gaps)
{
    qsizetype cmd = -1;
    qint64 lastPrompt = -1;
    for (const auto &event : emu.record()) {
        if (event.second == "prompt") {
            lastPrompt = event.first;
        } else if (event.second.startsWith("cmd:")) {
            ++cmd;
            if (cmd > first && cmd < end && lastPrompt >= 0)
                gaps << (event.first - lastPrompt) / 1000.0;
        }
    }
}

template <typename F>
double measure(const char *what, EmuProcess &emu, Counter &counter, QList<double> &gaps, F &&transfer)
{
    const qsizetype before = emu.commands().size();
    const qint64 receivedBefore = counter.received;
    QElapsedTimer timer;
    timer.start();
    transfer();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QTest::qWait(50); // the record's last line
    const qint64 bytes = sentBytes(emu.commands(), before) + (counter.received - receivedBefore);
    const double wire = bytes * 10.0 / Baud;
    collectGaps(emu, before, emu.commands().size(), gaps);
    std::printf("%-36s %6lld bytes on the line, %6.2f s, wire %6.2f s, ratio %.3f\n", what,
                static_cast<long long>(bytes), seconds, wire, seconds / wire);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    EmuProcess emu({QStringLiteral("--baud"), QStringLiteral("9600")});
    if (!emu.start()) {
        std::fprintf(stderr, "tarn-emu did not start\n");
        return 1;
    }
    TTerminal terminal;
    terminal.PortNo = 1;
    terminal.PortMap[1] = emu.device();
    Counter counter;
    counter.link.OnReceive = [&](TTerminal *, const QByteArray &d) { counter.received += d.size(); };
    terminal.AddLink(&counter.link);
    terminal.Open();
    QTest::qWait(200); // the greeting

    TTerminalConfig config = EmptyConfig();
    QList<double> gaps;
    measure("read \"config\" (count 0)", emu, counter, gaps, [&] { ReadConfig(terminal, config); });
    measure("write 898-byte image", emu, counter, gaps, [&] {
        terminal.WriteRemoteFile(QStringLiteral("config"), 0, ConfigToImage(config));
    });
    TTankTables tables;
    ResetTankTables(tables);
    if (!ReadTankTable(terminal, tables, 0))
        return 1;
    tables[0].Modified = true;
    measure("write one 1600-byte table", emu, counter, gaps, [&] { (void)WriteWhole(terminal, nullptr, tables); });

    // The safe write against the blind whole write: one changed field of
    // the image, one changed entry of a table, each with its backup, its
    // pieces, "reload" for the image and the read back. What the controller
    // holds comes from this session's reads, as in the window.
    QTemporaryDir backups;
    TSafeWriteOptions options;
    options.BackupFolder = backups.filePath(QStringLiteral("backups"));
    TControllerState state;
    ReadConfig(terminal, config, state);
    TTankTables noTables;
    ResetTankTables(noTables);
    const double blindImage = measure("blind write: image + reload", emu, counter, gaps,
                                      [&] { (void)WriteWhole(terminal, &config, noTables); });
    config.tanks[0].hmax = int16_t(config.tanks[0].hmax + 10);
    const double safeField = measure("verified write: one field", emu, counter, gaps, [&] {
        const TWritePlan plan = PlanWrite(terminal, state, config, tables, options);
        (void)ExecuteWrite(terminal, plan, tables, state, options);
    });
    if (!ReadTankTable(terminal, tables, 0, state))
        return 1;
    tables[0].Modified = true;
    const double blindTable = measure("blind write: one table", emu, counter, gaps,
                                      [&] { (void)WriteWhole(terminal, nullptr, tables); });
    tables[0].Volumes[5] += 1;
    tables[0].Modified = true;
    const double safeTable = measure("verified write: one table entry", emu, counter, gaps, [&] {
        const TWritePlan plan = PlanWrite(terminal, state, config, tables, options);
        (void)ExecuteWrite(terminal, plan, tables, state, options);
    });
    std::printf("verified one field / blind image write: %.3f (target at most 0.7)\n", safeField / blindImage);
    std::printf("verified one table entry / blind table write: %.3f (target at most 0.6)\n", safeTable / blindTable);

    // Turnaround: a prompt's last byte to the first byte of the next command.
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.isEmpty()) {
        const double median = gaps[gaps.size() / 2];
        const double p99 = gaps[std::min<qsizetype>(gaps.size() - 1, qsizetype(gaps.size() * 0.99))];
        std::printf("turnaround over %lld commands: median %.3f ms, 99th percentile %.3f ms\n",
                    static_cast<long long>(gaps.size()), median, p99);
    }
    return 0;
}
