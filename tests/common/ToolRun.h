#pragma once
// A program run as a script runs it (the command-line tool, dpkg-deb, the
// packaged programs): its exit status and what it printed; and the bytes of
// the files it reads and writes.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ToolRun {
    int status = -1; // the exit status; -1 when it crashed, did not start or did not end
    QByteArray out;
    QByteArray err;
};

// Runs program with args and waits at most ms for it to end (then kills it);
// env, when not empty, is its whole environment.
inline ToolRun runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env = {},
                       int ms = 60000, const QString &workingDir = {})
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(3000);
        r.err = "did not run: " + p.errorString().toUtf8();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
