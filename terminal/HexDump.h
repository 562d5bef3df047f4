#pragma once
// The controller's answer to "rdfile NAME OFFSET COUNT": lines of hexadecimal
// pairs separated by blanks, 16 bytes a line from the range's start, the last
// line shorter when the range ends inside it. The line has no checksum, so a
// byte lost, doubled or changed on the way is caught only where it breaks
// that form.
#include <QByteArray>
#include <QList>
#include <QString>

// The size of a controller file the tool knows: 898 for "config", 25600 for
// "tanks.tbl" (16 tables of 1600 bytes); -1 for any other name.
qsizetype ControllerFileSize(const QString &fileName);

// The most bytes a reply to "rdfile fileName offset count" may carry: count,
// or with count 0 the rest of a file of known size (also the bound for a
// count past its end); -1: no bound known.
qsizetype MostReplyBytes(const QString &fileName, int offset, int count);

// The bytes of a reply's lines as the controller's file routine decodes them:
// blanks removed, pairs read, an odd last digit of a line ignored. A pair that
// is not hexadecimal raises TError (kind BadReply) "'$zz' is not a valid
// integer value", bytes then holding those before it.
void DecodeHexDump(const QList<QByteArray> &lines, QByteArray &bytes);

// Raises TError (kind BadReply) naming the file and the offset of the first
// fault unless the lines are a well-formed dump of at most MostReplyBytes:
// every token two hexadecimal digits, no line over 16 bytes, no line after
// the one that ended the file (a line under 16 bytes, or an empty one), not
// more bytes than asked. Fewer bytes in whole lines are a short file, which
// the controller sends when its file is shorter (the caller says so).
void CheckHexDump(const QList<QByteArray> &lines, const QString &fileName, int offset, int count);

// DecodeHexDump, then CheckHexDump: the bytes of a well-formed reply.
[[nodiscard]] QByteArray DecodeReply(const QList<QByteArray> &lines, const QString &fileName, int offset, int count);
