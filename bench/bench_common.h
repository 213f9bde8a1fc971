// Shared set-up of the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

class ExeSvcControl;
class QString;

namespace bench {

// Debug output on (every line reaches the installed message handler, which
// drops it) or off (the "default" category filters debug lines out, as on a
// device that runs without debug output). Critical lines stay on.
void setDebugOutput(bool on);

// One worker, constructed on an empty device in the benchmark thread; its
// building blocks are called directly.
ExeSvcControl& worker();

// The desk host (ZUD_HOST) and /usr/bin/time, which the host benchmarks read
// peak memory from; false, with the benchmark skipped and why, when either is
// missing.
bool hostUnderTime(benchmark::State& state, QString* host);

// Lines that reached the message handler since the last call.
long long takeHandledLines();

void registerResumeBenchmarks();
void registerLogBenchmarks();
void registerReadinessBenchmarks();
void registerStageBenchmarks();
void registerHostBenchmarks();
void registerDeviceLogBenchmarks();
void registerCompareBenchmarks();

// A journal log of about bytes holding startUps start-ups (the example
// hibernate-journal.log's lines) among other programs' lines.
bool writeDeviceLog(const QString& path, long long bytes, int startUps);

} // namespace bench
