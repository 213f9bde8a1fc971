// What in a device description makes a start-up stall or hides a record:
// printed as "warning:" lines on stderr by --check and at the start of every
// run. They change no exit status, except that of --check --strict.
#pragma once

#include "description/description.h"

#include <QStringList>

namespace zudhost {

// One line per finding, without the "warning: " prefix. Stage variables are
// read as the run will see them: from the description, else from the
// process environment.
QStringList deviceWarnings(const Description& description);

// Each as a "warning: " line on stderr.
void printWarnings(const QStringList& warnings);

} // namespace zudhost
