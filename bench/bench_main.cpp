// Benchmarks of the sequencer. Usage:
//   zud_bench [Google Benchmark options]
//   zud_bench --write-device FILE MODULES [SHAPE]   writes a device for the desk host:
//       chain, fanout, layered (the default) or random
//   zud_bench --write-log FILE GB           writes the journal log devicelog/read reads
#include "bench_common.h"
#include "devices.h"

#include <exesvc_svc_p.h>
#include <platformsim/platformsim.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace bench {
namespace {

// Runs the benchmarks, or with --write-device or --write-log writes one input file and exits
// before Qt or Google Benchmark is set up. A benchmark run installs a message handler that drops
// each line and only counts it, creates the sequencer, then registers the benchmark groups and
// runs those the options select. The handler adds to this counter and takeHandledLines() reads and
// clears it, while setDebugOutput() decides which lines get that far.
std::atomic<long long> g_lines { 0 };

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
    // Lines can come from several threads. Relaxed order is enough because only the total matters
    // and no other data depends on it.
    g_lines.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void setDebugOutput(bool on)
{
    // Each call replaces the rules set before, so it also undoes the default.critical=false that
    // offVsCopy() sets.
    QLoggingCategory::setFilterRules(
        on ? QStringLiteral("default.debug=true") : QStringLiteral("default.debug=false"));
}

ExeSvcControl& worker()
{
    // The first call resets the simulated platform and creates the sequencer; later calls return
    // the same object, which is never deleted.
    static ExeSvcControl* exe = [] {
        platformsim::reset();
        return new ExeSvcControl(nullptr);
    }();
    return *exe;
}

long long takeHandledLines()
{
    return g_lines.exchange(0);
}

bool hostUnderTime(benchmark::State& state, QString* host)
{
    *host = qEnvironmentVariable("ZUD_HOST");
    if (host->isEmpty() || !QFileInfo(*host).isExecutable()) {
        state.SkipWithError("the host program is not built");
        return false;
    }
    if (!QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable()) {
        state.SkipWithError("/usr/bin/time is missing");
        return false;
    }
    return true;
}

} // namespace bench

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--write-device") == 0) {
        bench::Shape shape = bench::Shape::Layered;
        if (argc == 5 && !bench::shapeFromName(argv[4], &shape)) {
            std::fprintf(stderr, "unknown shape %s\n", argv[4]);
            return 2;
        }
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 2;
        }
        file.write(
            bench::hostDescription(bench::device(shape, std::atoi(argv[3]))));
        return 0;
    }

    if (argc == 4 && std::strcmp(argv[1], "--write-log") == 0) {
        // GB is decimal here: an argument of 1.5 passes 1,500,000,000.
        if (!bench::writeDeviceLog(
                QString::fromLocal8Bit(argv[2]), (long long)(std::atof(argv[3]) * 1e9), 1000)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 2;
        }
        return 0;
    }

    // Only the benchmarks decide which lines are on.
    qunsetenv("QT_LOGGING_RULES");
    qunsetenv("QT_LOGGING_CONF");
    // Qt reads both variables while it starts up, and rules from QT_LOGGING_RULES override
    // setFilterRules(), so they must be gone before this object exists.
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(bench::dropMessage);
    bench::setDebugOutput(true);
    bench::worker();

    bench::registerResumeBenchmarks();
    bench::registerLogBenchmarks();
    bench::registerReadinessBenchmarks();
    bench::registerStageBenchmarks();
    bench::registerHostBenchmarks();
    bench::registerDeviceLogBenchmarks();
#ifndef ZUD_BENCH_NO_COMPARE
    bench::registerCompareBenchmarks();
#endif

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
