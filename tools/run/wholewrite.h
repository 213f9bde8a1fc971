// Writing a whole block to an unbuffered file. A write cut short (a full
// disk, a file size limit) returns what fitted and sets no error; only the
// write of the rest gets the system's reason, which the device's
// errorString() then gives.
#pragma once

#include <QByteArray>

class QFileDevice;
class QIODevice;

namespace zudhost {

// The exit status of a mode whose output (--events, --chart, --trace,
// --rows or standard output) could not be written in full.
constexpr int kExitUnwritten = 3;

// False when the data did not all go out; out->errorString() says why.
bool writeWhole(QIODevice* out, const QByteArray& data);
// The same for what a buffered file holds: a flush cut short keeps the rest
// in the buffer, and the flush of the rest gets the reason.
bool flushWhole(QFileDevice* file);

} // namespace zudhost
