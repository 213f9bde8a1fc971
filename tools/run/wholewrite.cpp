/*
 * Writes again from where the last write stopped; one that takes nothing ends it as a failure, or
 * the loop would not end.
 */
#include "wholewrite.h"

#include <QIODevice>

namespace zudhost {

bool writeWhole(QIODevice* out, const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 written = out->write(data.constData() + done, data.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace zudhost
