#pragma once

// Runs tarn-emu, the controller emulator, for a test: a fresh folder of
// controller files, a symlink to its line and a record of what it received.
// With "--gate TEXT" among its arguments, the test waits until the gate holds
// a command (waitForGate), or has a callback run then (whenGateHolds), and
// acts at that point, then lets it go (releaseGate).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

#include <chrono>
#include <functional>

#ifndef TARN_EMU_PATH
#error "TARN_EMU_PATH must name the tarn-emu executable"
#endif

class EmuProcess {
public:
    // program: the emulator to run (another copy of it, such as a packaged one).
    explicit EmuProcess(QStringList extraArgs = {}, QString program = QStringLiteral(TARN_EMU_PATH))
        : m_extraArgs(std::move(extraArgs)), m_program(std::move(program)) {}

    ~EmuProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // SIGTERM: the emulator removes its link and exits 0
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    EmuProcess(const EmuProcess &) = delete;
    EmuProcess &operator=(const EmuProcess &) = delete;

    QString dir() const { return m_tmp.filePath(QStringLiteral("station")); }
    QString device() const { return m_tmp.filePath(QStringLiteral("tty")); }

    // Before start(): preset a file of the controller.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(dir());
        QFile f(dir() + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    // A file of the controller as it is now on disk (the emulator writes through).
    QByteArray file(const QString &name) const
    {
        QFile f(dir() + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Starts the emulator and waits (in an event loop, at most 5 s) until its link exists.
    bool start()
    {
        if (!launch({QStringLiteral("--link"), device()}))
            return false;
        const QDeadlineTimer deadline(5000);
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(std::chrono::milliseconds(5));
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (QFileInfo::exists(device()) || m_process.state() != QProcess::Running
                || deadline.hasExpired())
                loop.quit();
        });
        tick.start();
        if (!QFileInfo::exists(device()))
            loop.exec();
        return QFileInfo::exists(device()) && m_process.state() == QProcess::Running;
    }

    // Starts the emulator behind a loopback TCP port of its choice instead of a
    // pseudo-terminal, and waits (in an event loop, at most 5 s) until it has
    // printed its address.
    bool startListening()
    {
        if (!launch({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}))
            return false;
        waitForOutput([this] { return !address().isEmpty(); }, 5000);
        return !address().isEmpty() && m_process.state() == QProcess::Running;
    }

    // The first line the emulator printed: with startListening() its address,
    // "127.0.0.1:PORT"; otherwise its pseudo-terminal. Empty until printed.
    QString address()
    {
        m_output += m_process.readAllStandardOutput();
        const qsizetype end = m_output.indexOf('\n');
        return end < 0 ? QString() : QString::fromLocal8Bit(m_output.left(end));
    }

    quint16 port() { return quint16(address().section(QLatin1Char(':'), -1).toUInt()); }

    // Recorded commands (the raw bytes before each CR), in order.
    QList<QByteArray> commands() const
    {
        QList<QByteArray> out;
        for (const auto &event : record()) {
            if (event.second.startsWith("cmd:"))
                out.append(event.second.mid(4));
        }
        return out;
    }

    // Waits in an event loop (at most ms) until the gate holds a command: the
    // command has reached the controller and its answer waits for releaseGate().
    // Returns the held command, or nothing when the time passed or the emulator
    // ended first.
    QByteArray waitForGate(int ms = 60000)
    {
        waitForOutput([this] { return !heldCommand().isEmpty(); }, ms);
        return heldCommand();
    }

    // The command the gate holds or held, as announced on the emulator's
    // output; empty until then. Never waits.
    QByteArray heldCommand()
    {
        m_output += m_process.readAllStandardOutput();
        const QList<QByteArray> lines = m_output.left(m_output.lastIndexOf('\n') + 1).split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("gate\t"))
                return unescape(line.mid(5));
        }
        return {};
    }

    // Runs act(command) once, from the event loop, when the gate holds a
    // command: for a test whose own call is waiting on the controller then
    // (a read or a write in the test's thread).
    void whenGateHolds(std::function<void(const QByteArray &)> act)
    {
        QObject::disconnect(m_onGate);
        m_onGate = QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this, act = std::move(act)] {
            const QByteArray held = heldCommand();
            if (held.isEmpty())
                return;
            QObject::disconnect(m_onGate);
            act(held);
        });
    }

    // Whether the emulator greets (sends its greeting and prompt) when it
    // starts: all but one silent from the start ("--silent-after 0").
    bool greets() const
    {
        const qsizetype at = m_extraArgs.indexOf(QStringLiteral("--silent-after"));
        return !(at >= 0 && m_extraArgs.value(at + 1) == QLatin1String("0"))
            && !m_extraArgs.contains(QStringLiteral("--silent-after=0"));
    }

    // Lets the held command go on: its answer follows at once.
    bool releaseGate()
    {
        return m_process.state() == QProcess::Running && ::kill(pid_t(m_process.processId()), SIGUSR1) == 0;
    }

    // All recorded events: (microseconds since the emulator started, "cmd:<bytes>",
    // "prompt", "gate:<command>" or "release").
    QList<QPair<qint64, QByteArray>> record() const
    {
        QList<QPair<qint64, QByteArray>> out;
        QFile f(recordPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 3)
                continue; // the empty tail, or a line still being written
            bool ok = false;
            const qint64 us = fields[0].toLongLong(&ok);
            if (!ok)
                continue;
            if (fields[1] == "cmd")
                out.append({us, "cmd:" + unescape(fields[2])});
            else if (fields[1] == "prompt" || fields[1] == "release")
                out.append({us, fields[1]});
            else if (fields[1] == "gate")
                out.append({us, "gate:" + unescape(fields[2])});
        }
        return out;
    }

    // True once the emulator has exited (also when it already had).
    bool waitForExit(int ms)
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        return m_process.waitForFinished(ms);
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // Valid after the emulator has exited by itself.
    int exitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    // Starts the emulator on its line (lineArgs) with a fresh folder and record.
    bool launch(const QStringList &lineArgs)
    {
        if (!m_tmp.isValid())
            return false;
        QStringList args{QStringLiteral("--dir"), dir(), QStringLiteral("--record"), recordPath()};
        args += lineArgs;
        args += m_extraArgs;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that is killed takes its emulator with it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(m_program, args);
        return m_process.waitForStarted(5000);
    }

    // Runs an event loop until done() holds after the emulator printed
    // something, it ends, or ms pass.
    template <typename Done>
    void waitForOutput(Done done, int ms)
    {
        if (done() || m_process.state() != QProcess::Running)
            return;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
            if (done())
                loop.quit();
        });
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        deadline.start(ms);
        loop.exec();
    }

    QString recordPath() const { return m_tmp.filePath(QStringLiteral("record")); }

    static QByteArray unescape(const QByteArray &text)
    {
        QByteArray out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != '\\' || i + 1 >= text.size()) {
                out += c;
            } else if (text[i + 1] == '\\') {
                out += '\\';
                ++i;
            } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
                out += char(text.mid(i + 2, 2).toInt(nullptr, 16));
                i += 3;
            } else {
                out += c;
            }
        }
        return out;
    }

    QStringList m_extraArgs;
    QString m_program;
    QTemporaryDir m_tmp;
    QProcess m_process;
    QByteArray m_output; // what the emulator printed: its line or address, then the gate's notice
    QMetaObject::Connection m_onGate;
};
