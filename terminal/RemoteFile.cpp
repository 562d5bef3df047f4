// Controller files travel through the shell as hexadecimal text: "rdfile"
// dumps a byte range as lines of digit pairs (HexDump), "wrfile" stores 32
// bytes a command.
#include "Terminal.h"
#include "HexDump.h"
#include "TerminalCommand.h"
#include "config/Error.h"

// The request is not given to the decoder here, so an answer shorter than count is not noticed at
// this point; ReadCheckedFile() hands its decoder the name, offset and count.
void TTerminal::ReadRemoteFile(const QString &fileName, int offset, int count, QByteArray &stream)
{
    TTerminalCommand command(this);
    command.Run(QStringLiteral("rdfile %1 %2 %3").arg(fileName).arg(offset).arg(count));
    DecodeHexDump(command.Lines(), stream);
}

// With twice set, the same command runs two times and the bytes are accepted only when both
// answers agree in content and length.
void TTerminal::ReadCheckedFile(const QString &fileName, int offset, int count, QByteArray &stream, bool twice)
{
    const QString line = QStringLiteral("rdfile %1 %2 %3").arg(fileName).arg(offset).arg(count);
    const auto readOnce = [&] {
        TTerminalCommand command(this);
        command.Run(line);
        return DecodeReply(command.Lines(), fileName, offset, count);
    };
    // Cleared before the first command, so an error leaves stream empty and not with old bytes.
    stream.clear();
    QByteArray first = readOnce();
    if (twice) {
        const QByteArray second = readOnce();
        if (second != first) {
            // Finds the first difference; when one answer is the beginning of the other, it stops
            // at the shorter one's end. With offset 64 and five equal bytes the message names 69.
            qsizetype at = 0;
            while (at < first.size() && at < second.size() && first[at] == second[at])
                ++at;
            throw TError(QStringLiteral("Два чтения файла \"%1\" не совпали: смещение %2").arg(fileName).arg(offset + at),
                         QStringLiteral("Ответ искажён на линии (у ответа нет контрольной суммы): прочитанное не "
                                        "принято, повторите чтение"),
                         TErrorKind::BadReply, QStringLiteral("Команда: %1").arg(line));
        }
    }
    stream = first;
}

// Each command is run to its end before the next is sent, so an error leaves the earlier pieces
// written and the later ones unsent.
void TTerminal::WriteRemoteFile(const QString &fileName, int offset, const QByteArray &stream,
                                const TProgress &progress)
{
    constexpr int Chunk = 32;
    // Rounded up: 70 bytes make 3 commands of 32, 32 and 6 bytes.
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
        // Called after Run() has returned, so the count covers finished commands only; the writer
        // in SafeWrite.cpp counts answered pieces by it.
        if (progress)
            progress(k + 1, total);
    }
}
