// A controller's reply to "rdfile" on untrusted bytes: the first byte picks
// the request (the file, the offset, the count), the rest is what came after
// the echo, split into lines as a command splits them (CR dropped, LF ends a
// line, the prompt's empty line left out). DecodeReply must not crash or hang;
// a failure must be a malformed reply with a message; what it takes must be
// at most what was asked, and exactly what the controller's dump of those
// bytes holds (16 bytes a line, the last one shorter), blanks, letter case and
// empty lines after the end apart. So nothing doubled, lost or added on the
// line passes unless the result is itself a well-formed dump.
#include "config/Error.h"
#include "terminal/HexDump.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_reply: %s\n", what);
        std::abort();
    }
}

struct Request {
    const char *File;
    int Offset;
    int Count;
};

Request request(uint8_t pick)
{
    switch (pick % 8) {
    case 0:
        return {"config", 0, 0};
    case 1:
        return {"config", 0, 64};
    case 2:
        return {"config", 880, 0}; // 18 bytes to the end
    case 3:
        return {"tanks.tbl", 1600 * ((pick >> 3) % 16), 1600};
    case 4:
        return {"tanks.tbl", 25590, 0}; // 10 bytes to the end
    case 5:
        return {"tanks.tbl", 0, 17};
    case 6:
        return {"other", 0, 0}; // no size known
    default:
        return {"other", 5, 33};
    }
}

// The dump the controller sends of bytes.
QList<QByteArray> dumpOf(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < bytes.size(); at += 16)
        lines << bytes.mid(at, 16).toHex(' ').toUpper();
    return lines;
}

// A reply's lines as the dump's: tokens upper-cased, one blank between them,
// empty lines left out.
QList<QByteArray> normalized(const QList<QByteArray> &lines)
{
    QList<QByteArray> out;
    for (const QByteArray &line : lines) {
        QList<QByteArray> tokens;
        for (const QByteArray &token : line.split(' ')) {
            if (!token.isEmpty())
                tokens << token.toUpper();
        }
        if (!tokens.isEmpty())
            out << tokens.join(' ');
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const Request r = request(data[0]);
    const QString file = QString::fromLatin1(r.File);
    QList<QByteArray> lines{QByteArray()};
    for (size_t i = 1; i < size; ++i) {
        const char c = char(data[i]);
        if (c == '\r')
            continue;
        if (c == '\n')
            lines.append(QByteArray());
        else
            lines.last().append(c);
    }
    lines.removeLast(); // what followed the last LF: the prompt's line

    QByteArray bytes;
    try {
        bytes = DecodeReply(lines, file, r.Offset, r.Count);
    } catch (const TError &e) {
        check(e.Kind() == TErrorKind::BadReply, "a failure of another kind than a malformed reply");
        check(!e.Message().isEmpty(), "a failure without a message");
        return 0;
    }
    const qsizetype most = MostReplyBytes(file, r.Offset, r.Count);
    check(most < 0 || bytes.size() <= most, "more bytes taken than were asked");
    check(normalized(lines) == dumpOf(bytes), "a reply taken that is not the dump of what it gave");
    return 0;
}
