// 1. Resume preparation on generated module graphs, beside two baselines.
#include "bench_common.h"
#include "devices.h"
#include "load_order.h"
#include "paired.h"

#include <exesvc_svc_p.h>

#include <QLoggingCategory>

#include <string>

namespace bench {
namespace {

// Times the preparation of an activity's resume record on four graph shapes at four sizes, for the
// sequencer and for the baselines it is compared with. Each benchmark first calls prepare(), which
// installs the device and stops the benchmark if a variant fails or a logging-free baseline builds
// a different record. offVsCopy() then measures three variants in one benchmark, and single()
// measures one variant in a plain loop. Both reach the measured code through once() and run(), and
// switch debug output on again after measuring.
enum class Kind { DebugOn, DebugOff, NoLog, Scanning, Dfs };

int run(Kind k, const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    // DebugOn and DebugOff make the same call. They differ only in the filter rules, which the
    // caller has to set beforehand.
    switch (k) {
    case Kind::DebugOn:
    case Kind::DebugOff: return worker().checkActivityInfo(activity, info);
    case Kind::NoLog: return checkActivityInfoNoLog(activity, info);
    case Kind::Scanning: return checkActivityInfoScanning(activity, info);
    case Kind::Dfs: return dfsLoadOrder(activity, info);
    }
    return -1;
}

void once(Kind k, const QString& activity)
{
    // A new null pointer for each call, so that none finds the record of the one before. Its
    // destruction at the end of the scope is part of the measured time.
    QSharedPointer<_ResumeActivityInfo> info;
    benchmark::DoNotOptimize(run(k, activity, info));
}

// Loads the device and checks that every variant builds a usable record and
// that both logging-free baselines build exactly the sequencer's one.
bool prepare(benchmark::State& state, const Device& d, int* modules)
{
    install(d);
    setDebugOutput(false);
    QSharedPointer<_ResumeActivityInfo> reference;
    QSharedPointer<_ResumeActivityInfo> copy;
    QSharedPointer<_ResumeActivityInfo> scanning;
    QSharedPointer<_ResumeActivityInfo> floor;
    const bool ok = worker().checkActivityInfo(d.activity, reference) == 0
        && checkActivityInfoNoLog(d.activity, copy) == 0
        && checkActivityInfoScanning(d.activity, scanning) == 0
        && dfsLoadOrder(d.activity, floor) == 0;
    if (!ok) {
        state.SkipWithError("resume preparation failed on the generated device");
        return false;
    }
    // The record of dfsLoadOrder() is left out here: that variant only has to succeed.
    for (const auto& other : { copy, scanning }) {
        bool same = other->modules == reference->modules
            && other->dModuleInfos.keys() == reference->dModuleInfos.keys();
        // The keys were compared first. Had they differed, the loop would not start, so the lookup
        // in the reference cannot give a null pointer for a module it lacks.
        for (auto it = other->dModuleInfos.cbegin(); same && it != other->dModuleInfos.cend();
             ++it) {
            const auto& want = reference->dModuleInfos.value(it.key());
            same = it.value()->loadName == want->loadName
                && it.value()->dependServices == want->dependServices;
        }
        if (!same) {
            state.SkipWithError("a logging-free baseline builds another record");
            return false;
        }
    }
    *modules = reference->modules.size();
    return true;
}

// The target's pair, side by side: the sequencer with debug output off and
// the copy without log statements.
void offVsCopy(benchmark::State& state, Shape shape, int size)
{
    const Device& d = device(shape, size);
    int modules = 0;
    if (!prepare(state, d, &modules))
        return;
    // Critical lines stay on with debug output off; the third variant turns
    // them off too, to show what the ones a graph with missing modules writes
    // cost beside the rest of the logging.
    auto criticalOff = [] {
        QLoggingCategory::setFilterRules(
            QStringLiteral("default.debug=false\ndefault.critical=false"));
    };
    setDebugOutput(false);
    // The setup of debug_off brings critical lines back after critical_off has turned them off.
    // The copy has no log statements and needs no setup.
    runPaired(state,
        { { "debug_off", [&d] { once(Kind::DebugOff, d.activity); },
              [] { setDebugOutput(false); } },
            { "nolog_copy", [&d] { once(Kind::NoLog, d.activity); } },
            { "critical_off", [&d] { once(Kind::DebugOff, d.activity); }, criticalOff } },
        1);
    state.counters["modules"] = modules;
    setDebugOutput(true);
}

void single(benchmark::State& state, Shape shape, int size, Kind k)
{
    const Device& d = device(shape, size);
    int modules = 0;
    if (!prepare(state, d, &modules))
        return;
    setDebugOutput(k == Kind::DebugOn);
    // Forgets the lines counted so far, such as critical ones from prepare(), so that the counter
    // below covers this loop alone.
    takeHandledLines();
    for (auto _ : state)
        once(k, d.activity);
    state.counters["modules"] = modules;
    if (k == Kind::DebugOn) {
        // kAvgIterations divides the total by the number of iterations: 5,000 lines over 100
        // iterations are reported as 50.
        state.counters["lines"] = benchmark::Counter(
            static_cast<double>(takeHandledLines()), benchmark::Counter::kAvgIterations);
    }
    setDebugOutput(true);
}

} // namespace

void registerResumeBenchmarks()
{
    for (Shape shape : { Shape::Chain, Shape::FanOut, Shape::Layered, Shape::Random }) {
        for (int size : { 10, 100, 1000, 5000 }) {
            // bench_table.cpp looks the results up by these names, so a changed size, shape or
            // ending has to be changed there too.
            const std::string prefix
                = std::string("resume/") + shapeName(shape) + "/" + std::to_string(size) + "/";
            const double minTime = size >= 1000 ? 0.5 : 0.3;
            // The time of this benchmark is reported by runPaired() and not by the loop's own
            // clock. It covers three variants, hence the longer minimum time.
            benchmark::RegisterBenchmark((prefix + "off_vs_copy").c_str(), offVsCopy, shape, size)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(size >= 1000 ? 2.0 : 0.5);
            benchmark::RegisterBenchmark(
                (prefix + "debug_on").c_str(), single, shape, size, Kind::DebugOn)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(minTime);
            benchmark::RegisterBenchmark(
                (prefix + "scanning_copy").c_str(), single, shape, size, Kind::Scanning)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(minTime);
            benchmark::RegisterBenchmark(
                (prefix + "dfs_floor").c_str(), single, shape, size, Kind::Dfs)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(minTime);
        }
    }
}

} // namespace bench
