// Controller files travel through the shell as hexadecimal text: "rdfile"
// dumps a byte range as lines of digit pairs, "wrfile" stores 32 bytes a command.
#include "Terminal.h"
#include "TerminalCommand.h"
#include "config/Cp1251.h"
#include "config/Error.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void TTerminal::ReadRemoteFile(const QString &fileName, int offset, int count, QByteArray &stream)
{
    TTerminalCommand command(this);
    command.Run(QStringLiteral("rdfile %1 %2 %3").arg(fileName).arg(offset).arg(count));
    stream.clear();
    for (QByteArray line : command.Lines()) {
        line.replace(' ', QByteArray());
        for (qsizetype i = 0; i + 1 < line.size(); i += 2) {
            const int hi = hexDigit(line.at(i));
            const int lo = hexDigit(line.at(i + 1));
            if (hi < 0 || lo < 0)
                throw TError(QStringLiteral("'$%1' is not a valid integer value").arg(FromCp1251(line.mid(i, 2))),
                             {}, TErrorKind::BadReply);
            stream.append(char(hi * 16 + lo));
        }
    }
}

void TTerminal::WriteRemoteFile(const QString &fileName, int offset, const QByteArray &stream,
                                const TProgress &progress)
{
    constexpr int Chunk = 32;
    const int total = int((stream.size() + Chunk - 1) / Chunk);
    if (total == 0)
        return;
    TTerminalCommand command(this);
    for (int k = 0; k < total; ++k) {
        const QByteArray hex = stream.mid(qsizetype(k) * Chunk, Chunk).toHex().toUpper();
        command.Run(QStringLiteral("wrfile %1 %2 %3")
                        .arg(fileName)
                        .arg(offset + k * Chunk)
                        .arg(QString::fromLatin1(hex)));
        if (progress)
            progress(k + 1, total);
    }
}
