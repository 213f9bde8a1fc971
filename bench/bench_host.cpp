// 5. Peak memory of the desk host running a generated device, measured with
// /usr/bin/time -v. The host's path comes from ZUD_HOST; without it the
// benchmark reports an error and the others run all the same.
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

void hostPeak(benchmark::State& state, int modules, bool debug)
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
        || file.write(hostDescription(device(Shape::Layered, modules))) < 0) {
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
        if (debug)
            environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        else
            environment.insert(
                QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=false"));
        time.setProcessEnvironment(environment);
        time.start(QStringLiteral("/usr/bin/time"),
            { QStringLiteral("-v"), host, path, QStringLiteral("--quiet") });
        if (!time.waitForFinished(300000)) {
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
    state.counters["modules"] = modules;
}

} // namespace

void registerHostBenchmarks()
{
    for (int modules : { 10, 1000 }) {
        for (bool debug : { true, false }) {
            const std::string name = "host/peak_memory/" + std::to_string(modules)
                + (debug ? "/debug_on" : "/debug_off");
            benchmark::RegisterBenchmark(name.c_str(), hostPeak, modules, debug)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace bench
