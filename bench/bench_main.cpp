// Benchmarks of the sequencer. Usage:
//   zud_bench [Google Benchmark options]
//   zud_bench --write-device FILE MODULES   writes a layered device for the desk host
//   zud_bench --write-log FILE GB           writes the journal log devicelog/read reads
#include "bench_common.h"
#include "devices.h"

#include <exesvc_svc_p.h>
#include <platformsim/platformsim.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace bench {
namespace {

std::atomic<long long> g_lines { 0 };

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
    g_lines.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void setDebugOutput(bool on)
{
    QLoggingCategory::setFilterRules(
        on ? QStringLiteral("default.debug=true") : QStringLiteral("default.debug=false"));
}

ExeSvcControl& worker()
{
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

} // namespace bench

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--write-device") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 2;
        }
        file.write(
            bench::hostDescription(bench::device(bench::Shape::Layered, std::atoi(argv[3]))));
        return 0;
    }

    if (argc == 4 && std::strcmp(argv[1], "--write-log") == 0) {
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

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
