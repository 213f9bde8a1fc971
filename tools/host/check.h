// --check: what resume preparation makes of a device description, without
// a start-up.
#pragma once

#include "description.h"

#include <QStringList>

class QTextStream;

namespace zudhost {

struct CheckOptions
{
    bool printLines = false; // the sequencer's log lines, on stderr as they come
    // When given, receives one warning (without "warning: ") per module an
    // activity's graph names that the device lacks and per cycle resume
    // preparation cuts.
    QStringList* warnings = nullptr;
};

// Prints the load orders of the resume and the high-priority activity, the
// modules that could not be found and the cycles that were cut. Returns 0.
// Keeps the source line number of each log line (repeats of one debug or
// info line in a row count once) and the text of warning, critical and fatal
// lines only, so memory does not grow with the text resume preparation
// writes.
int runCheck(
    const Description& description, QTextStream& out, const CheckOptions& options = CheckOptions());

} // namespace zudhost
