/*
 * Refuses anything but a regular file before opening it, then reads the file whole, or up to a
 * bound when maxSize is not negative. Failures to open or read leave as TError.
 */
#include "InputFile.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void RequireRegularFile(const QString &fileName)
{
    const QFileInfo info(fileName); // stat: never opens, so never blocks
    if (!info.exists() || info.isFile())
        return;
    throw TError(QStringLiteral("Не удалось открыть файл %1").arg(QDir::toNativeSeparators(fileName)),
                 info.isDir() ? QStringLiteral("Это папка")
                              : QStringLiteral("Это не обычный файл (канал, устройство или сокет): укажите файл"),
                 TErrorKind::File);
}

QByteArray ReadInputFile(const QString &fileName, qint64 maxSize)
{
    RequireRegularFile(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Не удалось открыть файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString(), TErrorKind::File);
    QByteArray bytes;
    if (maxSize < 0) {
        bytes = file.readAll();
    } else {
        // A file that is not a regular one has no size: read one byte past the bound to know.
        while (bytes.size() <= maxSize) {
            // A read may return less than asked, so each round asks for the rest: with maxSize 10,
            // 11 bytes are asked first, and after 4 arrive, 7 more.
            const QByteArray chunk = file.read(maxSize + 1 - bytes.size());
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
    }
    // An empty chunk means the end or a failure alike; only the file's error state tells them
    // apart.
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("Не удалось прочитать файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString(), TErrorKind::File);
    return bytes;
}
