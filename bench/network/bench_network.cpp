// A whole image write through ser2net, with tarn-emu pacing 9600 baud behind
// it, as the ratio of its time to the wire time of the bytes that crossed the
// serial line (10 bits a byte): the serial benchmark's yardstick. The same
// write over the pseudo-terminal itself first, in the same run.
#include "common/EmuProcess.h"
#include "common/Ser2net.h"
#include "config/TerminalConfig.h"
#include "terminal/Controller.h"
#include "terminal/Terminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

namespace {

constexpr double Baud = 9600;
constexpr int Rounds = 3;

// The best of Rounds whole image writes on the terminal; false when one failed.
bool measure(const char *what, TTerminal &terminal, EmuProcess &emu)
{
    qint64 received = 0;
    TTerminalLink counter;
    counter.OnReceive = [&received](TTerminal *, const QByteArray &d) { received += d.size(); };
    terminal.AddLink(&counter);
    TTerminalConfig config = EmptyConfig();
    double best = 0;
    double wire = 0;
    try {
        ReadConfig(terminal, config);
        for (int round = 0; round < Rounds; ++round) {
            const qsizetype before = emu.commands().size();
            const qint64 receivedBefore = received;
            QElapsedTimer timer;
            timer.start();
            terminal.WriteRemoteFile(QStringLiteral("config"), 0, ConfigToImage(config));
            const double seconds = timer.nsecsElapsed() / 1e9;
            QTest::qWait(50); // the record's last line
            qint64 bytes = received - receivedBefore;
            const QList<QByteArray> commands = emu.commands();
            for (qsizetype i = before; i < commands.size(); ++i)
                bytes += commands[i].size() + 1;
            if (round == 0 || seconds < best) {
                best = seconds;
                wire = bytes * 10.0 / Baud;
            }
        }
    } catch (const TError &e) {
        std::fprintf(stderr, "%s: %s\n", what, e.what());
        terminal.RemoveLink(&counter);
        return false;
    }
    terminal.RemoveLink(&counter);
    std::printf("%-44s %6.2f s, wire %6.2f s, ratio %.3f\n", what, best, wire, best / wire);
    return true;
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
    {
        TTerminal serial;
        serial.PortNo = 1;
        serial.PortMap[1] = emu.device();
        serial.Open();
        QTest::qWait(200); // the greeting
        if (!measure("write 898-byte image: pseudo-terminal", serial, emu))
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
        TTerminal terminal;
        terminal.PortNo = 1;
        terminal.PortMap[1] = QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(link.Scheme)).arg(server.port());
        terminal.Open();
        QTest::qWait(200);
        if (!measure(link.What, terminal, emu))
            return 1;
    }
    return 0;
}
