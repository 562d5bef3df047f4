#pragma once
// A device name that does not exist, of this test process alone: the serial
// port takes a lock file named after the device before it tries to open it,
// so two tests running side by side on one missing name could meet each
// other's lock instead of the missing device.
#include <QCoreApplication>
#include <QString>

inline QString MissingDevice()
{
    static int n = 0;
    return QStringLiteral("/nonexistent/tty-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}
