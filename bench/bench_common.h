// Shared set-up of the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

class ExeSvcControl;

namespace bench {

// Debug output on (every line reaches the installed message handler, which
// drops it) or off (the "default" category filters debug lines out, as on a
// device that runs without debug output). Critical lines stay on.
void setDebugOutput(bool on);

// One worker, constructed on an empty device in the benchmark thread; its
// building blocks are called directly.
ExeSvcControl& worker();

// Lines that reached the message handler since the last call.
long long takeHandledLines();

void registerResumeBenchmarks();
void registerLogBenchmarks();
void registerReadinessBenchmarks();
void registerStageBenchmarks();
void registerHostBenchmarks();

} // namespace bench
