#include "LogCapture.h"

#include "LogView.h"
#include "config/Cp1251.h"
#include "config/Error.h"

#include <QDir>

void TLogCapture::Start(const QString &fileName)
{
    Stop();
    m_file.setFileName(fileName);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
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
    QByteArray out;
    out.reserve(chunk.size() + chunk.size() / 4);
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
            out += FromCp1251(QByteArray::fromRawData(p, q - p)).toUtf8();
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
