#pragma once
// Files the program reads: only regular ones. A FIFO with no writer would
// block the open for ever, a device would be read without end.
#include <QByteArray>
#include <QString>

// Raises TError (kind File: "Не удалось открыть файл X" with why) when
// fileName exists and is not a regular file after links: a folder, a FIFO, a
// device or a socket. A missing file is left to the open, which says so.
void RequireRegularFile(const QString &fileName);

// The file's bytes, after RequireRegularFile; with maxSize, at most
// maxSize + 1 of them (enough to tell that it is too long, without reading a
// huge file whole). Raises TError (kind File) when it cannot be opened or read.
QByteArray ReadInputFile(const QString &fileName, qint64 maxSize = -1);
