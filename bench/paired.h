// Measures several variants of the same work side by side: each benchmark
// iteration runs every variant in turn, `batch` calls each, timed apart, so
// a machine whose load changes during the run slows them all alike and the
// ratios between them hold.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Variant
{
    std::string name; // counter "<name>_ns": nanoseconds per call
    std::function<void()> run; // one call
    std::function<void()> before = nullptr; // untimed set-up before each batch
};

inline void runPaired(benchmark::State& state, const std::vector<Variant>& variants, int batch)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> total(variants.size(), 0.0);
    for (auto _ : state) {
        double iteration = 0;
        for (size_t i = 0; i < variants.size(); ++i) {
            if (variants[i].before)
                variants[i].before();
            const Clock::time_point start = Clock::now();
            for (int n = 0; n < batch; ++n)
                variants[i].run();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            total[i] += seconds;
            iteration += seconds;
        }
        state.SetIterationTime(iteration);
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    for (size_t i = 0; i < variants.size(); ++i)
        state.counters[variants[i].name + "_ns"] = total[i] * 1e9 / calls;
}

} // namespace bench
