#pragma once
// Files the program reads: only regular ones. A FIFO with no writer would
// block the open for ever, a device would be read without end.
#include <QString>

// Raises TError (kind File: "Не удалось открыть файл X" with why) when
// fileName exists and is not a regular file after links: a folder, a FIFO, a
// device or a socket. A missing file is left to the open, which says so.
void RequireRegularFile(const QString &fileName);
