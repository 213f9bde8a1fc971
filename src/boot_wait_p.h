// What the boot stages wait on: the environment variables that name the
// services each waits for, and how long its readiness check keeps asking.
// The library waits by these, and the desk host's warnings and run model
// speak of them, so both read them here.
#pragma once

namespace bootwait {

// DirectStage waits for the services this variable names, ';' between them.
inline constexpr char kDirectStageVariable[] = "SDK_STEP1_START";
// NormalStage waits for those of this one.
inline constexpr char kNormalStageVariable[] = "SDK_LATE_START";

// The readiness check reads each service's property this many times at
// most, kPollMs apart, before the stage gives up: about ten seconds.
inline constexpr int kAttempts = 1001;
inline constexpr unsigned long kPollMs = 10;
inline constexpr int kAboutSeconds = int(kAttempts * kPollMs / 1000);

} // namespace bootwait
