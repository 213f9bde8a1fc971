// 5. Peak memory of the desk host running a generated device, measured with
// /usr/bin/time -v. The host's path comes from ZUD_HOST; without it the
// benchmark reports an error and the others run all the same.
//
// host/peak_memory/N/debug_{on,off}: a --quiet run of a layered device.
// host/memory/...: the host at scale, --check and --quiet runs of chain and
// layered devices of 1,000, 10,000 and 50,000 modules, and a debug-on run
// next to a debug-off one. zud_bench_table (bench/bench_table.cpp) judges
// their ratios against the targets.
#include "bench_common.h"
#include "devices.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>

namespace bench {
namespace {

constexpr int kHostTimeoutMs = 1800000;

enum class Mode { Quiet, Check };

struct HostRun
{
    std::string name; // the benchmark's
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
}

} // namespace bench
