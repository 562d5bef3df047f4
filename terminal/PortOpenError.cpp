/*
 * Turns the failed opening of a serial device into an error that tells the user what to do.
 * PortOpenError() takes the system's words and a flag; when permission was refused it looks for a
 * live holder through PortLockHolder() and tests the user's own rights, and the two answers choose
 * the error's kind and the advice added to the text. The lock search tries each directory with
 * each name of the device and stops at the first lock whose process still runs, so a lock left by
 * a dead program does not count.
 */
#include "PortOpenError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace {

// The device's own name and, for a link, its target's: a lock may be named after either.
QStringList lockNames(const QString &device)
{
    QStringList names{QFileInfo(device).fileName()};
    // Empty when the path does not exist; then the name as given is the only one tried.
    const QString target = QFileInfo(device).canonicalFilePath();
    // A link /dev/modem to /dev/ttyUSB0 gives "modem" and "ttyUSB0"; a plain /dev/ttyS2 gives its
    // one name once.
    if (!target.isEmpty() && !names.contains(QFileInfo(target).fileName()))
        names << QFileInfo(target).fileName();
    return names;
}

// Signal 0 is not delivered, it only asks whether the process exists; EPERM means it does, under
// another user. The test for pid > 0 comes first because kill() takes 0 and negative numbers as
// process groups.
bool alive(qint64 pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
#else
    return pid > 0;
#endif
}

} // namespace

QString PortLockHolder(const QString &device)
{
    for (const char *dir : {"/var/lock", "/run/lock", "/tmp"}) {
        for (const QString &name : lockNames(device)) {
            QFile lock(QLatin1String(dir) + QStringLiteral("/LCK..") + name);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            // The pid first (as text, or in the old binary form of 4 bytes), then
            // (QLockFile) the program's name.
            const QByteArray bytes = lock.read(4096);
            const QList<QByteArray> lines = bytes.split('\n');
            bool ok = false;
            // A text that is no number leaves pid at 0, which alive() rejects, so an unreadable
            // lock is skipped.
            qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
            // The low byte comes first: D2 04 00 00 is 210 + 4 * 256 = 1234. Text is tried before
            // this, so the four digits "1234" without a line end are still read as text.
            if (!ok && bytes.size() == 4)
                pid = qint64(quint8(bytes[0])) | qint64(quint8(bytes[1])) << 8 | qint64(quint8(bytes[2])) << 16
                    | qint64(quint8(bytes[3])) << 24;
            if (!alive(pid))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            // The running process's own name is preferred; the lock's second line serves where
            // /proc gives none.
            QString program = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            if (program.isEmpty())
                program = QString::fromLocal8Bit(lines.value(1)).trimmed();
            return program.isEmpty() ? QStringLiteral("pid %1").arg(pid)
                                     : QStringLiteral("%1, pid %2").arg(program).arg(pid);
        }
    }
    return {};
}

TError PortOpenError(const QString &device, const QString &text, bool permissionRefused)
{
    if (!permissionRefused)
        return TError(text, {}, TErrorKind::PortFailed);
#ifdef Q_OS_UNIX
    // Rights that the system grants: the refusal is another program's hold
    // (a lock file, or the device opened exclusively).
    const QString holder = PortLockHolder(device);
    const bool mayUse = ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
    // Either sign is enough: a live lock holder, or rights that would have let the user in. Only
    // with neither is the refusal put down to missing rights.
    if (!holder.isEmpty() || mayUse) {
        return TError(text + (holder.isEmpty()
                                  ? QStringLiteral(". Порт занят другой программой: закройте её или выберите другой порт")
                                  : QStringLiteral(". Порт занят другой программой (%1): закройте её или выберите "
                                                   "другой порт")
                                        .arg(holder)),
                      {}, TErrorKind::PortBusy);
    }
#endif
#ifdef Q_OS_LINUX
    return TError(text + QStringLiteral(". Нет прав на устройство: пользователь должен входить в группу dialout "
                                        "(проверьте командой id; добавить: sudo usermod -aG dialout ИМЯ и войти в "
                                        "систему заново)"),
                  {}, TErrorKind::NoRights);
#else
    return TError(text, {}, TErrorKind::NoRights);
#endif
}
