/*
 * Cuts a byte stream into lines or fields of a given size, reading it in blocks. A line that lies
 * whole in the current block is returned as a view of it, and one that crosses blocks is gathered
 * in m_spill. next() and readBytes() share one read position, so a caller may mix them.
 */
#include "devicelog/bytelines.h"

#include "devicelog/textlogsource.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace zudhost {

bool ByteLines::fill()
{
    if (m_atEnd)
        return false;
    // The block is refilled from its start, which overwrites the bytes an earlier next() may have
    // returned as a view.
    m_begin = m_end = 0; // what was there is handed on
    if (m_buffer.size() < kBlock)
        m_buffer.resize(kBlock);
    const qint64 n = m_device->read(m_buffer.data(), kBlock);
    if (n <= 0) {
        m_atEnd = true;
        return false;
    }
    m_end = n;
    return true;
}

void ByteLines::keep(QByteArray* out, const char* from, qint64 size)
{
    // Bytes over the bound are dropped, but the callers still move past them, so the next line
    // begins at the right place.
    const qint64 room = std::max<qint64>(0, TextLogSource::kLineLimit - out->size());
    if (size > room)
        m_cut = true;
    out->append(from, int(std::min(size, room)));
}

bool ByteLines::next(QByteArray* line)
{
    m_cut = false;
    m_spill.clear();
    bool any = false;
    for (;;) {
        const char* begin = m_buffer.constData() + m_begin;
        const qint64 size = m_end - m_begin;
        if (const char* newline
            = static_cast<const char*>(std::memchr(begin, '\n', size_t(size)))) {
            m_begin += newline - begin + 1;
            ++m_lines;
            if (!any) {
                // Whole in the block: handed on as it lies there.
                const qint64 length = std::min<qint64>(newline - begin, TextLogSource::kLineLimit);
                m_cut = length < newline - begin;
                *line = QByteArray::fromRawData(begin, int(length));
                return true;
            }
            keep(&m_spill, begin, newline - begin);
            *line = m_spill;
            return true;
        }
        // A line split over two blocks as "ab" and "c\n" leaves "ab" in the spill here, and the
        // next round completes it to "abc".
        if (size > 0) {
            any = true;
            keep(&m_spill, begin, size);
            m_begin = m_end;
        }
        if (!fill()) {
            if (!any)
                return false;
            ++m_lines; // the last line, without a line end
            *line = m_spill;
            return true;
        }
    }
}

bool ByteLines::readBytes(qint64 size, QByteArray* data)
{
    // Line ends inside the field do not count towards lineNumber().
    m_cut = false;
    data->clear();
    while (size > 0) {
        if (m_begin == m_end && !fill())
            return false;
        const qint64 n = std::min(size, m_end - m_begin);
        keep(data, m_buffer.constData() + m_begin, n);
        m_begin += n;
        size -= n;
    }
    return true;
}

} // namespace zudhost
