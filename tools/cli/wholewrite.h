// Writing a whole block to an unbuffered file. A write cut short (a full
// disk, a file size limit) returns what fitted and sets no error; only the
// write of the rest gets the system's reason, which the device's
// errorString() then gives.
#pragma once

#include "cli/exitstatus.h"

#include <QByteArray>

class QFileDevice;
class QIODevice;

namespace zudhost {

// False when the data did not all go out; out->errorString() says why.
bool writeWhole(QIODevice* out, const QByteArray& data);
// The same for what a buffered file holds: a flush cut short keeps the rest
// in the buffer, and the flush of the rest gets the reason.
bool flushWhole(QFileDevice* file);

} // namespace zudhost
