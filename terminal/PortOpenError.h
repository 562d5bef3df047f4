#pragma once
// Why a serial port would not open, told apart for the user: another program
// holds it (its lock file, or the device opened exclusively) or the user has
// no rights to the device. Qt reports both as a permission error.
#include "config/Error.h"

#include <QString>

// The failure of opening `device`; text is the port's title and the system's
// words ("COM3 (/dev/ttyS2): Permission denied"). permissionRefused: Qt said
// PermissionError. The kind is PortBusy when the device can be read and
// written by this user (so the refusal is another program's hold; its lock
// file names it where there is one), NoRights when it cannot, else PortFailed.
TError PortOpenError(const QString &device, const QString &text, bool permissionRefused);

// The program holding device's lock file ("LCK..<name>" under /var/lock,
// /run/lock or /tmp, as serial programs write it): "tarn-conf, pid 1234";
// empty when there is no live holder.
QString PortLockHolder(const QString &device);
