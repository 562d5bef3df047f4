// A whole image write through ser2net, with tarn-emu pacing 9600 baud behind
// it, as the ratio of its time to the wire time of the bytes that crossed the
// serial line (10 bits a byte): the serial benchmark's yardstick. The same
// write over the pseudo-terminal itself first, in the same run; for each, the
// turnaround from a prompt's last byte to the next command's first byte as the
// emulator saw them.
#include "common/PacedLine.h"
#include "common/Ser2net.h"
#include "config/TerminalConfig.h"
#include "terminal/Controller.h"
#include "terminal/Terminal.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int Rounds = 3;

// The best of Rounds whole image writes on the line; false when one failed.
bool measure(const char *what, bench::MeteredTerminal &line, EmuProcess &emu)
{
    TTerminalConfig config = EmptyConfig();
    bench::Measurement best;
    QList<double> gaps;
    try {
        ReadConfig(line.Terminal, config);
        const QByteArray image = ConfigToImage(config);
        for (int round = 0; round < Rounds; ++round) {
            const bench::Measurement m = bench::Measure(
                emu, line, [&] { line.Terminal.WriteRemoteFile(QStringLiteral("config"), 0, image); }, &gaps);
            if (round == 0 || m.Seconds < best.Seconds)
                best = m;
        }
    } catch (const TError &e) {
        std::fprintf(stderr, "%s: %s\n", what, e.what());
        return false;
    }
    const bench::Turnaround turnaround = bench::Summarize(gaps);
    std::printf("%-44s %6.2f s, wire %6.2f s, ratio %.3f; turnaround median %.2f ms, 99th percentile %.2f ms\n",
                what, best.Seconds, best.Wire, best.Ratio(), turnaround.Median, turnaround.P99);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    EmuProcess emu(bench::PacedEmulatorArgs());
    if (!bench::StartPacedEmulator(emu))
        return 1;
    {
        bench::MeteredTerminal serial(emu.device());
        if (!serial.Open() || !measure("write 898-byte image: pseudo-terminal", serial, emu))
            return 1;
    }
    const struct {
        const char *What;
        const char *Scheme;
        const char *Stack;
    } links[] = {
        {"write 898-byte image: ser2net tcp://", "tcp", ""},
        {"write 898-byte image: ser2net rfc2217://", "rfc2217", "telnet(rfc2217)"},
    };
    for (const auto &link : links) {
        Ser2net server;
        if (!server.start(emu.device(), QLatin1String(link.Stack))) {
            std::fprintf(stderr, "ser2net did not start\n");
            return 1;
        }
        bench::MeteredTerminal network(
            QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(link.Scheme)).arg(server.port()));
        if (!network.Open() || !measure(link.What, network, emu))
            return 1;
    }
    return 0;
}
