/*
 * Gets data out past short writes, by a loop or a second flush.
 */
#include "cli/wholewrite.h"

#include <QFileDevice>

namespace zudhost {

bool writeWhole(QIODevice* out, const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 written = out->write(data.constData() + done, data.size() - done);
        // Zero ends the loop too, or it would spin forever.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

bool flushWhole(QFileDevice* file)
{
    return file->flush() || file->flush();
}

} // namespace zudhost
