// The sequencer's stages as the tools name them: the values of
// SvcControl::ExeStage, without the library's header, so that the
// description reader and the run model (which do not link each other) share
// one table. host.cpp checks the values against the library's.
#pragma once

namespace zudhost {
namespace stages {

enum Stage : int {
    ResumeStage = 0,
    DirectStage = 1,
    NormalStage = 2,
    HighPriorityStage = 3,
    HibernateStage = 4,
    HibernateResumeStage = 5,
};

constexpr int kCount = 6;

// Indexed by value.
inline constexpr const char* kNames[kCount] = { "ResumeStage", "DirectStage", "NormalStage",
    "HighPriorityStage", "HibernateStage", "HibernateResumeStage" };

// The stage's name, or nullptr for a value outside the table: each caller
// keeps its own text for that.
constexpr const char* name(int stage)
{
    return stage >= 0 && stage < kCount ? kNames[stage] : nullptr;
}

// The environment variable naming the services a boot stage waits for;
// nullptr for a stage that waits for none.
constexpr const char* waitVariable(int stage)
{
    if (stage == DirectStage)
        return "SDK_STEP1_START";
    if (stage == NormalStage)
        return "SDK_LATE_START";
    return nullptr;
}

} // namespace stages
} // namespace zudhost
