// Puts a device description into the process and the stand-in platform:
// environment variables, preset properties, the framework's records, the
// service manager's answers and the availability of the managers.
#pragma once

#include "description/description.h"

namespace zudhost {

void applyDescription(const Description& description);

} // namespace zudhost
