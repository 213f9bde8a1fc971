// 5. Peak memory of the desk host running a generated device, measured with
// /usr/bin/time -v, and the CPU time of its --check beside the floor program
// (bench/check_floor.cpp). The host's path comes from ZUD_HOST, the floor's
// from ZUD_CHECK_FLOOR; without them the benchmarks report an error and the
// others run all the same.
//
// host/check_floor/SHAPE/N: --check and the floor, in turn, on layered and
// random devices of 1,000, 10,000 and 100,000 modules.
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
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    QString host;
    if (!hostUnderTime(state, &host))
        return;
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

// One run of a program, its output thrown away: the CPU seconds (user and
// system) the kernel accounted to it, or -1 when it did not run to a clean
// exit.
double childCpuSeconds(const QStringList& argv)
{
    std::vector<QByteArray> args;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> pointers;
    for (QByteArray& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs of --check and of the floor, each, per size: a small device's runs
// take tens of milliseconds, whose medians of five moved the growth from
// 10,000 to 100,000 modules by a fifth from one whole run to the next.
constexpr int kCheckRuns = 11;

// --check of a generated device beside the floor program on the same
// description, in turn, kCheckRuns times each: the medians of their CPU
// times.
void checkAgainstFloor(benchmark::State& state, Shape shape, int modules)
{
    const QString host = qEnvironmentVariable("ZUD_HOST");
    const QString floor = qEnvironmentVariable("ZUD_CHECK_FLOOR");
    if (host.isEmpty() || !QFileInfo(host).isExecutable() || floor.isEmpty()
        || !QFileInfo(floor).isExecutable()) {
        state.SkipWithError("the host or the floor program is not built");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(hostDescription(device(shape, modules))) < 0) {
        state.SkipWithError("cannot write the device description");
        return;
    }
    file.close();
    std::vector<double> check;
    std::vector<double> floorRuns;
    for (auto _ : state) {
        for (int i = 0; i < kCheckRuns; ++i) {
            check.push_back(childCpuSeconds({ host, path, QStringLiteral("--check") }));
            floorRuns.push_back(childCpuSeconds({ floor, path }));
            if (check.back() < 0 || floorRuns.back() < 0) {
                state.SkipWithError("the host or the floor program failed");
                return;
            }
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["check_ns"] = median(check) * 1e9;
    state.counters["floor_ns"] = median(floorRuns) * 1e9;
    state.counters["runs"] = kCheckRuns;
    state.counters["modules"] = modules;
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
    for (Shape shape : { Shape::Layered, Shape::Random }) {
        for (int modules : { 1000, 10000, 100000 }) {
            const std::string name = std::string("host/check_floor/") + shapeName(shape) + "/"
                + std::to_string(modules);
            benchmark::RegisterBenchmark(name.c_str(), checkAgainstFloor, shape, modules)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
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
