// 7. Reading a start-up back from a device's log: the desk host's --log on a
// generated journal log of 3 GB holding 1,000 start-ups, side by side in one
// run with grep -F '[exeSVC]' FILE | cat >/dev/null on the same file, each
// run five times in turn and the fastest kept; the host's peak memory from
// /usr/bin/time -v. The log is written into a temporary directory (it needs
// twice its size free there) and removed after; ZUD_BENCH_LOG_GB sets its
// size. The host's path comes from ZUD_HOST.
//
// devicelog/read: grep_s, last_s (--log FILE --quiet: the last
// start-up), first_s (--boot 1), last_peak_kib, first_peak_kib, bytes.
#include "bench_common.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

namespace bench {
namespace {

constexpr int kStartUps = 1000;
constexpr int kRounds = 5;
constexpr int kRunTimeoutMs = 1800000;

// Other programs' lines, as a device's journal holds them between the
// sequencer's: about 3 MB of them around each start-up.
QByteArray otherLines(qint64 bytes)
{
    static const char* const lines[] = {
        "ivi-head systemd[1]: Started Session c2 of user root.",
        "ivi-head kernel: usb 1-1: new high-speed USB device number 3 using xhci_hcd",
        "ivi-head pulseaudio[640]: [alsa-sink-USB Audio] alsa-sink.c: Error opening PCM device",
        "ivi-head NetworkManager[488]: <info>  [1703322845.0012] device (wlan0): state change: "
        "disconnected -> prepare (reason 'none', sys-iface-state: 'managed')",
        "ivi-head gpsd[702]: gpsd:WARN: device /dev/ttyUSB0 [serial] no fix yet",
        "ivi-head canbridge[733]: frame 0x1a0 [8] 00 00 3f 12 00 00 00 00",
    };
    QByteArray block;
    int i = 0;
    while (block.size() < bytes) {
        block += "Dec 23 09:14:05.";
        block += QByteArray::number(100000 + i % 900000);
        block += ' ';
        block += lines[i % (sizeof(lines) / sizeof(lines[0]))];
        block += '\n';
        ++i;
    }
    return block;
}

} // namespace

bool writeDeviceLog(const QString& path, long long bytes, int startUps)
{
    QFile example(QStringLiteral(ZUD_EXAMPLES_DIR "/logs/hibernate-journal.log"));
    QFile file(path);
    if (!example.open(QIODevice::ReadOnly)
        || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray startUp = example.readAll();
    if (!startUp.endsWith('\n'))
        startUp += '\n';
    const QByteArray others = otherLines(std::max<qint64>(0, bytes / startUps - startUp.size()));
    for (int i = 0; i < startUps; ++i) {
        if (file.write(others) != others.size() || file.write(startUp) != startUp.size())
            return false;
    }
    return file.flush();
}

namespace {

struct Measured
{
    double seconds = -1;
    double peakKib = -1;
    int exitCode = -1;
};

// One run under /usr/bin/time -v, its output thrown away.
Measured measure(const QString& program, const QStringList& args, QString* error)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("/usr/bin/time"), QStringList { "-v", program } + args);
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        *error = program + QStringLiteral(" did not finish");
        return {};
    }
    Measured m;
    m.seconds = double(clock.nsecsElapsed()) / 1e9;
    m.exitCode = process.exitCode();
    const QRegularExpressionMatch peak
        = QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"))
              .match(QString::fromLocal8Bit(process.readAllStandardError()));
    if (peak.hasMatch())
        m.peakKib = peak.captured(1).toDouble();
    return m;
}

void readLog(benchmark::State& state, qint64 bytes)
{
    QString host;
    if (!hostUnderTime(state, &host))
        return;
    QTemporaryDir dir;
    if (QStorageInfo(dir.path()).bytesAvailable() < 2 * bytes) {
        state.SkipWithError("not enough free space for the generated log");
        return;
    }
    const QString log = dir.filePath(QStringLiteral("device.log"));
    if (!writeDeviceLog(log, bytes, kStartUps)) {
        state.SkipWithError("cannot write the generated log");
        return;
    }

    const QString grep = QStringLiteral("grep -F '[exeSVC]' '%1' | cat >/dev/null").arg(log);
    Measured grepBest, last, first;
    auto keepFastest = [](Measured& best, const Measured& m) {
        if (best.seconds < 0 || (m.seconds >= 0 && m.seconds < best.seconds))
            best = m;
    };
    QString error;
    for (auto _ : state) {
        // In turn, so that each meets the same page cache and machine load.
        for (int round = 0; round < kRounds && error.isEmpty(); ++round) {
            keepFastest(grepBest, measure(QStringLiteral("bash"), { "-c", grep }, &error));
            keepFastest(last, measure(host, { "--log", log, "--quiet" }, &error));
            keepFastest(first, measure(host, { "--log", log, "--quiet", "--boot", "1" }, &error));
        }
    }
    if (!error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    state.counters["bytes"] = double(QFileInfo(log).size());
    state.counters["startups"] = kStartUps;
    state.counters["grep_s"] = grepBest.seconds;
    state.counters["last_s"] = last.seconds;
    state.counters["first_s"] = first.seconds;
    state.counters["last_peak_kib"] = last.peakKib;
    state.counters["first_peak_kib"] = first.peakKib;
    state.counters["exit_code"] = std::max(last.exitCode, first.exitCode);
}

} // namespace

void registerDeviceLogBenchmarks()
{
    bool ok = false;
    const double gb = qEnvironmentVariable("ZUD_BENCH_LOG_GB").toDouble(&ok);
    const qint64 bytes = qint64((ok && gb > 0 ? gb : 3.0) * 1e9);
    benchmark::RegisterBenchmark("devicelog/read", readLog, bytes)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace bench
