// --check: what resume preparation makes of a device description, without
// a start-up.
#pragma once

#include "description.h"

class QTextStream;

namespace zudhost {

// Prints the load orders of the resume and the high-priority activity, the
// modules that could not be found and the cycles that were cut. Returns 0.
int runCheck(const Description& description, QTextStream& out);

} // namespace zudhost
