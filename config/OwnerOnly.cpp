/*
 * Walks up from the path to the nearest existing folder, then creates the missing ones downwards,
 * since each mkdir needs its parent.
 */
#include "OwnerOnly.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

bool MakeOwnerOnlyPath(const QString &path)
{
    // The missing folders, the deepest first.
    QStringList missing;
    for (QString p = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(p);) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    // A failed mkdir is accepted if the folder exists by then.
    for (const QString &folder : std::as_const(missing))
        if (!QDir().mkdir(folder, OwnerOnlyFolder) && !QFileInfo(folder).isDir())
            return false;
    return QFileInfo(path).isDir();
}
