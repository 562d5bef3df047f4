#pragma once
// What the transfer benchmarks share: tarn-emu pacing its line at 9600 baud, a
// terminal on it that counts the bytes it receives, a transfer timed against
// the wire time of the bytes that crossed the serial line (10 bits a byte),
// and the tool's turnaround from the emulator's record (the last byte of a
// prompt to the first byte of the next command).
#include "common/EmuProcess.h"
#include "terminal/Terminal.h"

#include <QElapsedTimer>
#include <QList>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace bench {

constexpr double Baud = 9600;

// tarn-emu paced at Baud; false (with a line on stderr) when it did not start.
inline bool StartPacedEmulator(EmuProcess &emu)
{
    if (emu.start())
        return true;
    std::fprintf(stderr, "tarn-emu did not start\n");
    return false;
}

inline QStringList PacedEmulatorArgs()
{
    return {QStringLiteral("--baud"), QString::number(int(Baud))};
}

// A terminal on a device (the emulator's line or a network address), counting
// what it receives, opened with the greeting passed.
class MeteredTerminal {
public:
    explicit MeteredTerminal(const QString &device)
    {
        Terminal.SetLinkSettings(TLinkSettings::ForPort(1, {{1, device}}));
        m_counter.OnReceive = [this](TTerminal *, const QByteArray &d) { Received += d.size(); };
        Terminal.AddLink(&m_counter);
    }
    ~MeteredTerminal() { Terminal.RemoveLink(&m_counter); }
    MeteredTerminal(const MeteredTerminal &) = delete;
    MeteredTerminal &operator=(const MeteredTerminal &) = delete;

    // Opens the port and lets the greeting go by; false (with a line on stderr) on failure.
    bool Open()
    {
        try {
            Terminal.Open();
        } catch (const TError &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return false;
        }
        QTest::qWait(200);
        return true;
    }

    TTerminal Terminal;
    qint64 Received = 0;

private:
    TTerminalLink m_counter;
};

struct Measurement {
    qint64 Bytes = 0;    // both ways on the serial line
    double Seconds = 0;  // the transfer's own time
    double Wire = 0;     // Bytes at 10 bits a byte
    double Ratio() const { return Seconds / Wire; }
};

// Prompt-to-command gaps, in ms, of commands [first + 1, end) of the record.
inline void CollectGaps(const EmuProcess &emu, qsizetype first, qsizetype end, QList<double> &gaps)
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

// Times one transfer on the terminal; its turnarounds join gaps when given.
// A failed transfer raises its TError.
template <typename F>
Measurement Measure(const EmuProcess &emu, MeteredTerminal &line, F &&transfer, QList<double> *gaps = nullptr)
{
    const qsizetype before = emu.commands().size();
    const qint64 receivedBefore = line.Received;
    QElapsedTimer timer;
    timer.start();
    transfer();
    Measurement m;
    m.Seconds = timer.nsecsElapsed() / 1e9;
    QTest::qWait(50); // the record's last line
    const QList<QByteArray> commands = emu.commands();
    m.Bytes = line.Received - receivedBefore;
    for (qsizetype i = before; i < commands.size(); ++i)
        m.Bytes += commands[i].size() + 1; // and its CR
    m.Wire = m.Bytes * 10.0 / Baud;
    if (gaps)
        CollectGaps(emu, before, commands.size(), *gaps);
    return m;
}

struct Turnaround {
    double Median = 0;
    double P99 = 0;
    qsizetype Count = 0;
};

inline Turnaround Summarize(QList<double> gaps)
{
    Turnaround t;
    if (gaps.isEmpty())
        return t;
    std::sort(gaps.begin(), gaps.end());
    t.Count = gaps.size();
    t.Median = gaps[gaps.size() / 2];
    t.P99 = gaps[std::min<qsizetype>(gaps.size() - 1, qsizetype(gaps.size() * 0.99))];
    return t;
}

} // namespace bench
