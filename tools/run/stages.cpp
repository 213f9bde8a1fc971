/*
 * Maps the two boot stages to the library's own wait-variable names.
 */
#include "run/stages.h"

#include <boot_wait_p.h>

namespace zudhost {
namespace stages {

const char* waitVariable(SvcControl::ExeStage stage)
{
    if (stage == DirectStage)
        return bootwait::kDirectStageVariable;
    if (stage == NormalStage)
        return bootwait::kNormalStageVariable;
    // Out-of-range stage values also land here, so check before use.
    return nullptr;
}

} // namespace stages
} // namespace zudhost
