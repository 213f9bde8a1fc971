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
//
// The logs that once grew the reader's memory with their size, each of
// 256 MiB (ZUD_BENCH_BOMB_MIB) gzip-compressed: a crash-looping service's
// recoveries within one start-up, and the first line repeated (millions of
// start-ups of a line each). Each is read by --log FILE.gz --quiet, --stats
// FILE.gz and zcat FILE.gz | --log - --follow --quiet, against zcat FILE.gz |
// wc -l on the same input, once each.
//
// devicelog/bomb/NAME: bytes (decompressed), zcat_s, log_s, log_peak_kib,
// stats_s, stats_peak_kib, follow_s, follow_peak_kib.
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

// The decompressed bombs: the first lines of the example log, then one
// block of lines repeated to about bytes, its times counting on.
bool writeBomb(const QString& path, const QString& kind, qint64 bytes)
{
    QFile example(QStringLiteral(ZUD_EXAMPLES_DIR "/logs/default-qt.log"));
    QFile file(path);
    if (!example.open(QIODevice::ReadOnly)
        || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QList<QByteArray> lines = example.readAll().split('\n');
    if (kind == QLatin1String("first-line")) {
        // Resume preparation's first line: each one a start-up.
        const QByteArray line = lines.first() + '\n';
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        for (qint64 n = 0; n < bytes; n += block.size()) {
            if (file.write(block) != block.size())
                return false;
        }
        return file.flush();
    }
    // A recovery of "location" (its stop, the worker's stop handling, its
    // running again), repeated a millisecond apart after the start-up's start.
    QList<QByteArray> recovery;
    int first = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& l = lines.at(i);
        if (l.contains("\"location\" \"stopped\"") || l.contains("onServiceStop")
            || l.contains("resumeSvc: \"location\"")) {
            recovery.append(l.mid(10)); // after the time: "%10.3f"
            if (first < 0)
                first = i;
        }
    }
    if (first < 0)
        return false;
    QByteArray text;
    for (int i = 0; i < first; ++i)
        text += lines.at(i) + '\n';
    double t = 1.2;
    for (qint64 n = 0; n < bytes;) {
        for (int k = 0; k < 1000; ++k, t += 0.001) {
            for (const QByteArray& r : qAsConst(recovery))
                text += QByteArray::number(t, 'f', 3).rightJustified(10, ' ') + r + '\n';
        }
        n += text.size();
        if (file.write(text) != text.size())
            return false;
        text.clear();
    }
    return file.flush();
}

void readBomb(benchmark::State& state, const QString& kind, qint64 bytes)
{
    QString host;
    if (!hostUnderTime(state, &host))
        return;
    QTemporaryDir dir;
    const QString plain = dir.filePath(kind + QStringLiteral(".log"));
    const QString gz = plain + QStringLiteral(".gz");
    if (!writeBomb(plain, kind, bytes)) {
        state.SkipWithError("cannot write the bomb");
        return;
    }
    const qint64 size = QFileInfo(plain).size();
    QProcess gzip;
    gzip.setStandardOutputFile(gz);
    gzip.start(QStringLiteral("gzip"), { "-1", "-c", plain });
    if (!gzip.waitForFinished(kRunTimeoutMs) || gzip.exitCode() != 0) {
        state.SkipWithError("gzip failed");
        return;
    }
    QFile::remove(plain);
    QString error;
    Measured zcat, log, stats, follow;
    for (auto _ : state) {
        zcat = measure(QStringLiteral("bash"),
            { "-c", QStringLiteral("zcat '%1' | wc -l >/dev/null").arg(gz) }, &error);
        log = measure(host, { "--log", gz, "--quiet" }, &error);
        stats = measure(host, { "--stats", gz }, &error);
        follow = measure(QStringLiteral("bash"),
            { "-c",
                QStringLiteral("zcat '%1' | '%2' --log - --follow --quiet >/dev/null")
                    .arg(gz, host) },
            &error);
    }
    if (!error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    state.counters["bytes"] = double(size);
    state.counters["zcat_s"] = zcat.seconds;
    state.counters["log_s"] = log.seconds;
    state.counters["log_peak_kib"] = log.peakKib;
    state.counters["stats_s"] = stats.seconds;
    state.counters["stats_peak_kib"] = stats.peakKib;
    state.counters["follow_s"] = follow.seconds;
    state.counters["follow_peak_kib"] = follow.peakKib;
}

void registerDeviceLogBenchmarks()
{
    bool ok = false;
    const double gb = qEnvironmentVariable("ZUD_BENCH_LOG_GB").toDouble(&ok);
    const qint64 bytes = qint64((ok && gb > 0 ? gb : 3.0) * 1e9);
    benchmark::RegisterBenchmark("devicelog/read", readLog, bytes)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    const double mib = qEnvironmentVariable("ZUD_BENCH_BOMB_MIB").toDouble(&ok);
    const qint64 bombBytes = qint64((ok && mib > 0 ? mib : 256.0) * (1 << 20));
    for (const char* kind : { "recoveries", "first-line" }) {
        benchmark::RegisterBenchmark(
            qPrintable(QStringLiteral("devicelog/bomb/") + QLatin1String(kind)), readBomb,
            QString::fromLatin1(kind), bombBytes)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace bench
