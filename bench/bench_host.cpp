// 5. Peak memory of the desk host running a generated device, measured with
// /usr/bin/time -v. The host's path comes from ZUD_HOST; without it the
// benchmark reports an error and the others run all the same.
//
// host/peak_memory/N/debug_{on,off}: a --quiet run of a layered device.
// host/memory/...: the host at scale, --check and --quiet runs of chain and
// layered devices of 1,000, 10,000 and 50,000 modules, and a debug-on run
// next to a debug-off one. host/memory/targets then says whether --check at
// 50,000 modules stays within 4 times its peak at 1,000, and whether a
// debug-on run's peak stays within 1.25 times the debug-off one's while the
// text the library writes grows with the square of the modules.
#include "bench_common.h"
#include "devices.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>

namespace bench {
namespace {

// zud_bench_table (bench/bench_table.cpp) judges the same ratios, from the
// same peaks, against the same limits for its table and tally.
constexpr double kCheckGrowthTarget = 4.0; // 50,000 modules against 1,000
constexpr double kDebugOnTarget = 1.25; // debug on against debug off, same device
constexpr int kHostTimeoutMs = 1800000;

// Peaks measured so far, in KiB, by benchmark name, for the targets.
QMap<std::string, double>& peaks()
{
    static QMap<std::string, double> map;
    return map;
}

enum class Mode { Quiet, Check };

struct HostRun
{
    std::string name; // the benchmark's, the key of its peak
    Shape shape = Shape::Layered;
    int modules = 0;
    Mode mode = Mode::Quiet;
    bool debug = true;
};

void hostPeak(benchmark::State& state, HostRun run)
{
    const QString host = qEnvironmentVariable("ZUD_HOST");
    if (host.isEmpty() || !QFileInfo(host).isExecutable()) {
        state.SkipWithError("the host program is not built");
        return;
    }
    if (!QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable()) {
        state.SkipWithError("/usr/bin/time is missing");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(hostDescription(device(run.shape, run.modules))) < 0) {
        state.SkipWithError("cannot write the device description");
        return;
    }
    file.close();

    double peakKib = 0;
    int exitCode = 0;
    for (auto _ : state) {
        QProcess time;
        time.setStandardOutputFile(QProcess::nullDevice());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_LOGGING_CONF"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        QStringList args = { QStringLiteral("-v"), host, path };
        if (run.mode == Mode::Check)
            args << QStringLiteral("--check"); // its debug output is off by itself
        else
            args << QStringLiteral("--quiet");
        if (run.mode == Mode::Quiet && !run.debug)
            args << QStringLiteral("--no-debug");
        time.setProcessEnvironment(environment);
        time.start(QStringLiteral("/usr/bin/time"), args);
        if (!time.waitForFinished(kHostTimeoutMs)) {
            time.kill();
            time.waitForFinished();
            state.SkipWithError("the host did not finish");
            return;
        }
        exitCode = time.exitCode();
        const QString report = QString::fromLocal8Bit(time.readAllStandardError());
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"))
                  .match(report);
        if (!m.hasMatch()) {
            state.SkipWithError("no peak memory in the report of /usr/bin/time");
            return;
        }
        peakKib = m.captured(1).toDouble();
    }
    peaks().insert(run.name, peakKib);
    state.counters["peak_rss_kib"] = peakKib;
    state.counters["exit_code"] = exitCode;
    state.counters["modules"] = run.modules;
}

std::string memoryName(const char* what, Shape shape, int modules)
{
    return std::string("host/memory/") + what + "/" + shapeName(shape) + "/"
        + std::to_string(modules);
}

void registerRun(const HostRun& run)
{
    benchmark::RegisterBenchmark(run.name.c_str(), hostPeak, run)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// Ratios of the peaks measured before it; 0 where one is missing.
void hostTargets(benchmark::State& state)
{
    for (auto _ : state) { }
    auto ratio = [](const std::string& a, const std::string& b) {
        const double x = peaks().value(a), y = peaks().value(b);
        return x > 0 && y > 0 ? x / y : 0.0;
    };
    int met = 0, missed = 0;
    auto judge = [&](const char* key, double value, double target) {
        state.counters[key] = value;
        (value > 0 && value <= target ? met : missed)++;
    };
    for (Shape shape : { Shape::Chain, Shape::Layered }) {
        judge((std::string("check_50000_over_1000_") + shapeName(shape)).c_str(),
            ratio(memoryName("check", shape, 50000), memoryName("check", shape, 1000)),
            kCheckGrowthTarget);
        judge((std::string("debug_on_over_off_10000_") + shapeName(shape)).c_str(),
            ratio(memoryName("quiet_debug_on", shape, 10000), memoryName("quiet", shape, 10000)),
            kDebugOnTarget);
    }
    state.counters["targets_met"] = met;
    state.counters["targets_missed"] = missed;
}

} // namespace

void registerHostBenchmarks()
{
    for (int modules : { 10, 1000 }) {
        for (bool debug : { true, false }) {
            const std::string name = "host/peak_memory/" + std::to_string(modules)
                + (debug ? "/debug_on" : "/debug_off");
            registerRun({ name, Shape::Layered, modules, Mode::Quiet, debug });
        }
    }
    for (Shape shape : { Shape::Chain, Shape::Layered }) {
        for (int modules : { 1000, 10000, 50000 }) {
            registerRun(
                { memoryName("check", shape, modules), shape, modules, Mode::Check, false });
            registerRun(
                { memoryName("quiet", shape, modules), shape, modules, Mode::Quiet, false });
        }
        // With debug on, the text grows with the square of the modules: 50,000
        // would take hours to write, so the growth is shown from 1,000 to 10,000.
        for (int modules : { 1000, 10000 })
            registerRun({ memoryName("quiet_debug_on", shape, modules), shape, modules, Mode::Quiet,
                true });
    }
    benchmark::RegisterBenchmark("host/memory/targets", hostTargets)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace bench
