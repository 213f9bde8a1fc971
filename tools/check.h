// --check: what resume preparation makes of a device description, without
// a start-up.
#pragma once

#include "description.h"

class QTextStream;

namespace zudhost {

struct CheckOptions
{
    bool printLines = false; // the sequencer's log lines, on stderr as they come
};

// Prints the load orders of the resume and the high-priority activity, the
// modules that could not be found and the cycles that were cut. Returns 0.
// Keeps the line number of every log line and the text of critical ones
// only, so memory does not grow with the text resume preparation writes.
int runCheck(
    const Description& description, QTextStream& out, const CheckOptions& options = CheckOptions());

} // namespace zudhost
