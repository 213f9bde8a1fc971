// What a device's log holds, recognised by its content, not its name: a
// journal directory or file (read through sd-journal), the journal's export
// or JSON form, a compressed stream or an archive (read through libarchive),
// a bug report's main text, or a text log (TextLogSource).
#pragma once

#include "devicelog/logsource.h"

#include <memory>

class QIODevice;

namespace zudhost {

// The first bytes of a journal file.
extern const char kJournalFileMagic[9];

// The source that reads the stream; null with *why when nothing in it can be
// read as a log (a journal file, which the journal's API reads only from a
// file of its own; binary data). name: how messages name the stream; member:
// the archive member's path, empty for a file; depth: the archives it is in.
// The device stays the caller's and must outlive the source.
std::unique_ptr<LogSource> openLogStream(
    QIODevice* device, const QString& name, const QString& member, int depth, QString* why);

} // namespace zudhost
