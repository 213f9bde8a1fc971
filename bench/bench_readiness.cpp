// 3. The readiness check with 1, 10 and 100 awaited services, all running
// and none running, beside the bare property reads that it makes.
#include "bench_common.h"
#include "paired.h"

#include <cutils/properties.h>
#include <exesvc_svc_p.h>
#include <platformsim/platformsim.h>

#include <QStringList>
#include <string>

namespace bench {
namespace {

QStringList serviceNames(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("vx.service.name%1").arg(i, 3, 10, QLatin1Char('0')));
    return list;
}

void setRunning(const QStringList& services, bool running)
{
    for (const QString& name : services)
        platformsim::presetProperty(name, running ? QStringLiteral("running") : QString());
}

// The property reads alone, one per service, as the check makes them.
void bareReads(const QStringList& awaited)
{
    for (const QString& service : awaited) {
        char value[PROPERTY_VALUE_MAX] = {};
        property_get(service.toUtf8().constData(), value, "stopped");
        benchmark::DoNotOptimize(value);
    }
}

void readiness(benchmark::State& state, int count)
{
    platformsim::resetProperties();
    const QStringList awaited = serviceNames(count);
    ExeSvcControl& exe = worker();
    // The caller's list, fresh for every attempt: the check empties it.
    auto check = [&exe, &awaited] {
        QStringList list = awaited;
        benchmark::DoNotOptimize(exe._checkServiceState(list));
    };
    auto bare = [&awaited] {
        QStringList list = awaited;
        bareReads(list);
    };
    auto running = [&awaited](bool debug) {
        return [&awaited, debug] {
            setRunning(awaited, true);
            setDebugOutput(debug);
        };
    };
    auto stopped = [&awaited] {
        setRunning(awaited, false);
        setDebugOutput(false);
    };
    runPaired(state,
        { { "all_running_debug_off", check, running(false) },
            { "all_running_debug_on", check, running(true) },
            { "all_running_bare_reads", bare, running(false) },
            { "none_running_debug_off", check, stopped },
            { "none_running_bare_reads", bare, stopped } },
        2000 / count);
    setDebugOutput(true);
    platformsim::resetProperties();
}

} // namespace

void registerReadinessBenchmarks()
{
    for (int count : { 1, 10, 100 }) {
        benchmark::RegisterBenchmark(
            ("readiness/" + std::to_string(count)).c_str(), readiness, count)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(1.0);
    }
}

} // namespace bench
