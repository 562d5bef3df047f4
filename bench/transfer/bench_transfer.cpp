// Transfers against tarn-emu paced at 9600 baud: each as the ratio of its time
// to the wire time of the bytes that crossed the line (10 bits a byte), and
// the tool's turnaround from the last byte of a prompt to the first byte of
// the next command, from the emulator's record.
#include "common/PacedLine.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/Controller.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

template <typename F>
double measure(const char *what, EmuProcess &emu, bench::MeteredTerminal &line, QList<double> &gaps, F &&transfer)
{
    const bench::Measurement m = bench::Measure(emu, line, transfer, &gaps);
    std::printf("%-36s %6lld bytes on the line, %6.2f s, wire %6.2f s, ratio %.3f\n", what,
                static_cast<long long>(m.Bytes), m.Seconds, m.Wire, m.Ratio());
    return m.Seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    EmuProcess emu(bench::PacedEmulatorArgs());
    if (!bench::StartPacedEmulator(emu))
        return 1;
    bench::MeteredTerminal line(emu.device());
    if (!line.Open())
        return 1;
    TTerminal &terminal = line.Terminal;

    TTerminalConfig config = EmptyConfig();
    QList<double> gaps;
    measure("read \"config\" (count 0)", emu, line, gaps, [&] { ReadConfig(terminal, config); });
    measure("write 898-byte image", emu, line, gaps, [&] {
        terminal.WriteRemoteFile(QStringLiteral("config"), 0, ConfigToImage(config));
    });
    TTankTables tables;
    ResetTankTables(tables);
    if (!ReadTankTable(terminal, tables, 0))
        return 1;
    tables[0].Modified = true;
    measure("write one 1600-byte table", emu, line, gaps, [&] { (void)WriteWhole(terminal, nullptr, tables); });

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
    const double blindImage = measure("blind write: image + reload", emu, line, gaps,
                                      [&] { (void)WriteWhole(terminal, &config, noTables); });
    config.tanks[0].hmax = int16_t(config.tanks[0].hmax + 10);
    const double safeField = measure("verified write: one field", emu, line, gaps, [&] {
        const TWritePlan plan = PlanWrite(terminal, state, config, tables, options);
        (void)ExecuteWrite(terminal, plan, tables, state, options);
    });
    if (!ReadTankTable(terminal, tables, 0, state))
        return 1;
    tables[0].Modified = true;
    const double blindTable = measure("blind write: one table", emu, line, gaps,
                                      [&] { (void)WriteWhole(terminal, nullptr, tables); });
    tables[0].Volumes[5] += 1;
    tables[0].Modified = true;
    const double safeTable = measure("verified write: one table entry", emu, line, gaps, [&] {
        const TWritePlan plan = PlanWrite(terminal, state, config, tables, options);
        (void)ExecuteWrite(terminal, plan, tables, state, options);
    });
    std::printf("verified one field / blind image write: %.3f (target at most 0.7)\n", safeField / blindImage);
    std::printf("verified one table entry / blind table write: %.3f (target at most 0.6)\n", safeTable / blindTable);

    // Turnaround: a prompt's last byte to the first byte of the next command.
    const bench::Turnaround turnaround = bench::Summarize(gaps);
    if (turnaround.Count > 0)
        std::printf("turnaround over %lld commands: median %.3f ms, 99th percentile %.3f ms\n",
                    static_cast<long long>(turnaround.Count), turnaround.Median, turnaround.P99);
    return 0;
}
