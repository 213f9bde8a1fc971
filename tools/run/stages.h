// The sequencer's stages as the tools name them: SvcControl::ExeStage's
// values, from the installed header (the description reader and the run
// model do not link the library), with the names, and the variables the boot
// stages wait on (from the library's boot_wait_p.h), that the tools print.
#pragma once

#include <exesvc_svc.h>

namespace zudhost {
namespace stages {

// A stage is an SvcControl::ExeStage wherever the tools hold one (any int
// travels in it, as through the library's signals), and "no stage" is an
// empty std::optional of it.
constexpr SvcControl::ExeStage ResumeStage = SvcControl::ResumeStage;
constexpr SvcControl::ExeStage DirectStage = SvcControl::DirectStage;
constexpr SvcControl::ExeStage NormalStage = SvcControl::NormalStage;
constexpr SvcControl::ExeStage HighPriorityStage = SvcControl::HighPriorityStage;
constexpr SvcControl::ExeStage HibernateStage = SvcControl::HibernateStage;
constexpr SvcControl::ExeStage HibernateResumeStage = SvcControl::HibernateResumeStage;

constexpr int kCount = HibernateResumeStage + 1;

// Indexed by value.
inline constexpr const char* kNames[kCount] = { "ResumeStage", "DirectStage", "NormalStage",
    "HighPriorityStage", "HibernateStage", "HibernateResumeStage" };

// The stage's name, or nullptr for a value outside the table: each caller
// keeps its own text for that.
constexpr const char* name(SvcControl::ExeStage stage)
{
    return stage >= 0 && stage < kCount ? kNames[stage] : nullptr;
}

// The environment variable naming the services a boot stage waits for;
// nullptr for a stage that waits for none.
const char* waitVariable(SvcControl::ExeStage stage);

} // namespace stages
} // namespace zudhost
