#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

// The log's text appended to a file as it arrives: CR dropped, LF ends a
// line, code page 1251 written as UTF-8, and with times on each line begun
// by the time its first byte (or its LF) arrived, as the log shows it. The
// file is flushed after every chunk, so a crash loses at most the chunk on
// its way. An existing file is added to, never overwritten.
class TLogCapture {
public:
    // Raises TError (kind File) when the file cannot be opened.
    void Start(const QString &fileName);
    void Stop();
    bool Active() const { return m_file.isOpen(); }
    QString FileName() const { return m_file.fileName(); }
    // One received chunk; msOfDay its arrival. Raises TError (kind File) when
    // the write fails, the capture stopped.
    void Write(const QByteArray &chunk, int msOfDay, bool withTimes);

private:
    QFile m_file;
    bool m_atLineStart = true;
    QByteArray m_buffer;
};
