#include "bytelines.h"

#include "textlogsource.h"

#include <QIODevice>

#include <algorithm>

namespace zudhost {

bool ByteLines::next(QByteArray* line)
{
    m_cut = false;
    line->clear();
    bool any = false;
    char buffer[16384];
    for (;;) {
        const qint64 n = m_device->readLine(buffer, sizeof buffer);
        if (n <= 0)
            break;
        any = true;
        const bool ended = buffer[n - 1] == '\n';
        const int take = int(ended ? n - 1 : n);
        const int keep = std::min(take, TextLogSource::kLineLimit - line->size());
        if (keep > 0)
            line->append(buffer, keep);
        if (keep < take)
            m_cut = true;
        if (ended)
            break;
    }
    if (!any)
        return false;
    ++m_lines;
    return true;
}

bool ByteLines::readBytes(qint64 size, QByteArray* data)
{
    m_cut = false;
    data->clear();
    char buffer[16384];
    while (size > 0) {
        const qint64 n = m_device->read(buffer, std::min<qint64>(size, sizeof buffer));
        if (n <= 0)
            return false;
        const int keep = int(std::min<qint64>(n, TextLogSource::kLineLimit - data->size()));
        if (keep > 0)
            data->append(buffer, keep);
        if (keep < n)
            m_cut = true;
        size -= n;
    }
    return true;
}

} // namespace zudhost
