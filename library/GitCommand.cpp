/*
 * Runs the git program as a child process and turns what it printed into reasons and outcomes for
 * the caller. RunGit reports a failure to start, a crash and an exit status in the TGitRun it
 * returns; GitFailureReason and PushOutcome read that record and run nothing themselves.
 * PushOutcome looks for the ref's line in standard output and, finding none, falls back on
 * GitFailureReason, which reads standard error. The phrases sought there are git's English ones,
 * so they depend on the locale RunGit sets.
 */
#include "GitCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

namespace Library {

QString GitProgram() { return QStandardPaths::findExecutable(QStringLiteral("git")); }

TGitRun RunGit(const QString &dir, const QStringList &args)
{
    TGitRun run;
    QProcess git;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing asked of the user: the credential helpers and the ssh agent
    // answer, or the fetch fails and says why. Git's words in English, so
    // that the reasons read the same everywhere.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.remove(QStringLiteral("GIT_ASKPASS"));
    env.remove(QStringLiteral("SSH_ASKPASS"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    git.setProcessEnvironment(env);
    // Without a controlling terminal ssh asks no passphrase either.
    git.setChildProcessModifier([] { ::setsid(); });
    git.setProgram(GitProgram());
    // The options -c and -C are git's own and must stand before the subcommand in args. The empty
    // core.askPass overrides a password window named in the user's configuration, which removing
    // the variables above does not reach.
    git.setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("core.askPass="), QStringLiteral("-C"),
                                 QDir::toNativeSeparators(dir)}
                     + args);
    git.setStandardInputFile(QProcess::nullDevice());
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QObject::connect(&git, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&git, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                loop.quit();
        });
        git.start();
        // With no program or a failed start, quit() may already have run, and it does nothing
        // before exec(); entering the loop then would wait forever.
        if (git.state() != QProcess::NotRunning)
            loop.exec();
    } else {
        git.start();
        git.waitForFinished(-1);
    }
    run.started = git.error() != QProcess::FailedToStart;
    run.out = git.readAllStandardOutput();
    run.err = git.readAllStandardError();
    // After a crash the exit code means nothing: status stays -1, which GitFailureReason words as
    // an abnormal end.
    if (run.started && git.exitStatus() == QProcess::NormalExit)
        run.status = git.exitCode();
    return run;
}

QString GitFailureReason(const TGitRun &run)
{
    if (!run.started)
        return QStringLiteral("не удалось запустить git");
    if (run.err.contains("Authentication failed"))
        return QStringLiteral("хранилище не приняло имя и пароль от помощника учётных данных git (он уведомлён "
                              "и забудет их); проверьте их");
    if (run.err.contains("could not read Username") || run.err.contains("could not read Password"))
        return QStringLiteral("хранилище требует имя и пароль, а помощник учётных данных git их не дал: "
                              "настройте его (git config --global credential.helper ...) и сохраните их в нём");
    QStringList lines;
    // Hints and blank lines are dropped: "fatal: a", "hint: b", "error: c" become "fatal: a error:
    // c".
    for (const QByteArray &line : run.err.split('\n')) {
        const QByteArray l = line.trimmed();
        if (!l.isEmpty() && !l.startsWith("hint:"))
            lines << QString::fromUtf8(l);
    }
    if (lines.isEmpty())
        return run.status < 0 ? QStringLiteral("git завершился аварийно")
                              : QStringLiteral("git завершился с кодом %1").arg(run.status);
    return lines.join(QLatin1Char(' '));
}

TPushOutcome PushOutcome(const TGitRun &run, const QByteArray &ref, QString &reason)
{
    // "<flag>\t<from>:<to>\t<summary> (<reason>)", one line a ref.
    for (const QByteArray &line : run.out.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The ref is matched on the receiving side, after the colon. The flag may be a space, so
        // the line must not be trimmed before it is split.
        if (fields.size() < 3 || fields[0].size() != 1 || !fields[1].endsWith(':' + ref))
            continue;
        const char flag = fields[0][0];
        if (flag == '=')
            return TPushOutcome::UpToDate;
        if (flag != '!')
            return run.status == 0 ? TPushOutcome::Pushed : TPushOutcome::Refused;
        reason = QStringLiteral("%1: %2").arg(QString::fromUtf8(ref), QString::fromUtf8(fields[2]));
        // "[rejected] (fetch first)" gives Moved; "[remote rejected] (...)" starts differently and
        // gives Refused.
        return fields[2].startsWith("[rejected]") ? TPushOutcome::Moved : TPushOutcome::Refused;
    }
    reason = GitFailureReason(run);
    return TPushOutcome::Refused;
}

} // namespace Library
