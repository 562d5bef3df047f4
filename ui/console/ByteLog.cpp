/*
 * Keeps a growing run of bytes in blocks filled one after another, so that each block but the last
 * is full and mid() can find a byte by division alone.
 */
#include "ByteLog.h"

#include <algorithm>

void TByteLog::append(const QByteArray &chunk)
{
    qint64 at = 0;
    while (at < chunk.size()) {
        if (m_blocks.empty() || m_blocks.back().size() == kBlock) {
            m_blocks.emplace_back();
            // Room for the whole block at once, so the appends that fill it never move its bytes.
            m_blocks.back().reserve(kBlock);
        }
        QByteArray &block = m_blocks.back();
        const qint64 n = std::min<qint64>(kBlock - block.size(), chunk.size() - at);
        block.append(chunk.constData() + at, n);
        at += n;
    }
    m_size += chunk.size();
}

void TByteLog::clear()
{
    m_blocks.clear();
    m_size = 0;
}

QByteArray TByteLog::mid(qint64 offset, qint64 count) const
{
    QByteArray bytes;
    if (offset < 0 || offset >= m_size || count <= 0)
        return bytes;
    count = std::min(count, m_size - offset);
    bytes.reserve(count);
    while (count > 0) {
        // With blocks of 65536 bytes, offset 65540 is byte 4 of block 1.
        const QByteArray &block = m_blocks[size_t(offset / kBlock)];
        const qint64 from = offset % kBlock;
        const qint64 n = std::min(count, qint64(block.size()) - from);
        bytes.append(block.constData() + from, n);
        offset += n;
        count -= n;
    }
    return bytes;
}
