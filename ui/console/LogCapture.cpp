#include "LogCapture.h"

#include "LogView.h"
#include "config/Cp1251.h"
#include "config/Error.h"
#include "config/OwnerOnly.h"

#include <QDir>

#include <array>

namespace {

// Each code page 1251 byte as UTF-8 (one to three bytes, the length first):
// a chunk converts with one table look-up a byte.
const std::array<std::array<char, 4>, 256> &utf8Table()
{
    static const std::array<std::array<char, 4>, 256> table = [] {
        std::array<std::array<char, 4>, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const QByteArray u = FromCp1251(QByteArray(1, char(b))).toUtf8();
            t[size_t(b)][0] = char(u.size());
            for (qsizetype i = 0; i < u.size() && i < 3; ++i)
                t[size_t(b)][size_t(i) + 1] = u[i];
        }
        return t;
    }();
    return table;
}

void appendUtf8(QByteArray &out, const char *p, const char *end)
{
    const auto &table = utf8Table();
    for (; p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            out += char(b);
        } else {
            const auto &u = table[b];
            out.append(u.data() + 1, u[0]);
        }
    }
}

} // namespace

void TLogCapture::Start(const QString &fileName)
{
    Stop();
    m_file.setFileName(fileName);
    // A capture may hold the controller's passwords: a new file is its owner's only.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnlyFile)) {
        const QString reason = m_file.errorString();
        throw TError(QStringLiteral("Не удалось открыть файл записи журнала %1").arg(QDir::toNativeSeparators(fileName)),
                     reason, TErrorKind::File);
    }
    // A file that does not end a line gets the capture on a line of its own.
    m_atLineStart = true;
    if (m_file.size() > 0) {
        QFile tail(fileName);
        if (tail.open(QIODevice::ReadOnly) && tail.seek(tail.size() - 1) && tail.read(1) != "\n")
            m_file.write("\n");
    }
}

void TLogCapture::Stop()
{
    if (m_file.isOpen())
        m_file.close();
}

void TLogCapture::Write(const QByteArray &chunk, int msOfDay, bool withTimes)
{
    if (!m_file.isOpen())
        return;
    QByteArray &out = m_buffer;
    out.clear(); // keeps its room from the last chunk
    out.reserve(2 * chunk.size() + 64);
    const QByteArray stamp = withTimes ? (TLogView::timeText(msOfDay) + QLatin1Char(' ')).toUtf8() : QByteArray();
    const char *p = chunk.constData();
    const char *const end = p + chunk.size();
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        if ((q > p || (q < end && *q == '\n')) && m_atLineStart) {
            out += stamp;
            m_atLineStart = false;
        }
        if (q > p)
            appendUtf8(out, p, q);
        if (q == end)
            break;
        if (*q == '\n') {
            out += '\n';
            m_atLineStart = true;
        }
        p = q + 1;
    }
    if (out.isEmpty())
        return;
    if (m_file.write(out) != out.size() || !m_file.flush()) {
        const QString reason = m_file.errorString();
        const QString name = QDir::toNativeSeparators(m_file.fileName());
        Stop();
        throw TError(QStringLiteral("Запись журнала в файл %1 остановлена: не удалось записать").arg(name), reason,
                     TErrorKind::File);
    }
}
