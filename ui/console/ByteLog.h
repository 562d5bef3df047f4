#pragma once
#include <QByteArray>

#include <vector>

// Every byte received, as it came (CR and all), in blocks of 64 KiB: what the
// hex view shows. Nothing is copied to grow.
class TByteLog {
public:
    void append(const QByteArray &chunk);
    void clear();
    qint64 size() const { return m_size; }
    // Up to count bytes from offset.
    QByteArray mid(qint64 offset, qint64 count) const;

private:
    static constexpr qint64 kBlock = 64 * 1024;
    std::vector<QByteArray> m_blocks;
    qint64 m_size = 0;
};
