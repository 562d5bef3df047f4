#include "HexDump.h"

#include "config/Cp1251.h"
#include "config/Error.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <algorithm>

namespace {

constexpr qsizetype LineBytes = 16;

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

// A line's bytes as the file routine reads them; false at a pair that is not
// hexadecimal (pair then holds it), bytes holding those before it.
bool decodeLine(QByteArray line, QByteArray &bytes, QByteArray &pair)
{
    line.replace(' ', QByteArray());
    for (qsizetype i = 0; i + 1 < line.size(); i += 2) {
        const int hi = hexDigit(line.at(i));
        const int lo = hexDigit(line.at(i + 1));
        if (hi < 0 || lo < 0) {
            pair = line.mid(i, 2);
            return false;
        }
        bytes.append(char(hi * 16 + lo));
    }
    return true;
}

[[noreturn]] void malformed(const QString &fileName, int offset, int count, qsizetype at, const QString &why)
{
    throw TError(QStringLiteral("Ответ контроллера искажён: файл \"%1\", смещение %2").arg(fileName).arg(qint64(at)),
                 why + QStringLiteral(" (у ответа нет контрольной суммы: прочитанное не принято, повторите чтение)"),
                 TErrorKind::BadReply, QStringLiteral("Команда: rdfile %1 %2 %3").arg(fileName).arg(offset).arg(count));
}

} // namespace

qsizetype ControllerFileSize(const QString &fileName)
{
    if (fileName == QLatin1String("config"))
        return ConfigImage::Size;
    if (fileName == QLatin1String("tanks.tbl"))
        return 16 * TTankTable::Bytes;
    return -1;
}

qsizetype MostReplyBytes(const QString &fileName, int offset, int count)
{
    qsizetype most = count > 0 ? qsizetype(count) : -1;
    const qsizetype size = ControllerFileSize(fileName);
    if (size >= 0) {
        const qsizetype rest = std::max<qsizetype>(0, size - std::max(offset, 0));
        most = most < 0 ? rest : std::min(most, rest);
    }
    return most;
}

void DecodeHexDump(const QList<QByteArray> &lines, QByteArray &bytes)
{
    bytes.clear();
    for (const QByteArray &line : lines) {
        QByteArray pair;
        if (!decodeLine(line, bytes, pair))
            throw TError(QStringLiteral("'$%1' is not a valid integer value").arg(FromCp1251(pair)), {},
                         TErrorKind::BadReply);
    }
}

void CheckHexDump(const QList<QByteArray> &lines, const QString &fileName, int offset, int count)
{
    const qsizetype most = MostReplyBytes(fileName, offset, count);
    qsizetype total = 0; // bytes of the lines before this one
    int endedAt = 0;     // the reply's line that ended the file; 0: none yet
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const int number = int(k + 1);
        const QList<QByteArray> tokens = lines[k].split(' ');
        qsizetype bytes = 0;
        for (const QByteArray &token : tokens) {
            if (token.isEmpty())
                continue;
            if (endedAt > 0)
                malformed(fileName, offset, count, offset + total,
                          QStringLiteral("строка %1 ответа идёт после конца файла (строка %2 короче %3 байт)")
                              .arg(number)
                              .arg(endedAt)
                              .arg(LineBytes));
            if (token.size() != 2 || hexDigit(token[0]) < 0 || hexDigit(token[1]) < 0)
                malformed(fileName, offset, count, offset + total + bytes,
                          QStringLiteral("в строке %1 ответа «%2» — не две шестнадцатеричные цифры")
                              .arg(number)
                              .arg(FromCp1251(token.left(16))));
            if (++bytes > LineBytes)
                malformed(fileName, offset, count, offset + total + LineBytes,
                          QStringLiteral("в строке %1 ответа больше %2 байт").arg(number).arg(LineBytes));
        }
        total += bytes;
        if (bytes < LineBytes && endedAt == 0)
            endedAt = number;
    }
    if (most >= 0 && total > most)
        malformed(fileName, offset, count, offset + most,
                  QStringLiteral("контроллер передал %1 байт, а запрошено %2").arg(qint64(total)).arg(qint64(most)));
}

QByteArray DecodeReply(const QList<QByteArray> &lines, const QString &fileName, int offset, int count)
{
    QByteArray bytes;
    DecodeHexDump(lines, bytes);
    CheckHexDump(lines, fileName, offset, count);
    return bytes;
}
