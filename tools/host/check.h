// --check: what resume preparation makes of a device description, without
// a start-up.
#pragma once

#include "description/description.h"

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
// The worker's lines go into the run model as they come, which keeps the
// text of no line but a critical one, so memory does not grow with the text
// resume preparation writes.
int runCheck(
    const Description& description, QTextStream& out, const CheckOptions& options = CheckOptions());

} // namespace zudhost
