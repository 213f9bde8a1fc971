// A start-up read back from a device's log: the time prefixes, the split into
// start-ups, bad input, the run rebuilt from the example logs against the
// simulated run that wrote them, the trace of a run, and --log, --boot and
// --trace on the host's command line.
#include "devicelog/devicelog.h"
#include "devicelog/textlogsource.h"
#include "record_fixture.h"
#include "run/runmodel.h"
#include "trace/trace.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>

using namespace zudhost;

namespace {

// The directory comes from the build as a string literal, and the final slash lets a test append a
// bare file name.
const QString kLogs = QStringLiteral(ZUD_EXAMPLES_DIR "/logs/");

// A record of the --events file, as the host wrote it.
Record recordOf(const QJsonObject& o)
{
    Record r;
    if (!fromJson(o, &r))
        qFatal("not a record of the events file");
    return r;
}

QByteArray readFile(const QString& name)
{
    QFile file(name);
    // An example that cannot be read ends the whole test program, since the comparisons that
    // follow would have nothing to work on.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(name));
    return file.readAll();
}

// The simulated run, and the time of its first log line, where a log's
// times begin.
RunModel simulatedRun(const QString& eventsFile, double* firstLog)
{
    RunBuilder builder;
    HostRecords records(builder);
    *firstLog = -1;
    const QList<QByteArray> lines = readFile(eventsFile).split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const Record r = recordOf(QJsonDocument::fromJson(line).object());
        if (r.kind == Record::Log && *firstLog < 0)
            *firstLog = r.t;
        records.add(r);
    }
    return builder.model();
}

bool readText(const QString& text, DeviceLog* log, QString* error)
{
    // The fixed file name is the one that the expected error messages begin with.
    return readDeviceLog(text.toUtf8(), QStringLiteral("device.log"), log, error);
}

QStringList stageNames(const RunModel& run)
{
    QStringList names;
    for (const StageRun& s : run.stages)
        names.append(s.name);
    return names;
}

QStringList moduleNames(const RunModel& run)
{
    QStringList names;
    for (const ModuleLoad& m : run.modules)
        names.append(m.name);
    return names;
}

// The numbers keep the model's order and repeats, so comparing two such lists also checks how
// often and in what sequence the lines came.
QList<int> criticalLines(const RunModel& run)
{
    QList<int> lines;
    for (const CriticalLine& c : run.criticals)
        lines.append(c.line);
    return lines;
}

// This is a macro because QVERIFY2 returns from the function it stands in: a failure then ends the
// test itself and is reported at the caller's line. A difference equal to the tolerance still
// passes.
#define COMPARE_TIME(actual, expected, tolerance)                                                  \
    QVERIFY2(std::abs((actual) - (expected)) <= (tolerance),                                       \
        qPrintable(QStringLiteral("%1: %2 ms, expected %3 ms within %4 ms")                        \
                       .arg(#actual)                                                               \
                       .arg(actual)                                                                \
                       .arg(expected)                                                              \
                       .arg(tolerance)))

// The exit status of a whole start-up of an example, run or read back: a
// boot stage that gives up (the recoveries example's normal stage waits
// 10 s) or a hibernation stage refused (the hibernate examples) gives 4.
int wholeStatus(const QString& example)
{
    return example.contains(QLatin1String("recoveries"))
            || example.contains(QLatin1String("hibernate"))
        ? 4
        : 0;
}

struct HostResult
{
    int status = -1;
    QString out;
    QString err;
};

// The host run on the arguments, its standard input from the file input
// when one is given.
HostResult runHost(const QStringList& args, const QString& input = QString())
{
    QProcess process;
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(QStringLiteral(ZUD_HOST_PATH), args);
    process.waitForFinished(60000);
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

// Entries handed on as a structured log's source hands them.
class FakeSource : public LogSource
{
public:
    explicit FakeSource(const QList<LogEntry>& entries) : m_entries(entries) { }
    bool next(LogEntry* entry) override
    {
        if (m_next == m_entries.size())
            return false;
        *entry = m_entries.at(m_next++);
        return true;
    }
    QString name() const override { return QStringLiteral("journal"); }

private:
    QList<LogEntry> m_entries;
    int m_next = 0;
};

LogEntry journalEntry(const char* bootId, qint64 monotonicUs, int priority, const char* message)
{
    static qint64 position = 0;
    LogEntry e;
    e.structured = true;
    e.text = message;
    e.position = ++position;
    e.bootId = bootId;
    e.monotonicUs = monotonicUs;
    e.priority = priority;
    return e;
}

// What a source hands on: "position cut size text", the text to 24 bytes.
QStringList entriesOf(LogSource& source, qint64* passedOver)
{
    QStringList entries;
    LogEntry e;
    while (source.next(&e))
        entries.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(e.position)
                           .arg(e.cut ? "cut" : "whole")
                           .arg(e.text.size())
                           .arg(QString::fromUtf8(e.text.left(24))));
    *passedOver = source.passedOver();
    return entries;
}

} // namespace

class TestDeviceLog : public QObject
{
    Q_OBJECT

private slots:
    void chartOfEveryExampleIsWhole_data();
    void chartOfEveryExampleIsWhole();
    void timePrefixes_data();
    void timePrefixes();
    void untimedLinesUseTheStageLinesTimesOfDay();
    void startUpsSplitAtResumePreparation();
    void badInput_data();
    void badInput();
    void damagedLinesNeverBreakTheReader();
    void readBackMatchesTheSimulatedRun_data();
    void readBackMatchesTheSimulatedRun();
    void resolutionFromTheLog();
    void checkAndReadBackResolveInOneWording_data();
    void checkAndReadBackResolveInOneWording();
    void traceIsTheFormatAndMatchesTheRun_data();
    void traceIsTheFormatAndMatchesTheRun();
    void commandLine_data();
    void commandLine();
    void truncatedLogGivesSummaryAndWarning_data();
    void truncatedLogGivesSummaryAndWarning();
    void cutLinesAreNamedAndUnknown_data();
    void cutLinesAreNamedAndUnknown();
    void lineOverTheReadersLimitIsNamedOnce_data();
    void lineOverTheReadersLimitIsNamedOnce();
    void manyUnreadLinesAreCounted();
    void summaryAndChartShowTheSameServices_data();
    void summaryAndChartShowTheSameServices();
    void simulatedRunWritesItsTrace();
    void tracesFollowTheTraceEventFormat_data();
    void tracesFollowTheTraceEventFormat();
    void readBackTraceWindows_data();
    void readBackTraceWindows();
    void spansShorterThanTheResolution();
    void textSourceSplitsLines_data();
    void textSourceSplitsLines();
    void structuredEntries();
    void standardInputIsALog();
    void followWarnsAsEachStartUpEnds_data();
    void followWarnsAsEachStartUpEnds();
    void followShowsEachStartUpAsTheLogGrows_data();
    void followShowsEachStartUpAsTheLogGrows();
    void logBeginsInsideAStartUp_data();
    void logBeginsInsideAStartUp();
    void followGoesOnAcrossRotation_data();
    void followGoesOnAcrossRotation();
    void followStartsAtTheFilesEnd_data();
    void followStartsAtTheFilesEnd();
    void followWaitsForAFileToAppear();
    void followTellsWhatCameAfterTheSummary();
    void logWithoutDebugLinesTellsUnknown();
    void exitStatusTellsAStageThatGaveUp_data();
    void exitStatusTellsAStageThatGaveUp();
    void wallClockStepsAreFound_data();
    void wallClockStepsAreFound();
    void tablesWidenToTheirFigures_data();
    void tablesWidenToTheirFigures();
    void secondResolutionFiguresAreToTheSecond_data();
    void secondResolutionFiguresAreToTheSecond();
};

// Two sequencer lines 1.5 ms apart, the second critical, with a line of
// another program between them.
void TestDeviceLog::timePrefixes_data()
{
    // The precision is the step of the prefix's last digit in milliseconds: six decimals of a
    // second give 0.001, four give 0.1 and three give 1. Where the two prefixes of a row differ in
    // digits, the first is the coarser and sets the expected value.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("form");
    QTest::addColumn<double>("precision");
    QTest::addColumn<QString>("function"); // of the second line; empty: the log has none
    QTest::addColumn<int>("line");

    // The times lie on both sides of midnight at New Year: 1 ms to the end of the year and 0.5 ms
    // after it make 1.5 ms. The prefix gives no year, so the reader has to see that the date moved
    // forward.
    QTest::newRow("journal short-precise") << "Dec 31 23:59:59.999000 ivi app[81]: "
                                           << "Jan  1 00:00:00.000500 ivi app[81]: "
                                           << "journalctl -o short-precise" << 0.001 << "" << 110;
    QTest::newRow("journal short-iso-precise")
        << "2026-12-23T09:14:05.100000+0100 ivi app[81]: "
        << "2026-12-23T09:14:05.101500+0100 ivi app[81]: "
        << "journalctl -o short-iso-precise" << 0.001 << "" << 110;
    QTest::newRow("journal short-monotonic")
        << "[    5.100000] ivi app[81]: "
        << "[    5.101500] ivi app[81]: "
        << "journalctl -o short-monotonic" << 0.001 << "" << 110;
    QTest::newRow("kernel style") << "[  12.1000] "
                                  << "[  12.1015] "
                                  << "[seconds.fraction]" << 0.1 << "" << 110;
    // This prefix carries a level, a function and a line of its own, so here the function is
    // expected back as well.
    QTest::newRow("Qt time process")
        << "     0.100 debug void f():12 "
        << "     0.1015 critical void ExeSvcControl::appReady():110 "
        << "seconds.fraction" << 1.0 << "void ExeSvcControl::appReady()" << 110;
    // The two times use different zones. 10:14:05.100 at +01:00 is 09:14:05.100 in UTC, so the
    // difference is 1.5 ms only if the offset is applied; without it the second line would come an
    // hour before the first.
    QTest::newRow("ISO 8601 with zone") << "2026-12-23 10:14:05.100+01:00 "
                                        << "2026-12-23T09:14:05.1015Z "
                                        << "ISO 8601 date-time" << 1.0 << "" << 110;
    QTest::newRow("Qt ISO pattern") << "2026-12-23T09:14:05.100 debug "
                                    << "2026-12-23T09:14:05.1015 critical x():7 "
                                    << "ISO 8601 date-time" << 1.0 << "x()" << 7;
    QTest::newRow("Android logcat -v time") << "12-31 23:59:59.999 D/exesvc(  812): "
                                            << "01-01 00:00:00.0005 E/exesvc(  812): "
                                            << "Android logcat" << 1.0 << "" << 110;
    QTest::newRow("Android logcat") << "12-31 23:59:59.999   812   830 D exesvc  : "
                                    << "01-01 00:00:00.0005   812   830 E exesvc  : "
                                    << "Android logcat" << 1.0 << "" << 110;
}

void TestDeviceLog::timePrefixes()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, form);
    QFETCH(double, precision);
    QFETCH(QString, function);
    QFETCH(int, line);

    const QString text = first + "[exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
        + "kernel: usb 1-1: new device\n" + second
        + "[exeSVC] line: 110 PFC_AppReady2CtrlReverse() failed.Plz check. -1\n";
    DeviceLog log;
    QString error;
    QVERIFY2(readText(text, &log, &error), qPrintable(error));
    QCOMPARE(log.form, form);
    QCOMPARE(log.precisionMs, precision);
    QCOMPARE(log.otherLines, 1);
    QCOMPARE(log.startUps.size(), 1);
    const QList<Record>& records = log.startUps.first().records;
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).t, 0.0);
    COMPARE_TIME(records.at(1).t, 1.5, 1e-6); // across a new year too, where no year is given
    QCOMPARE(records.at(0).level, QtDebugMsg);
    QCOMPARE(records.at(1).level, QtCriticalMsg);
    QCOMPARE(records.at(1).text,
        QStringLiteral("[exeSVC] line: 110 PFC_AppReady2CtrlReverse() failed.Plz check. -1"));
    QCOMPARE(records.at(1).function, function);
    QCOMPARE(records.at(1).line, line);
    QCOMPARE(log.startUps.first().placedByOrder, 0);
}

void TestDeviceLog::untimedLinesUseTheStageLinesTimesOfDay()
{
    const QString text
        = "[exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
          "[exeSVC] exeSvcControl thread  directStageRun 0x7f QTime(\"23:59:59.900\")\n"
          "[exeSVC] \"audio\" is running\n"
          "[exeSVC] emit direct stage ready  QTime(\"00:00:00.150\")\n";
    DeviceLog log;
    QString error;
    QVERIFY2(readText(text, &log, &error), qPrintable(error));
    QCOMPARE(log.form, QStringLiteral("none (times of day of the stage lines)"));
    const StartUp& boot = log.startUps.first();
    QCOMPARE(boot.placedByOrder, 2);
    QList<double> times;
    for (const Record& r : boot.records)
        times.append(r.t);
    // Before the first time: at it; between times: at the one before; past midnight.
    QCOMPARE(times, (QList<double> { 0, 0, 0, 250 }));

    const RunModel run = zudtest::logModelOf(boot.records);
    QCOMPARE(stageNames(run), QStringList { "DirectStage" });
    QCOMPARE(run.stages.first().readyAt, 250.0);
}

void TestDeviceLog::startUpsSplitAtResumePreparation()
{
    // A log that begins mid-run, then two start-ups; the clock goes back at
    // the second, as a monotonic clock does after a reboot.
    const QString text = "[  50.000000] [exeSVC] ~SvcControl\n"
                         "[   1.000000] [exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
                         "[   1.250000] [exeSVC] [Debug] prepare4ActivityResume [--OUT--]\n"
                         "[   0.500000] [exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
                         "[   0.502000] [exeSVC] [Debug] prepare4ActivityResume [--OUT--]\n";
    QList<int> lines, firstLines, lastLines;
    for (int keep = 0; keep <= 2; ++keep) {
        DeviceLog log;
        QString error;
        QVERIFY2(readDeviceLog(text.toUtf8(), "device.log", &log, &error, keep), qPrintable(error));
        // The fragment before the first start-up is none, and not kept beside one.
        QCOMPARE(log.fragment.lines, 1);
        QCOMPARE(log.fragment.firstLine, 1);
        QCOMPARE(log.fragment.lastLine, 1);
        QVERIFY(log.fragment.records.isEmpty());
        QCOMPARE(log.startUps.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const StartUp& boot = log.startUps.at(i);
            // Only the start-up asked for (the last by default) keeps its lines.
            const bool kept = keep == i + 1 || (keep == 0 && i == 1);
            QCOMPARE(boot.records.size(), kept ? boot.lines : 0);
            if (keep == 0) {
                lines.append(boot.lines);
                firstLines.append(boot.firstLine);
                lastLines.append(boot.lastLine);
            }
            if (kept)
                QCOMPARE(boot.records.last().t, (QList<double> { 250, 2 }).at(i));
        }
    }
    QCOMPARE(lines, (QList<int> { 2, 2 }));
    QCOMPARE(firstLines, (QList<int> { 2, 4 }));
    QCOMPARE(lastLines, (QList<int> { 3, 5 }));
}

void TestDeviceLog::badInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << ""
                           << "device.log: empty file";
    QTest::newRow("no sequencer line")
        << "Dec 23 09:14:05.100000 ivi systemd[1]: Started.\n"
        << "device.log: no sequencer line (no line holds \"[exeSVC]\")";
    QTest::newRow("unreadable time prefix")
        << "T+09:14:05 [exeSVC] ~SvcControl\n"
        << "device.log:1: cannot read the time prefix \"T+09:14:05\" (see --help log for the forms "
           "read)";
    QTest::newRow("out of time order")
        << "[ 5.000000] [exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
           "[ 5.010000] [exeSVC] resume  \"media\"\n"
           "[ 5.003000] [exeSVC] depend module  (\"player\")\n"
        << "device.log:3: lines out of time order: 0.003000 s comes after 0.010000 s (line 2); "
           "sort the log by time or capture it again";
    QTest::newRow("two forms")
        << "[ 5.000000] [exeSVC] ~SvcControl\n"
           "2026-12-23T09:14:05.100 [exeSVC] ~ExeSvcControl\n"
        << "device.log:2: time prefix \"2026-12-23T09:14:05.100\" is not in the form of the "
           "lines before it ([seconds.fraction])";
    QTest::newRow("invalid date")
        << "02-30 09:14:05.100   812   830 D exesvc  : [exeSVC] ~SvcControl\n"
        << "device.log:1: cannot read the time prefix \"02-30 09:14:05.100   812   830 D exesvc  "
           ":\" (see --help log for the forms read)";
}

void TestDeviceLog::badInput()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    DeviceLog log;
    QString message;
    // Reading has to fail, and the message has to be the expected one to the letter.
    QVERIFY(!readText(text, &log, &message));
    QCOMPARE(message, error);
}

// Lines of an example log cut, spliced and corrupted at random (a fixed
// seed): every one is read or refused with a message, and a log that is read
// has its times in order.
void TestDeviceLog::damagedLinesNeverBreakTheReader()
{
    const QList<QByteArray> lines = readFile(kLogs + "two-boots-logcat.log").split('\n');
    QRandomGenerator random(14);
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        const int count = random.bounded(1, 40);
        for (int i = 0; i < count; ++i) {
            QByteArray line = lines.at(random.bounded(lines.size()));
            switch (random.bounded(4)) {
            case 0: line = line.left(random.bounded(line.size() + 1)); break;
            case 1: line = line.mid(random.bounded(line.size() + 1)); break;
            case 2:
                if (!line.isEmpty())
                    line[random.bounded(line.size())] = char(random.bounded(256));
                break;
            default: break;
            }
            text += line + '\n';
        }
        DeviceLog log;
        QString error;
        if (!readDeviceLog(text, "device.log", &log, &error)) {
            QVERIFY(error.startsWith("device.log"));
            continue;
        }
        for (const StartUp& boot : qAsConst(log.startUps)) {
            for (int i = 1; i < boot.records.size(); ++i)
                QVERIFY(boot.records.at(i).t >= boot.records.at(i - 1).t);
            const RunModel run = zudtest::logModelOf(boot.records);
            // The last record, in time order as checked above.
            QCOMPARE(run.end, boot.records.isEmpty() ? 0.0 : std::max(0.0, boot.records.last().t));
        }
    }
}

void TestDeviceLog::readBackMatchesTheSimulatedRun_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("boot");
    QTest::addColumn<int>("boots");
    QTest::addColumn<double>("tolerance"); // the prefix's precision and the host's marks
    // Services whose start-to-running time the log gives. In these logs the
    // line of each service's first "running" comes only once the stage that
    // held the change back has ended, later than the change: none does.
    QTest::addColumn<int>("timedStarts");
    // Stops not acted on while another service recovered: both runs read
    // them from the same lines, so their number is stated here.
    QTest::addColumn<int>("ignoredStops");

    // The tolerance follows the prefix: 1.5 ms where it counts whole milliseconds, 0.5 ms where it
    // counts microseconds. The log with two start-ups has two rows, each compared with its own
    // events file.
    QTest::newRow("Qt pattern") << "default-qt" << 1 << 1 << 1.5 << 0 << 0;
    QTest::newRow("journal") << "hibernate-journal" << 1 << 1 << 0.5 << 0 << 0;
    QTest::newRow("logcat, first of two") << "two-boots-logcat" << 1 << 2 << 1.5 << 0 << 0;
    QTest::newRow("logcat, second of two") << "two-boots-logcat" << 2 << 2 << 1.5 << 0 << 0;
    QTest::newRow("journal monotonic, recoveries")
        << "recoveries-monotonic" << 1 << 1 << 0.5 << 0 << 1;
}

// Resume preparation as --check reports it for the same graph.
void TestDeviceLog::resolutionFromTheLog()
{
    DeviceLog device;
    QString error;
    QVERIFY2(readDeviceLog(readFile(kLogs + "recoveries-monotonic.log"), "log", &device, &error),
        qPrintable(error));
    const RunModel run = zudtest::logModelOf(device.startUps.first().records);
    QCOMPARE(run.resolved.size(), 1);
    const ResolvedOrder& r = run.resolved.first();
    QCOMPARE(r.activity, QStringLiteral("dashboard"));
    QCOMPARE(r.order, (QStringList { "theme", "gauges", "vehicleData", "chime", "warnings" }));
    QCOMPARE(r.missing, QStringList { "chime" });
    QCOMPARE(r.cycles, (QList<QStringList> { { "gauges", "vehicleData", "gauges" } }));

    // The default device: the resume activity's, then the high-priority one's.
    QVERIFY(readDeviceLog(readFile(kLogs + "default-qt.log"), "log", &device, &error));
    const RunModel other = zudtest::logModelOf(device.startUps.first().records);
    QCOMPARE(other.resolved.size(), 2);
    QCOMPARE(other.resolved.at(0).activity, QStringLiteral("navigation"));
    QCOMPARE(other.resolved.at(0).order,
        (QStringList {
            "storage", "mapData", "graphics", "mapView", "audioOut", "voice", "routeGuide" }));
    QVERIFY(other.resolved.at(0).missing.isEmpty());
    QVERIFY(other.resolved.at(0).cycles.isEmpty());
    QCOMPARE(other.resolved.at(1).activity, QString());
    QCOMPARE(other.resolved.at(1).order, (QStringList { "graphics", "cameraView" }));
}

// --check of a description and the read-back of a log of its start-up
// write resume preparation in the same words: --check's lines are the
// read-back's with what only the worker's record tells (the launch name, the
// load names and services, line 218) and the high-priority activity's name,
// which its lines do not give.
void TestDeviceLog::checkAndReadBackResolveInOneWording_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("log");
    QTest::newRow("default device") << QStringLiteral(ZUD_EXAMPLES_DIR "/default.json")
                                    << kLogs + "default-qt.log";
    QTest::newRow("missing module and cycle")
        << kLogs + "recoveries.json" << kLogs + "recoveries-monotonic.log";
}

void TestDeviceLog::checkAndReadBackResolveInOneWording()
{
    QFETCH(QString, description);
    QFETCH(QString, log);
    const HostResult check = runHost({ description, "--check" });
    const HostResult read = runHost({ "--log", log });
    QCOMPARE(read.status, wholeStatus(log));
    QStringList checked;
    for (QString line : check.out.split('\n')) {
        if (!line.startsWith(QLatin1String("Resume activity \""))
            && !line.startsWith(QLatin1String("High-priority activity \""))
            && !line.startsWith(QLatin1String("  ")))
            continue;
        line.remove(QRegularExpression(QStringLiteral(", launch name \".*\"$")));
        line.remove(QRegularExpression(QStringLiteral("  load \".*$")));
        line.remove(QRegularExpression(QStringLiteral(" \\(line 218: .*\\)$")));
        line.remove(QRegularExpression(QStringLiteral("(?<=^High-priority activity) \"[^\"]*\"")));
        checked.append(QLatin1String("  ") + line);
    }
    QVERIFY(!checked.isEmpty());
    const QString section = read.out.section(QStringLiteral("Resume preparation\n"), 1)
                                .section(QStringLiteral("\n\n"), 0, 0);
    QCOMPARE(section.split('\n'), checked);
}

void TestDeviceLog::readBackMatchesTheSimulatedRun()
{
    QFETCH(QString, log);
    QFETCH(int, boot);
    QFETCH(int, boots);
    QFETCH(double, tolerance);
    QFETCH(int, timedStarts);
    QFETCH(int, ignoredStops);

    DeviceLog device;
    QString error;
    QVERIFY2(readDeviceLog(readFile(kLogs + log + ".log"), log, &device, &error, boot),
        qPrintable(error));
    QCOMPARE(device.startUps.size(), boots);
    QCOMPARE(device.startUps.at(boot - 1).placedByOrder, 0);
    const RunModel read = zudtest::logModelOf(device.startUps.at(boot - 1).records);
    double offset = 0;
    const RunModel simulated
        = simulatedRun(kLogs + QStringLiteral("%1.%2.events.jsonl").arg(log).arg(boot), &offset);

    QCOMPARE(stageNames(read), stageNames(simulated));
    for (int i = 0; i < read.stages.size(); ++i) {
        const StageRun& r = read.stages.at(i);
        const StageRun& s = simulated.stages.at(i);
        COMPARE_TIME(r.startedAt + offset, s.startedAt, tolerance);
        // An early stage's end is its last line ("[--OUT--]"): the log tells it.
        if (r.isEarly())
            QVERIFY2(r.finishedAt >= 0 || s.finishedAt < 0, qPrintable(r.name + " ends unknown"));
        if (r.finishedAt >= 0)
            COMPARE_TIME(r.finishedAt + offset, s.finishedAt, tolerance);
        QCOMPARE(r.readyAt >= 0, s.readyAt >= 0);
        if (s.readyAt >= 0)
            COMPARE_TIME(r.readyAt + offset, s.readyAt, tolerance);
        // What the stage saw running, and what held it.
        // A log names only the services a stage saw running (so a
        // read-back's stillWaiting() is empty): each the simulated stage
        // waited for and saw running too.
        QVERIFY(r.stillWaiting().isEmpty());
        for (const StageWait& w : r.waits) {
            const auto same = std::find_if(s.waits.cbegin(), s.waits.cend(),
                [&](const StageWait& o) { return o.service == w.service; });
            QVERIFY2(same != s.waits.cend() && same->seenRunningAt >= 0, qPrintable(w.service));
        }
        QCOMPARE(r.gaveUpAt >= 0, s.gaveUpAt >= 0);
        if (s.gaveUpAt >= 0)
            COMPARE_TIME(r.gaveUpAt + offset, s.gaveUpAt, tolerance);
        QCOMPARE(r.heldBy() != nullptr, s.heldBy() != nullptr);
        if (s.heldBy())
            QCOMPARE(r.heldBy()->service, s.heldBy()->service);
        QCOMPARE(r.refused, s.refused);
        QCOMPARE(r.failed, s.failed);
    }
    QCOMPARE(moduleNames(read), moduleNames(simulated));
    for (int i = 0; i < read.modules.size(); ++i)
        COMPARE_TIME(read.modules.at(i).at + offset, simulated.modules.at(i).at, tolerance);

    QCOMPARE(read.recoveries.size(), simulated.recoveries.size());
    int ignored = 0;
    for (int i = 0; i < read.recoveries.size(); ++i) {
        const Recovery& r = read.recoveries.at(i);
        const Recovery& s = simulated.recoveries.at(i);
        QCOMPARE(r.service, s.service);
        QCOMPARE(r.disabled(), s.disabled());
        QCOMPARE(r.enabled(), s.enabled());
        QCOMPARE(r.stopsIgnored, s.stopsIgnored);
        // Each names another service that the host stopped while this one recovered.
        for (const QString& name : s.stopsIgnored) {
            const ServiceRun* other = simulated.service(name);
            QVERIFY2(other && name != s.service, qPrintable(name));
            QVERIFY2(std::any_of(other->stopped.cbegin(), other->stopped.cend(),
                         [&s](double t) { return t > s.stoppedAt && t < s.endedAt; }),
                qPrintable(name));
        }
        ignored += s.stopsIgnored.size();
        // The host notes a stop as it makes it; the worker's line comes when
        // the change reaches it, a little later.
        QVERIFY(r.stoppedAt + offset >= s.stoppedAt - tolerance);
        COMPARE_TIME(r.stoppedAt + offset, s.stoppedAt, tolerance + 5);
        COMPARE_TIME(r.restartAt + offset, s.restartAt, tolerance);
        COMPARE_TIME(r.endedAt + offset, s.endedAt, tolerance);
    }
    QCOMPARE(ignored, ignoredStops);
    QCOMPARE(criticalLines(read), criticalLines(simulated));
    for (int i = 0; i < read.criticals.size(); ++i)
        QCOMPARE(read.criticals.at(i).expected, simulated.criticals.at(i).expected);

    // The services the library asked to start, and when.
    int compared = 0;
    for (const ServiceRun& s : simulated.services) {
        const ServiceRun* r = read.service(s.name);
        if (s.startRequests.isEmpty())
            continue;
        QVERIFY2(r, qPrintable(s.name));
        QCOMPARE(r->startRequests.size(), s.startRequests.size());
        for (int i = 0; i < s.startRequests.size(); ++i)
            COMPARE_TIME(r->startRequests.at(i) + offset, s.startRequests.at(i), tolerance);
        // A start-to-running time the log cannot give is not invented.
        const double took = r->startToRunning(0);
        if (took < 0)
            continue;
        COMPARE_TIME(took, s.startToRunning(0), 2 * tolerance);
        ++compared;
    }
    QCOMPARE(compared, timedStarts);
}

void TestDeviceLog::traceIsTheFormatAndMatchesTheRun_data()
{
    QTest::addColumn<QString>("log"); // empty: the simulated run of the events file
    QTest::addColumn<QString>("events");

    QTest::newRow("simulated") << ""
                               << "default-qt.1.events.jsonl";
    QTest::newRow("read back") << "default-qt.log"
                               << "";
    QTest::newRow("simulated hibernation") << ""
                                           << "hibernate-journal.1.events.jsonl";
    // The hibernate stage writes no line at its end: it ends where the next begins.
    QTest::newRow("read back hibernation") << "hibernate-journal.log"
                                           << "";
}

void TestDeviceLog::traceIsTheFormatAndMatchesTheRun()
{
    QFETCH(QString, log);
    QFETCH(QString, events);
    RunModel run;
    if (log.isEmpty()) {
        double offset = 0;
        run = simulatedRun(kLogs + events, &offset);
    } else {
        DeviceLog device;
        QString error;
        QVERIFY2(readDeviceLog(readFile(kLogs + log), log, &device, &error), qPrintable(error));
        run = zudtest::logModelOf(device.startUps.last().records);
    }

    QTemporaryDir dir;
    const QString file = dir.filePath("run.json");
    QString error;
    QVERIFY2(writeTrace(run, file, "run", &error), qPrintable(error));
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(file), &parse);
    QCOMPARE(parse.error, QJsonParseError::NoError);
    QVERIFY(doc.isObject());
    const QJsonArray events_ = doc.object().value("traceEvents").toArray();
    QVERIFY(!events_.isEmpty());

    QHash<int, QString> tracks;
    QList<QJsonObject> stages, waits;
    int moduleLoads = 0, recoveries = 0, hibernations = 0, criticals = 0;
    for (const QJsonValue& v : events_) {
        const QJsonObject e = v.toObject();
        for (const char* key : { "name", "ph", "ts", "pid", "tid" })
            QVERIFY2(e.contains(key), qPrintable(QJsonDocument(e).toJson()));
        const QString ph = e.value("ph").toString();
        QVERIFY2(ph == "X" || ph == "i" || ph == "M", qPrintable(ph));
        QCOMPARE(e.value("dur").isDouble(), ph == "X");
        if (ph == "X")
            QVERIFY(e.value("dur").toDouble() >= 0);
        const QString cat = e.value("cat").toString();
        if (ph == "M" && e.value("name") == "thread_name")
            tracks.insert(e.value("tid").toInt(), e.value("args")["name"].toString());
        if (cat == "stage")
            stages.append(e);
        if (cat == "wait")
            waits.append(e);
        moduleLoads += cat == "module";
        recoveries += cat == "recovery";
        hibernations += cat == "hibernation";
        criticals += cat == "critical";
    }
    QCOMPARE(tracks.value(kStagesTrack), QStringLiteral("Stages"));
    QCOMPARE(tracks.value(kModulesTrack), QStringLiteral("Modules"));
    // Every track named has events, and every track with events is named:
    // a viewer lists an empty track too, and it would read as "none".
    QSet<int> used;
    for (const QJsonValue& v : events_) {
        if (v.toObject().value("ph").toString() != "M")
            used.insert(v.toObject().value("tid").toInt());
    }
    QCOMPARE(QSet<int>(tracks.keyBegin(), tracks.keyEnd()), used);
    for (int i = 0; i < run.services.size(); ++i) {
        if (used.contains(kFirstServiceTrack + i))
            QCOMPARE(tracks.value(kFirstServiceTrack + i), "service " + run.services.at(i).name);
    }
    // Module loads are spans, which both viewers draw on the Modules track.
    for (const QJsonValue& v : events_) {
        if (v.toObject().value("cat").toString() == "module")
            QCOMPARE(v.toObject().value("ph").toString(), QStringLiteral("X"));
    }

    // One stage event per stage that started, at its times.
    QList<const StageRun*> started;
    for (const StageRun& s : run.stages) {
        if (s.startedAt >= 0)
            started.append(&s);
    }
    QCOMPARE(stages.size(), started.size());
    for (int i = 0; i < stages.size(); ++i) {
        const StageRun& stage = *started.at(i);
        const double from = stages.at(i).value("ts").toDouble();
        const double to = from + stages.at(i).value("dur").toDouble();
        QCOMPARE(stages.at(i).value("name").toString(), stage.name);
        QCOMPARE(from, std::round(stage.startedAt * 1000));
        // A stage shorter than the resolution (here 1 µs) lasts the resolution.
        if (stage.finishedAt >= 0)
            QCOMPARE(to, std::max(std::round(stage.finishedAt * 1000), from + 1));
        else
            QVERIFY(stages.at(i).value("args")["open"].toBool()
                || stages.at(i).value("args")["end_unknown"].toBool());
        // Stages run one at a time: their events never overlap.
        if (i + 1 < stages.size())
            QVERIFY2(to <= stages.at(i + 1).value("ts").toDouble(), qPrintable(stage.name));
    }
    // Waits nest inside a stage on the same track, and in one another.
    for (const QJsonObject& w : waits) {
        const double from = w.value("ts").toDouble(), to = from + w.value("dur").toDouble();
        const bool inside = std::any_of(stages.cbegin(), stages.cend(), [&](const QJsonObject& s) {
            const double sFrom = s.value("ts").toDouble();
            return s.value("tid") == w.value("tid") && sFrom <= from
                && to <= sFrom + s.value("dur").toDouble();
        });
        QVERIFY2(inside, qPrintable(w.value("name").toString()));
        for (const QJsonObject& other : waits) {
            const double oFrom = other.value("ts").toDouble();
            const double oTo = oFrom + other.value("dur").toDouble();
            QVERIFY(to <= oFrom || oTo <= from || (from <= oFrom && oTo <= to)
                || (oFrom <= from && to <= oTo));
        }
    }
    QCOMPARE(moduleLoads, run.modules.size());
    QCOMPARE(recoveries, run.recoveries.size());
    QCOMPARE(hibernations, run.hibernations.size());
    QCOMPARE(criticals, run.criticals.size());
}

void TestDeviceLog::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // whole lines the output holds
    QTest::addColumn<QString>("err");

    QTest::newRow("last start-up by default")
        << QStringList { "--log", kLogs + "two-boots-logcat.log" } << 0
        << "Read back from " + kLogs
            + "two-boots-logcat.log: start-up 2 of 2 (lines 69-195), time prefix: Android logcat, "
              "to 1 ms"
        << "";
    QTest::newRow("--boot 1") << QStringList { "--log", kLogs + "two-boots-logcat.log", "--boot",
        "1" } << 0
                              << "Read back from " + kLogs
            + "two-boots-logcat.log: start-up 1 of 2 (lines 1-68), time prefix: Android logcat, "
              "to 1 ms"
                              << "";
    QTest::newRow("--boot out of range")
        << QStringList { "--log", kLogs + "default-qt.log", "--boot", "2" } << 2 << ""
        << "zudurered-host: --boot 2: " + kLogs + "default-qt.log holds 1 start-up\n";
    QTest::newRow("--boot without --log") << QStringList { "--boot", "1" } << 2 << ""
                                          << "zudurered-host: --boot goes only with --log\n";
    QTest::newRow("--follow without --log") << QStringList { "--follow" } << 2 << ""
                                            << "zudurered-host: --follow goes only with --log\n";
    QTest::newRow("--follow with --boot")
        << QStringList { "--log", "-", "--follow", "--boot", "1" } << 2 << ""
        << "zudurered-host: --follow shows every start-up as it comes: --boot cannot go with it\n";
    QTest::newRow("--boot not a number")
        << QStringList { "--log", kLogs + "default-qt.log", "--boot", "first" } << 2 << ""
        << "zudurered-host: --boot: expected a number (1 the first, 0 the last, -1 the one "
           "before it) or a journal boot ID, either with :K for the boot's K-th start-up, got "
           "\"first\"\n";
    QTest::newRow("--boot N:K in a text log")
        << QStringList { "--log", kLogs + "default-qt.log", "--boot", "1:1" } << 2 << ""
        << "zudurered-host: --boot 1:1: " + kLogs
            + "default-qt.log carries no boot IDs (only the journal's forms do): give a start-up "
              "number\n";
    QTest::newRow("--log with --events")
        << QStringList { "--log", kLogs + "default-qt.log", "--events", "run.jsonl" } << 2 << ""
        << "zudurered-host: --log runs no start-up: --events cannot go with it\n";
    QTest::newRow("--check with --trace")
        << QStringList { "--check", "--trace", "run.json" } << 2 << ""
        << "zudurered-host: --check runs no start-up: --trace cannot go with it\n";
    QTest::newRow("--trace unwritable")
        << QStringList { "--log", kLogs + "default-qt.log", "--trace", "/nonexistent/run.json" }
        << 2 << ""
        << "zudurered-host: --trace /nonexistent/run.json: cannot write: No such file or "
           "directory\n";
    QTest::newRow("missing log") << QStringList { "--log", "/nonexistent/device.log" } << 2 << ""
                                 << "zudurered-host: --log /nonexistent/device.log: cannot read: "
                                    "No such file or directory\n";
    QTest::newRow("--log with a description")
        << QStringList { "--log", kLogs + "default-qt.log", ZUD_EXAMPLES_DIR "/default.json" } << 2
        << ""
        << "zudurered-host: --log reads a start-up from a log: it takes no device description\n";
    QTest::newRow("--trace not .json") << QStringList { "--trace", "run.txt" } << 2 << ""
                                       << "zudurered-host: --trace run.txt: the file name must "
                                          "end in .json\n";
    QTest::newRow("--quiet: the summary only")
        << QStringList { "--log", kLogs + "default-qt.log", "--quiet" } << 0
        << "Read back from " + kLogs
            + "default-qt.log: start-up 1 of 1 (lines 1-127), time prefix: seconds.fraction, to "
              "1 ms\nStart-up summary"
        << "";
    // The hibernate stage writes no line at its end.
    QTest::newRow("an end the log does not give")
        << QStringList { "--log", kLogs + "hibernate-journal.log" } << 4
        << "    HibernateStage            unknown     400 ms    unknown          -"
        << "";
    // What only the platform's calls or the device description tell.
    QTest::newRow("unknown, never none")
        << QStringList { "--log", kLogs + "default-qt.log" } << 0
        << "  Activities launched\n    unknown\n  Plug-in directories loaded\n    unknown"
        << "";
    QTest::newRow("unknown: requests and listed services")
        << QStringList { "--log", kLogs + "default-qt.log" } << 0
        << "  Stage requests never started\n    unknown\n  Services listed but never "
           "requested\n    unknown"
        << "";
    // The services that held the stages are in the table, seen running by their checks.
    QTest::newRow("services the stages waited for")
        << QStringList { "--log", kLogs + "default-qt.log" } << 0
        << "    vehicle                  unknown              by 310 ms\n"
           "    media                    unknown              by 607 ms\n"
           "    connectivity             unknown              by 810 ms"
        << "";
    QTest::newRow("resolution")
        << QStringList { "--log", kLogs + "default-qt.log" } << 0
        << "  Resume activity \"navigation\": resolved (checkActivityInfo 0)\n"
           "    load order (7 modules):\n      1. storage\n      2. mapData\n      3. graphics\n"
           "      4. mapView\n      5. audioOut\n      6. voice\n      7. routeGuide\n"
           "    missing modules: none\n    cycles cut: none"
        << "";
}

void TestDeviceLog::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const HostResult result = runHost(args);
    // The error text is compared first: if the host fails unexpectedly, the report shows its
    // message and not just a status.
    QCOMPARE(result.err, err);
    QCOMPARE(result.status, status);
    // The newlines around both texts make the match one of whole lines, the very first line of the
    // output included.
    if (!out.isEmpty())
        QVERIFY2(('\n' + result.out).contains('\n' + out + '\n'), qPrintable(result.out));
}

void TestDeviceLog::truncatedLogGivesSummaryAndWarning_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QByteArray>("from"); // the first line kept holds it; empty: the log's first
    QTest::addColumn<QByteArray>("to"); // the last line kept holds it; empty: to the log's end
    QTest::addColumn<QString>("truncated"); // empty: a whole start-up
    QTest::addColumn<QString>("out"); // a whole line of the output
    QTest::addColumn<int>("status");

    QTest::newRow("in the direct stage's wait")
        << "default-qt.log" << QByteArray() << QByteArray("\"audio\" is running")
        << "it ends while DirectStage runs"
        << "    DirectStage still waiting for services the log does not name" << 1;
    QTest::newRow("in resume preparation")
        << "default-qt.log" << QByteArray() << QByteArray("resume  \"navigation\"")
        << "it ends during resume preparation"
        << "Start-up summary" << 1;
    QTest::newRow("after resume preparation")
        << "default-qt.log" << QByteArray()
        << QByteArray("[exeSVC] [Debug] prepare4ActivityResume [--OUT--]")
        << "it ends before the first stage"
        << "Start-up summary" << 1;
    QTest::newRow("in a recovery")
        << "recoveries-monotonic.log" << QByteArray()
        << QByteArray("395 disable module  \"gauges\"") << "it ends while vehicle recovers"
        << "    vehicle: stopped at 10600 ms; disabled gauges; still open"
        << 4; // the normal stage gave up before: that takes the place of 1
}

void TestDeviceLog::truncatedLogGivesSummaryAndWarning()
{
    QFETCH(QString, log);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, truncated);
    QFETCH(QString, out);
    QFETCH(int, status);
    // The example log cut: a summary of what is there and, when the cut
    // leaves the start-up unfinished, a warning and exit 1; the chart and the
    // trace are written either way.
    const QList<QByteArray> lines = readFile(kLogs + log).split('\n');
    int first = 0;
    while (!from.isEmpty() && !lines.at(first).contains(from))
        ++first;
    int last = lines.size() - 1;
    if (!to.isEmpty()) {
        last = first;
        while (!lines.at(last).contains(to))
            ++last;
    }
    QTemporaryDir dir;
    const QString cut = dir.filePath("cut.log");
    {
        QFile file(cut);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.mid(first, last - first + 1).join('\n'));
    }
    const QString chart = dir.filePath("cut.svg"), trace = dir.filePath("cut.json");
    const HostResult result = runHost({ "--log", cut, "--chart", chart, "--trace", trace });
    QCOMPARE(result.status, status);
    QCOMPARE(result.err,
        truncated.isEmpty() ? QString()
                            : QStringLiteral("warning: %1: the start-up is truncated: %2 (line "
                                             "%3); the summary shows what is there\n")
                                  .arg(cut, truncated)
                                  .arg(last - first + 1));
    QVERIFY2(('\n' + result.out).contains('\n' + out + '\n'), qPrintable(result.out));
    QVERIFY(QFile::exists(chart));
    QVERIFY(QFile::exists(trace));
}

// A line of an example log cut as a logger cuts it (or changed, as another
// version of the library would write it): a warning names the line and what
// is now unknown, the summary says "unknown" for it, exit 1.
void TestDeviceLog::cutLinesAreNamedAndUnknown_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QByteArray>("line"); // the first line that holds it is cut
    QTest::addColumn<int>("keep"); // bytes of the sequencer's text kept; -1: replaced by `with`
    QTest::addColumn<QByteArray>("with");
    QTest::addColumn<QString>("warning"); // after "warning: FILE:LINE: "
    QTest::addColumn<QString>("out"); // whole lines of the output

    QTest::newRow("load order line, inside the map")
        << "default-qt.log" << QByteArray("final:  QMap((\"audioOut\"") << 40 << QByteArray()
        << "the sequencer's line 215 \"final:  … …\" is cut after 40 bytes: the load order it "
           "gives is unknown"
        << "  Resume activity \"navigation\": resolved (checkActivityInfo 0)\n"
           "    load order unknown (its line 215, line 57 of the log, is cut)\n"
           "      as ResumeStage loaded them (7 modules, by load name): libstorage.so, "
           "libmapdata.so, libgraphics.so, libmapview.so, libaudioout.so, libvoice.so, libroute.so\n"
           "    missing modules: none";
    QTest::newRow("load order line, inside the list")
        << "default-qt.log" << QByteArray("final:  QMap((\"cameraView\"") << 80 << QByteArray()
        << "the sequencer's line 215 \"final:  … …\" is cut after 80 bytes: the load order it "
           "gives is unknown"
        << "  High-priority activity: resolved (checkActivityInfo 0)\n"
           "    load order unknown (its line 215, line 74 of the log, is cut)\n"
           "      HighPriorityStage loaded no module the log shows\n"
           "    missing modules: none";
    QTest::newRow("a readiness check, inside the name")
        << "default-qt.log" << QByteArray("\"vehicle\" is running") << 13 << QByteArray()
        << "the sequencer's line 714 \"… is running\" is cut after 13 bytes: which service the "
           "stage saw running is unknown"
        << "    DirectStage ready at 310 ms, held by unknown (a readiness check's line is cut)";
    QTest::newRow("too short to tell which line")
        << "default-qt.log" << QByteArray("start depend services  \"location\"") << 14
        << QByteArray()
        << "a sequencer line is cut after 14 bytes: which line it was, and what it tells, is "
           "unknown"
        << "    location                 1200 ms              by 810 ms, 1351 ms  (stopped: 1200 ms)";
    // The library enables a recovery's modules in the order it disabled
    // them: the cut line enabled the next, and the recovery ends.
    QTest::newRow("a recovery's enable line, inside the name")
        << "recoveries-monotonic.log" << QByteArray("enable module  \"gauges\"") << 56
        << QByteArray()
        << "the sequencer's line 416 \"--------- onServiceStart 416 enable module  …\" is cut "
           "after 56 bytes: the module it names is unknown"
        << "    vehicle: stopped at 10600 ms; disabled gauges; restart requested at 10601 ms; "
           "running at 10702 ms; stop of audio ignored (another svc recovering); enabled gauges "
           "at 10702 ms";
    QTest::newRow("a text no line of the library has")
        << "default-qt.log" << QByteArray("emit direct stage ready") << -1
        << QByteArray("[exeSVC] emit direct stage done  QTime(\"17:30:19.238\")")
        << "a sequencer line of a shape none of the library's lines has (another version of "
           "the library?): ignored"
        << "    DirectStage               unknown       4 ms    unknown          -";
}

void TestDeviceLog::cutLinesAreNamedAndUnknown()
{
    QFETCH(QString, log);
    QFETCH(QByteArray, line);
    QFETCH(int, keep);
    QFETCH(QByteArray, with);
    QFETCH(QString, warning);
    QFETCH(QString, out);
    QList<QByteArray> lines = readFile(kLogs + log).split('\n');
    int at = 0;
    while (!lines.at(at).contains(line))
        ++at;
    const int tag = lines.at(at).indexOf("[exeSVC]");
    lines[at] = lines.at(at).left(tag) + (keep < 0 ? with : lines.at(at).mid(tag, keep));
    QTemporaryDir dir;
    const QString cut = dir.filePath("cut.log");
    {
        QFile file(cut);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n'));
    }
    const HostResult result = runHost({ "--log", cut });
    // A stage that gave up takes the place of 1.
    QCOMPARE(result.status, wholeStatus(log) == 0 ? 1 : wholeStatus(log));
    QVERIFY2(result.err.contains(QStringLiteral("warning: %1:%2: %3\n").arg(cut).arg(at + 1).arg(warning)),
        qPrintable(result.err));
    QVERIFY2(('\n' + result.out).contains('\n' + out + '\n'), qPrintable(result.out));
}

void TestDeviceLog::lineOverTheReadersLimitIsNamedOnce_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("read back") << false;
    QTest::newRow("followed") << true;
}

// A sequencer line longer than the reader takes: one warning names it, in
// a read-back and when followed alike, and the status says it is cut.
void TestDeviceLog::lineOverTheReadersLimitIsNamedOnce()
{
    QFETCH(bool, follow);
    QList<QByteArray> lines = readFile(kLogs + "default-qt.log").split('\n');
    int at = 0;
    while (!lines.at(at).contains("depend module  (\"mapView\""))
        ++at;
    lines[at].replace("\"mapView\"",
        '"' + QByteArray(TextLogSource::kLineLimit + TextLogSource::kChunk, 'y') + '"');
    QTemporaryDir dir;
    const QString log = dir.filePath("long.log");
    {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n'));
    }
    HostResult result;
    if (follow) {
        // Through a pipe whose end ends the following.
        QProcess process;
        process.start(QStringLiteral(ZUD_HOST_PATH), { "--log", "-", "--follow", "--quiet" });
        process.write(lines.join('\n'));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        result = { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    } else {
        result = runHost({ "--log", log, "--quiet" });
    }
    QCOMPARE(result.status, 1);
    const QString name = follow ? QStringLiteral("standard input") : log;
    QCOMPARE(result.err,
        QStringLiteral("warning: %1:%2: the line is longer than 4 MiB: read to there, what it "
                       "tells after is unknown\n")
            .arg(name)
            .arg(at + 1));
}

// A log of another version of the library: the first lines of no known shape
// are named, the rest counted.
void TestDeviceLog::manyUnreadLinesAreCounted()
{
    QByteArray text = "[ 1.000000] [exeSVC] [Debug] prepare4ActivityResume [--IN--]\n";
    for (int i = 0; i < RunModel::kNamedUnread + 5; ++i)
        text += "[ 1.000001] [exeSVC] resolving " + QByteArray::number(i) + '\n';
    // After those, a cut line of the library's is still named: the load order it hid is lost.
    text += "[ 1.000001] [exeSVC] final:  QMap((\"gfx\", true)(\"map\", tr\n";
    text += "[ 1.000002] [exeSVC] [Debug] prepare4ActivityResume [--OUT--]\n";
    QTemporaryDir dir;
    const QString log = dir.filePath("other.log");
    {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const HostResult result = runHost({ "--log", log, "--quiet" });
    QCOMPARE(result.status, 1);
    const QStringList lines = result.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.count(), RunModel::kNamedUnread + 3); // and "it ends before the first stage"
    QCOMPARE(lines.at(0),
        QStringLiteral("warning: %1:2: a sequencer line of a shape none of the library's lines "
                       "has (another version of the library?): ignored")
            .arg(log));
    QCOMPARE(lines.at(RunModel::kNamedUnread),
        QStringLiteral("warning: %1:%2: the sequencer's line 215 \"final:  … …\" is cut after "
                       "45 bytes: the load order it gives is unknown")
            .arg(log)
            .arg(RunModel::kNamedUnread + 7));
    QCOMPARE(lines.at(RunModel::kNamedUnread + 1),
        QStringLiteral("warning: %1: 5 more sequencer lines cut or of a shape none of the "
                       "library's lines has, the first at line %2: not named")
            .arg(log)
            .arg(RunModel::kNamedUnread + 2));
}

// The summary's services table and the chart's service rows are the same
// services: the chart's count, and every name, of the summary's rows.
void TestDeviceLog::summaryAndChartShowTheSameServices_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("sameRunning"); // the chart gives the running column's words
    QTest::newRow("read back") << QStringList { "--log", kLogs + "default-qt.log" } << true;
    QTest::newRow("read back, recoveries")
        << QStringList { "--log", kLogs + "recoveries-monotonic.log" } << true;
    QTest::newRow("simulated") << QStringList { ZUD_EXAMPLES_DIR "/default.json" } << false;
    QTest::newRow("simulated, recoveries")
        << QStringList { kLogs + "recoveries.json" } << false;
}

void TestDeviceLog::summaryAndChartShowTheSameServices()
{
    QFETCH(QStringList, args);
    QFETCH(bool, sameRunning);
    QTemporaryDir dir;
    const QString chart = dir.filePath("run.svg");
    const HostResult result = runHost(args + QStringList { "--chart", chart });
    QCOMPARE(result.status, wholeStatus(args.last()));
    QStringList names, running;
    QMap<QString, QString> restarts; // name -> its restarts in the chart's words
    bool inRestarts = false;
    for (const QString& line : result.out.split('\n')) {
        if (line.startsWith("  Restarts, ")) {
            inRestarts = true;
        } else if (inRestarts && line.startsWith("    ") && line.contains(": requested at ")) {
            const QString name = line.mid(4).section(QLatin1String(": "), 0, 0);
            restarts[name] += " · restart " + line.mid(4).section(QLatin1String(": "), 1);
        } else {
            inRestarts = false;
        }
    }
    int runningColumn = -1;
    for (const QString& line : result.out.split('\n')) {
        if (line.startsWith("  Services ") && line.contains("start requested")) {
            runningColumn = line.indexOf("running");
            continue;
        }
        if (runningColumn >= 0 && !line.startsWith("    "))
            break;
        if (runningColumn >= 0) {
            names.append(line.mid(4).section(' ', 0, 0));
            running.append(line.mid(runningColumn).section(QLatin1String("  ("), 0, 0).trimmed());
        }
    }
    QVERIFY(!names.isEmpty());
    const QString svg = QString::fromUtf8(readFile(chart));
    QVERIFY2(svg.contains(QStringLiteral("%1 services").arg(names.size())), qPrintable(names.join(", ")));
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY2(svg.contains(names.at(i)), qPrintable(names.at(i)));
        // Its restarts after its running, in the summary's words.
        const QString after = restarts.value(names.at(i)) + '<';
        if (sameRunning) // e.g. "by 310 ms", where only a stage's check saw it running
            QVERIFY2(svg.contains(">running: " + running.at(i) + after),
                qPrintable(names.at(i) + ": " + running.at(i) + after));
        else
            QVERIFY2(svg.contains(after), qPrintable(names.at(i) + ": " + after));
    }
}

void TestDeviceLog::simulatedRunWritesItsTrace()
{
    QTemporaryDir dir;
    const QString trace = dir.filePath("run.json");
    // Without --log the host runs the start-up that the description asks for, so here the trace
    // comes from a live run and not from a file read back.
    const HostResult result
        = runHost({ "--quiet", "--trace", trace, ZUD_EXAMPLES_DIR "/default.json" });
    QCOMPARE(result.status, 0);
    const QJsonObject doc = QJsonDocument::fromJson(readFile(trace)).object();
    QStringList stages, recoveries;
    QString process;
    for (const QJsonValue& v : doc.value("traceEvents").toArray()) {
        const QJsonObject e = v.toObject();
        if (e.value("cat") == "stage")
            stages.append(e.value("name").toString());
        if (e.value("cat") == "recovery")
            recoveries.append(e.value("name").toString());
        // The name of the process is the title of the whole trace, and it repeats the
        // description's path as given on the command line.
        if (e.value("name") == "process_name")
            process = e.value("args")["name"].toString();
    }
    QCOMPARE(process, QStringLiteral("Start-up of " ZUD_EXAMPLES_DIR "/default.json"));
    // The comparison covers the order as well: the events come in the order in which the stages
    // ran.
    QCOMPARE(stages, (QStringList { "ResumeStage", "DirectStage", "NormalStage" }));
    QCOMPARE(recoveries, QStringList { "recovery of location" });
}

// The chart of every example, run or read back: a short title and no text
// cut at the edge.
void TestDeviceLog::chartOfEveryExampleIsWhole_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("title");
    for (const char* name : { "default", "broken-graph", "hibernate", "high-priority" }) {
        const QString file = QStringLiteral(ZUD_EXAMPLES_DIR "/%1.json").arg(QLatin1String(name));
        QTest::newRow(name) << QStringList { "--quiet", file }
                            << QStringLiteral("Start-up of %1.json").arg(QLatin1String(name));
    }
    for (const char* name :
        { "default-qt", "hibernate-journal", "recoveries-monotonic", "two-boots-logcat" }) {
        const QString log = QStringLiteral("%1.log").arg(QLatin1String(name));
        const bool two = QByteArray(name).startsWith("two");
        QTest::newRow(name) << QStringList { "--log", kLogs + log }
                            << QStringLiteral("%1, start-up %2 of %2").arg(log).arg(two ? 2 : 1);
    }
}

void TestDeviceLog::chartOfEveryExampleIsWhole()
{
    QFETCH(QStringList, args);
    QFETCH(QString, title);
    QTemporaryDir dir;
    const QString chart = dir.filePath(QStringLiteral("chart.svg"));
    const HostResult result = runHost(args + QStringList { "--chart", chart });
    QVERIFY2(result.status == wholeStatus(args.join(' ')), qPrintable(result.err));
    QFile in(chart);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&in);
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts.append(xml.readElementText());
    }
    QVERIFY(!xml.hasError());
    QCOMPARE(texts.value(0), title);
    for (const QString& text : qAsConst(texts))
        QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
}

void TestDeviceLog::textSourceSplitsLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<qint64>("passedOver");

    const int chunk = TextLogSource::kChunk, limit = TextLogSource::kLineLimit;
    QTest::newRow("CRLF, a last line without a line end")
        << QByteArray("boot\r\n[exeSVC] one\r\n\r\nx [exeSVC] two")
        << QStringList { "2 whole 12 [exeSVC] one", "4 whole 14 x [exeSVC] two" } << qint64(2);
    QTest::newRow("empty lines")
        << QByteArray("\n\n[exeSVC] q\n\n") << QStringList { "3 whole 10 [exeSVC] q" }
        << qint64(3);
    // The tag begins 4 bytes before the first read's end.
    QTest::newRow("a tag across a read's end")
        << QByteArray(chunk - 10, 'x') + "\nabcde[exeSVC] across\nend\n"
        << QStringList { "2 whole 20 abcde[exeSVC] across" } << qint64(2);
    QTest::newRow("a line across many reads")
        << "[exeSVC] " + QByteArray(3 * chunk, 'y') + "\n[exeSVC] after"
        << QStringList { QStringLiteral("1 whole %1 [exeSVC] yyyyyyyyyyyyyyy").arg(3 * chunk + 9),
               "2 whole 14 [exeSVC] after" }
        << qint64(0);
    QTest::newRow("a sequencer line longer than the bound")
        << "[exeSVC] " + QByteArray(limit + chunk / 2, 'y') + "\n[exeSVC] after\n"
        << QStringList { QStringLiteral("1 cut %1 [exeSVC] yyyyyyyyyyyyyyy").arg(limit),
               "2 whole 14 [exeSVC] after" }
        << qint64(0);
    // Many short lines between two of the sequencer's are counted sixteen
    // bytes at a step: far more than a byte's worth (255) in every column.
    for (const QByteArray& other : { QByteArray("\n"), QByteArray("x\n"), QByteArray("ab\n") }) {
        QTest::newRow(qPrintable(QStringLiteral("5,000 lines of %1 bytes").arg(other.size())))
            << "[exeSVC] first\n" + other.repeated(5000) + "[exeSVC] last\n"
            << QStringList { "1 whole 14 [exeSVC] first", "5002 whole 13 [exeSVC] last" }
            << qint64(5000);
    }
    QTest::newRow("an other line longer than the bound")
        << QByteArray(limit + 5, 'z') + "[exeSVC] too far\n[exeSVC] seen\n"
        << QStringList { "2 whole 13 [exeSVC] seen" } << qint64(1);
}

// Read from a file a chunk at a time, and from memory: the same entries.
void TestDeviceLog::textSourceSplitsLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);
    QFETCH(qint64, passedOver);
    QTemporaryDir dir;
    const QString path = dir.filePath("device.log");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    QString error;
    const std::unique_ptr<LogSource> file = openLog(path, &error);
    QVERIFY2(file, qPrintable(error));
    qint64 passed = -1;
    QCOMPARE(entriesOf(*file, &passed), entries);
    QCOMPARE(passed, passedOver);
    QCOMPARE(file->error(), QString());
    TextLogSource memory(bytes, "device.log");
    QCOMPARE(entriesOf(memory, &passed), entries);
    QCOMPARE(passed, passedOver);
}

// Times, levels and boots from the entries' own fields.
void TestDeviceLog::structuredEntries()
{
    const char* a = "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a";
    const char* b = "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b";
    const char* c = "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c";
    QList<LogEntry> entries = {
        journalEntry(a, 9000000, 7, "[exeSVC] ~SvcControl"), // the log begins inside a start-up
        journalEntry(b, 1000000, 7, "[exeSVC] [Debug] prepare4ActivityResume [--IN--]"),
        journalEntry(b, 1000100, 5, "kernel: usb 1-1: new device"),
    };
    // Each syslog priority Qt's journal output can give, 1.5 ms apart.
    for (int priority = 0; priority <= 7; ++priority)
        entries.append(
            journalEntry(b, 1001500 + 1500 * priority, priority, "[exeSVC] resume  \"x\""));
    // A new boot begins a start-up though the journal lost its first line.
    entries.append(journalEntry(c, 400000, 6, "[exeSVC] [Debug] prepare4ActivityResume [--OUT--]"));
    entries.append(journalEntry(c, 400250, -1, "[exeSVC] line: 110 failed"));
    FakeSource source(entries);
    DeviceLog log;
    QString error;
    QVERIFY2(readDeviceLog(source, &log, &error, 1), qPrintable(error));
    QCOMPARE(log.form, QStringLiteral("journal entries, monotonic clock"));
    QCOMPARE(log.precisionMs, 0.001);
    QCOMPARE(log.otherLines, qint64(1));
    QCOMPARE(log.fragment.lines, 1);
    QCOMPARE(log.startUps.size(), 2);
    const QList<Record>& records = log.startUps.first().records;
    QCOMPARE(records.size(), 9);
    QList<QtMsgType> levels;
    QList<double> times;
    for (const Record& r : records) {
        levels.append(r.level);
        times.append(r.t);
    }
    QCOMPARE(levels,
        (QList<QtMsgType> { QtDebugMsg, QtFatalMsg, QtFatalMsg, QtCriticalMsg, QtCriticalMsg,
            QtWarningMsg, QtInfoMsg, QtInfoMsg, QtDebugMsg }));
    QCOMPARE(times, (QList<double> { 0, 1.5, 3, 4.5, 6, 7.5, 9, 10.5, 12 }));
    const StartUp& second = log.startUps.at(1);
    QCOMPARE(second.lines, 2);
    QVERIFY(second.records.isEmpty()); // not asked for

    QVERIFY2(
        readDeviceLog(*std::make_unique<FakeSource>(entries), &log, &error, 2), qPrintable(error));
    const QList<Record>& last = log.startUps.at(1).records;
    QCOMPARE(last.size(), 2);
    QCOMPARE(last.at(0).level, QtInfoMsg);
    // Without a priority, the critical marker tells.
    QCOMPARE(last.at(1).level, QtCriticalMsg);
    QCOMPARE(last.at(1).t, 0.25);
}

// --log - reads the log from standard input, to its end, as a file.
void TestDeviceLog::standardInputIsALog()
{
    const HostResult result = runHost({ "--log", "-", "--quiet" }, kLogs + "two-boots-logcat.log");
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.startsWith("Read back from standard input: start-up 2 of 2 (lines 69-195), "
                                   "time prefix: Android logcat, to 1 ms\n"),
        qPrintable(result.out));
}

// Under --follow every start-up is shown, so what each does not tell is
// said as it ends, not only of the last one.
void TestDeviceLog::followWarnsAsEachStartUpEnds_data()
{
    QTest::addColumn<bool>("debugLines"); // kept; else the critical lines alone
    QTest::addColumn<int>("cutAt"); // the line cut after 40 bytes of its text; 0: none
    QTest::addColumn<QString>("warning");
    QTest::newRow("a cut line in the first of two start-ups")
        << true << 39 // the first start-up's load order line
        << "warning: standard input:39: the sequencer's line 215 \"final:  … …\" is cut after 40 "
           "bytes: the load order it gives is unknown\n";
    QTest::newRow("no debug lines") << false << 0
                                    << "warning: standard input: the start-up holds none of the "
                                       "sequencer's debug lines (written with debug output off?): "
                                       "its stages, loads, service starts and recoveries are "
                                       "unknown\n";
}

void TestDeviceLog::followWarnsAsEachStartUpEnds()
{
    QFETCH(bool, debugLines);
    QFETCH(int, cutAt);
    QFETCH(QString, warning);
    QByteArray log;
    int number = 0;
    for (const QByteArray& line : readFile(kLogs + "two-boots-logcat.log").split('\n')) {
        ++number;
        if (!debugLines && line.contains(" D exesvc "))
            continue;
        const int text = line.indexOf("[exeSVC] ");
        log += (number == cutAt ? line.left(text + 40) : line) + '\n';
    }
    // Through a pipe, which ends when it is closed.
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", "-", "--follow", "--quiet" });
    host.write(log);
    host.closeWriteChannel();
    QVERIFY(host.waitForFinished(60000));
    const QString err = QString::fromUtf8(host.readAllStandardError());
    QVERIFY2(err.contains(warning), qPrintable(err));
    QCOMPARE(err.count(warning), 1);
    QCOMPARE(host.exitCode(), 1);
}

void TestDeviceLog::followShowsEachStartUpAsTheLogGrows_data()
{
    QTest::addColumn<bool>("pipe"); // else a file written to
    QTest::newRow("a pipe, to its end") << true;
    QTest::newRow("a file, to Ctrl-C") << false;
}

// The example log written a line at a time: after each line that starts,
// waits for or ends something, the host shows it, and not before; the end
// of the pipe, or SIGINT, writes the start-up so far.
void TestDeviceLog::followShowsEachStartUpAsTheLogGrows()
{
    QFETCH(bool, pipe);
    const QList<QByteArray> lines = readFile(kLogs + "two-boots-logcat.log").split('\n');
    QTemporaryDir dir;
    const QString path = dir.filePath("growing.log");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString name = pipe ? QStringLiteral("standard input") : path;
    // Line number (1-based) of the line that shows them: lines that begin
    // the output's lines.
    const QList<QPair<int, QStringList>> steps = {
        { 1, { "Start-up 1 begins at line 1" } },
        { 57, { "[3 ms] DirectStage waiting for services the log has not named yet" } },
        { 60, { "[129 ms] DirectStage ready at 129 ms" } },
        { 63,
            { "Read back from " + name
                + ": start-up 1 (lines 1-63), time prefix: Android logcat, to 1 ms" } },
        { 69, { "Start-up 2 begins at line 69" } },
        // What the start-up before waited for, where this log does not say yet.
        { 171, { "[4 ms] DirectStage waiting, likely for vehicle, camera" } },
    };
    const int lastLine = 174; // DirectStage still runs

    QProcess host;
    // The file shown from its start, as it is written.
    host.start(QStringLiteral(ZUD_HOST_PATH),
        pipe ? QStringList { "--log", "-", "--follow" }
             : QStringList { "--log", path, "--follow", "--from-start" });
    QVERIFY(host.waitForStarted());
    QString out;
    auto shows = [&out](const QString& begin) {
        return ('\n' + out).contains('\n' + begin);
    };
    auto waitFor = [&](const QString& begin) {
        while (!shows(begin)) {
            if (!host.waitForReadyRead(60000))
                return false;
            out += QString::fromUtf8(host.readAllStandardOutput());
        }
        return true;
    };
    int step = 0;
    for (int n = 1; n <= lastLine; ++n) {
        const bool shown = step < steps.size() && steps.at(step).first == n;
        if (shown) {
            for (const QString& line : steps.at(step).second)
                QVERIFY2(
                    !shows(line), qPrintable(QStringLiteral("before line %1: %2").arg(n).arg(out)));
        }
        const QByteArray line = lines.at(n - 1) + '\n';
        if (pipe) {
            host.write(line);
            QVERIFY(host.waitForBytesWritten());
        } else {
            file.write(line);
            file.flush();
        }
        if (shown) {
            for (const QString& expected : steps.at(step).second)
                QVERIFY2(waitFor(expected),
                    qPrintable(QStringLiteral("after line %1: %2").arg(n).arg(out)));
            ++step;
        }
    }
    QCOMPARE(step, steps.size());

    if (pipe)
        host.closeWriteChannel();
    else
        ::kill(pid_t(host.processId()), SIGINT);
    QVERIFY(host.waitForFinished(60000));
    out += QString::fromUtf8(host.readAllStandardOutput());
    QVERIFY2(shows("Read back from " + name
                 + ": start-up 2 (lines 69-174), time prefix: Android logcat, to 1 ms\n"),
        qPrintable(out));
    // One summary a start-up: nothing came after the first's.
    QVERIFY2(!out.contains("start-up 1 (lines 1-68)") && !out.contains("after its summary"),
        qPrintable(out));
    QVERIFY(shows("    DirectStage               unknown       4 ms          -          -\n"));
    const QString truncated = QStringLiteral("it ends while DirectStage runs (line 174)");
    QCOMPARE(QString::fromUtf8(host.readAllStandardError()),
        pipe ? "warning: standard input: the start-up is truncated: " + truncated
                + "; the summary shows what is there\n"
             : "zudurered-host: " + path + ": interrupted by SIGINT: " + truncated + '\n');
    QCOMPARE(host.exitCode(), pipe ? 1 : 130);
}

void TestDeviceLog::followGoesOnAcrossRotation_data()
{
    QTest::addColumn<bool>("moved"); // else cut back in place
    QTest::addColumn<QString>("note");
    QTest::newRow("moved away, made anew")
        << true
        << "the file was replaced after line 68 (rotated): the new file is followed from its "
           "start, its lines numbered on from 69";
    QTest::newRow("cut back in place")
        << false
        << "the file was cut back after line 68 (truncated): it is followed from its start, its "
           "lines numbered on from 69";
}

// The first start-up written, the file rotated (as logrotate moves it, or
// as copytruncate cuts it back) once it is shown, then the second start-up
// written to the new file: it is read from the new file's start, its lines
// numbered on, and the rotation is said when it is seen.
void TestDeviceLog::followGoesOnAcrossRotation()
{
    QFETCH(bool, moved);
    QFETCH(QString, note);
    const QList<QByteArray> lines = readFile(kLogs + "two-boots-logcat.log").split('\n');
    QTemporaryDir dir;
    const QString path = dir.filePath("hmi.log");
    auto write = [&lines](QFile& file, int from, int to) {
        for (int n = from; n <= to; ++n)
            file.write(lines.at(n - 1) + '\n');
        file.flush();
    };
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    write(file, 1, 68);

    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", path, "--follow" });
    QVERIFY(host.waitForStarted());
    QString out;
    QString err;
    auto waitFor = [&](const QString& text, bool onError) {
        host.setReadChannel(onError ? QProcess::StandardError : QProcess::StandardOutput);
        while (!(onError ? err : out).contains(text)) {
            if (!host.waitForReadyRead(60000))
                return false;
            out += QString::fromUtf8(host.readAllStandardOutput());
            err += QString::fromUtf8(host.readAllStandardError());
        }
        return true;
    };
    // The file's end reached: the start-up that ended before it, in the summary's words.
    QVERIFY2(waitFor("\n  DirectStage ready at 129 ms", false), qPrintable(out));

    if (moved) {
        file.close();
        QVERIFY(QFile::rename(path, path + ".1"));
        file.setFileName(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(file.resize(0));
        QVERIFY(file.seek(0));
    }
    const QString warning = "warning: " + path + ": " + note + '\n';
    QVERIFY2(waitFor(warning, true), qPrintable(err));
    write(file, 69, 174);
    QVERIFY2(waitFor("Start-up 2 begins at line 69", false), qPrintable(out));
    QVERIFY2(waitFor("[4 ms] DirectStage waiting", false), qPrintable(out));

    ::kill(pid_t(host.processId()), SIGINT);
    QVERIFY(host.waitForFinished(60000));
    out += QString::fromUtf8(host.readAllStandardOutput());
    err += QString::fromUtf8(host.readAllStandardError());
    QVERIFY2(out.contains("Read back from " + path
                 + ": start-up 1 (lines 1-68), time prefix: Android logcat, to 1 ms\n"),
        qPrintable(out));
    QVERIFY2(out.contains("Read back from " + path
                 + ": start-up 2 (lines 69-174), time prefix: Android logcat, to 1 ms\n"),
        qPrintable(out));
    QCOMPARE(err,
        warning + "zudurered-host: " + path
            + ": interrupted by SIGINT: it ends while DirectStage runs (line 174)\n");
    QCOMPARE(host.exitCode(), 130);
}

// A device whose host ran with debug output off logs only the critical
// lines: what only the debug lines tell is unknown, not none, and the
// warning says why.
void TestDeviceLog::logWithoutDebugLinesTellsUnknown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("critical-only.log");
    QByteArray critical;
    for (const QByteArray& line : readFile(kLogs + "default-qt.log").split('\n')) {
        if (!line.contains(" debug "))
            critical += line + '\n';
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(critical), qint64(critical.size()));
    file.close();
    const QString chart = dir.filePath("run.svg");
    const QString trace = dir.filePath("run.json");
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH),
        { "--log", path, "--chart", chart, "--trace", trace });
    QVERIFY(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    for (const char* section : { "  Stages                    requested    started   finished      "
                                 "ready\n    unknown\n",
             "  What held each stage\n    unknown\n", "  Modules loaded, in order\n    unknown\n",
             "  Services                   start requested      running\n    unknown\n",
             "  Recoveries\n    unknown\n", "  Refused requests\n    none\n" })
        QVERIFY2(out.contains(QLatin1String(section)), qPrintable(out));
    QVERIFY(out.contains("  Critical lines\n"));
    const QString err = QString::fromUtf8(host.readAllStandardError());
    QVERIFY2(err.contains("warning: " + path
                 + ": the start-up holds none of the sequencer's debug lines (written with debug "
                   "output off?): its stages, loads, service starts and recoveries are unknown\n"),
        qPrintable(err));
    QCOMPARE(host.exitCode(), 1); // it begins inside a start-up: no whole one

    // The chart and the trace say unknown too, not a count of none.
    const QString svg = QString::fromUtf8(readFile(chart));
    QVERIFY2(svg.contains("stage requests unknown  ·  modules loaded unknown  ·  services unknown  "
                          "·  recoveries unknown"),
        qPrintable(svg));
    QStringList tracks;
    for (const QJsonValue& v :
        QJsonDocument::fromJson(readFile(trace)).object().value("traceEvents").toArray()) {
        if (v.toObject().value("name") == "thread_name")
            tracks.append(v.toObject().value("args")["name"].toString());
    }
    for (const char* name : { "Stages", "Modules", "Recoveries", "Hibernation" })
        QVERIFY2(tracks.contains(QLatin1String(name)
                     + QLatin1String(" (unknown: the log holds no debug lines)")),
            qPrintable(tracks.join(", ")));
}

void TestDeviceLog::logBeginsInsideAStartUp_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QByteArray>("from"); // the first line kept holds it
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // whole lines the output holds; CUT: the cut log
    QTest::addColumn<QString>("err");

    const QByteArray late("depend module  (\"cameraView\")");
    QTest::newRow("no whole start-up")
        << "default-qt.log" << late << QStringList() << 1
        << "Read back from CUT: no whole start-up (lines 1-69), time prefix: seconds.fraction, to "
           "1 ms\n"
           "  The log begins inside a start-up, at line 1 (lines 1-69): not counted as a "
           "start-up\n"
           "    DirectStage               unknown       2 ms     308 ms     308 ms"
        << "warning: CUT: the log begins inside a start-up, at line 1, and holds no whole one; "
           "the summary shows what is there\n";
    QTest::newRow("--boot 1 of no whole start-up")
        << "default-qt.log" << late << QStringList { "--boot", "1" } << 2 << ""
        << "zudurered-host: --boot 1: CUT holds no whole start-ups (the log begins inside a "
           "start-up, at line 1)\n";
    // The rest of the first start-up, then the second whole.
    const QByteArray inFirst(
        "parseDependences 2 0 (\"graphics\", \"cameraView\", \"parkingLines\")");
    QTest::newRow("--boot 1 is the first whole start-up")
        << "two-boots-logcat.log" << inFirst << QStringList { "--boot", "1" } << 0
        << "Read back from CUT: start-up 1 of 1 (lines 42-168), time prefix: Android logcat, to 1 "
           "ms\n"
           "  The log begins inside a start-up, at line 1 (lines 1-41): not counted as a start-up"
        << "";
    QTest::newRow("--boot past the whole start-ups")
        << "two-boots-logcat.log" << inFirst << QStringList { "--boot", "2" } << 2 << ""
        << "zudurered-host: --boot 2: CUT holds 1 start-up (the log begins inside a start-up, at "
           "line 1)\n";
}

void TestDeviceLog::logBeginsInsideAStartUp()
{
    QFETCH(QString, log);
    QFETCH(QByteArray, from);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QList<QByteArray> lines = readFile(kLogs + log).split('\n');
    int first = 0;
    while (!lines.at(first).contains(from))
        ++first;
    QTemporaryDir dir;
    const QString cut = dir.filePath("late.log");
    {
        QFile file(cut);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.mid(first).join('\n'));
    }
    const HostResult result = runHost(QStringList { "--log", cut } + args);
    QCOMPARE(result.err, QString(err).replace("CUT", cut));
    QCOMPARE(result.status, status);
    for (const QString& line : QString(out).replace("CUT", cut).split('\n', Qt::SkipEmptyParts))
        QVERIFY2(('\n' + result.out).contains('\n' + line + '\n'), qPrintable(result.out));
}

// Every example's trace, simulated or read back from its log, against the
// Trace Event Format's rules: complete events last more than nothing; on one
// track they are nested or disjoint; every instant has a scope. And a
// service's starting window never holds its own running or stop.
void TestDeviceLog::tracesFollowTheTraceEventFormat_data()
{
    QTest::addColumn<QStringList>("args");
    const QDir examples(QStringLiteral(ZUD_EXAMPLES_DIR));
    for (const QString& log : QDir(kLogs).entryList({ "*.log" }, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(log)) << QStringList { "--log", kLogs + log };
    QTest::newRow("two-boots-logcat.log --boot 1")
        << QStringList { "--log", kLogs + "two-boots-logcat.log", "--boot", "1" };
    for (const QString& json : examples.entryList({ "*.json" }, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(json)) << QStringList { "--quiet", examples.filePath(json) };
}

void TestDeviceLog::tracesFollowTheTraceEventFormat()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString file = dir.filePath("run.json");
    const HostResult result = runHost(args + QStringList { "--trace", file });
    QVERIFY2(result.status == wholeStatus(args.join(' ')) || result.status == 1,
        qPrintable(result.err));
    const QJsonArray events = QJsonDocument::fromJson(readFile(file)).object()["traceEvents"].toArray();
    QVERIFY(!events.isEmpty());

    struct Span
    {
        double ts, end;
        QString name;
    };
    QHash<int, QList<Span>> tracks;
    QHash<int, QList<QPair<double, QString>>> instants;
    for (const QJsonValue& v : events) {
        const QJsonObject e = v.toObject();
        const QString ph = e.value("ph").toString();
        const QString name = e.value("name").toString();
        QVERIFY2(e.value("ts").isDouble() && e.value("ts").toDouble() >= 0, qPrintable(name));
        if (ph == "X") {
            QVERIFY2(e.value("dur").toDouble() > 0, qPrintable(name));
            const double ts = e.value("ts").toDouble();
            tracks[e.value("tid").toInt()].append({ ts, ts + e.value("dur").toDouble(), name });
        } else if (ph == "i" || ph == "I") {
            const QString scope = e.value("s").toString();
            QVERIFY2(scope == "g" || scope == "p" || scope == "t", qPrintable(name));
            instants[e.value("tid").toInt()].append({ e.value("ts").toDouble(), name });
        } else {
            QCOMPARE(ph, QStringLiteral("M"));
        }
    }
    for (auto it = tracks.begin(); it != tracks.end(); ++it) {
        QList<Span> spans = it.value();
        std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
            return a.ts != b.ts ? a.ts < b.ts : a.end > b.end;
        });
        QList<Span> open;
        for (const Span& span : qAsConst(spans)) {
            while (!open.isEmpty() && open.last().end <= span.ts)
                open.removeLast();
            QVERIFY2(open.isEmpty() || span.end <= open.last().end,
                qPrintable(span.name + " overlaps " + (open.isEmpty() ? "" : open.last().name)));
            open.append(span);
        }
        for (const Span& span : qAsConst(spans)) {
            if (!span.name.endsWith(" starting"))
                continue;
            const QString service = span.name.chopped(int(qstrlen(" starting")));
            for (const auto& instant : instants.value(it.key())) {
                const bool own = instant.second == service + " running"
                    || instant.second == service + " stopped";
                QVERIFY2(!own || instant.first <= span.ts || instant.first >= span.end,
                    qPrintable(instant.second + " inside " + span.name));
            }
        }
    }
}

// A read-back's windows end where the log shows the end: a service starting
// until it runs, stops or a stage's check sees it running; a wait from its
// stage's start to the check that saw the service running.
void TestDeviceLog::readBackTraceWindows_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<double>>("windows"); // ts, end in µs, for each window of the name

    // Its running line came when the direct stage ended (queued): by then.
    QTest::newRow("ran by a late line") << "default-qt.log" << "location starting"
                                        << QList<double> { 3000, 810000 };
    QTest::newRow("restarted after its stop") << "default-qt.log" << "location restarting"
                                              << QList<double> { 1200000, 1351000 };
    QTest::newRow("seen running by the direct stage")
        << "recoveries-monotonic.log" << "vehicle starting" << QList<double> { 2529, 105544 };
    QTest::newRow("a recovery's restart") << "recoveries-monotonic.log" << "vehicle restarting"
                                          << QList<double> { 10600712, 10701580 };
    QTest::newRow("a wait the log tells") << "default-qt.log" << "wait for vehicle"
                                          << QList<double> { 4000, 310000 };
    QTest::newRow("a wait for services the log does not name")
        << "recoveries-monotonic.log" << "wait for services the log does not name"
        << QList<double> { 105860, 10343137 };
}

void TestDeviceLog::readBackTraceWindows()
{
    QFETCH(QString, log);
    QFETCH(QString, name);
    QFETCH(QList<double>, windows);
    QTemporaryDir dir;
    const QString file = dir.filePath("run.json");
    QCOMPARE(runHost({ "--log", kLogs + log, "--trace", file }).status, wholeStatus(log));
    QList<double> found;
    for (const QJsonValue& v : QJsonDocument::fromJson(readFile(file)).object()["traceEvents"].toArray()) {
        const QJsonObject e = v.toObject();
        if (e.value("name") == name && e.value("ph") == "X")
            found << e.value("ts").toDouble() << e.value("ts").toDouble() + e.value("dur").toDouble();
    }
    QCOMPARE(found, windows);
}

// A stage that begins and ends within one tick of a millisecond clock lasts
// that millisecond in the trace, and the next stage's span still follows it.
void TestDeviceLog::spansShorterThanTheResolution()
{
    const QString text = "     0.004 [exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
                         "     0.004 [exeSVC] [Debug] prepare4ActivityResume [--OUT--]\n"
                         "     0.004 [exeSVC] exeSvcControl thread  directStageRun 0x7f QTime(\"10:00:00.004\")\n"
                         "     0.004 [exeSVC] emit direct stage ready  QTime(\"10:00:00.004\")\n"
                         "     0.004 [exeSVC] exeSvcControl thread  normalStageRun 0x7f QTime(\"10:00:00.004\")\n"
                         "     0.009 [exeSVC] emit normal stage ready QTime(\"10:00:00.009\")\n";
    DeviceLog log;
    QString error;
    QVERIFY2(readText(text, &log, &error), qPrintable(error));
    QCOMPARE(log.precisionMs, 1.0);
    const RunModel run = zudtest::logModelOf(log.startUps.last().records);
    QList<double> spans;
    for (const QJsonValue& v : traceOf(run, "run", log.precisionMs)["traceEvents"].toArray()) {
        const QJsonObject e = v.toObject();
        if (e.value("cat") == "stage")
            spans << e.value("ts").toDouble() << e.value("dur").toDouble();
    }
    // Both begin at 0: the direct stage's millisecond lies inside the normal
    // stage's five, as the viewers nest spans that begin together.
    QCOMPARE(spans, (QList<double> { 0, 1000, 0, 5000 }));
}


// A start-up whose boot stage gave up, or whose hibernation stage was
// refused, exits 4 read back and followed alike, so that a script catches it.
void TestDeviceLog::exitStatusTellsAStageThatGaveUp_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("status");
    for (const bool follow : { false, true }) {
        const char* how = follow ? "followed" : "read back";
        QTest::addRow("%s, the normal stage gave up", how)
            << "recoveries-monotonic.log" << follow << 4;
        QTest::addRow("%s, a hibernate stage refused", how)
            << "hibernate-journal.log" << follow << 4;
        QTest::addRow("%s, complete", how) << "two-boots-logcat.log" << follow << 0;
    }
}

void TestDeviceLog::exitStatusTellsAStageThatGaveUp()
{
    QFETCH(QString, log);
    QFETCH(bool, follow);
    QFETCH(int, status);
    if (!follow) {
        const HostResult result = runHost({ "--log", kLogs + log, "--quiet" });
        QCOMPARE(result.status, status);
        QCOMPARE(result.err, QString());
        return;
    }
    // Through a pipe, which ends when it is closed.
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", "-", "--follow", "--quiet" });
    host.write(readFile(kLogs + log));
    host.closeWriteChannel();
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), status);
    QCOMPARE(QString::fromUtf8(host.readAllStandardError()), QString());
}

// A file is followed from its end: its last start-up's summary first, not
// every start-up before it; --from-start shows them all.
void TestDeviceLog::followStartsAtTheFilesEnd_data()
{
    QTest::addColumn<bool>("fromStart");
    QTest::newRow("from its end") << false;
    QTest::newRow("--from-start") << true;
}

void TestDeviceLog::followStartsAtTheFilesEnd()
{
    QFETCH(bool, fromStart);
    QTemporaryDir dir;
    const QString path = dir.filePath("hmi.log");
    QVERIFY(QFile::copy(kLogs + "two-boots-logcat.log", path));
    QStringList args { "--log", path, "--follow" };
    if (fromStart)
        args << "--from-start";
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), args);
    QVERIFY(host.waitForStarted());
    // Its summary once: at its normal stage's ready line when shown from the start.
    const QString second = "Read back from " + path
        + (fromStart ? ": start-up 2 (lines 69-179)" : ": start-up 2 (lines 69-195)")
        + ", time prefix: Android logcat, to 1 ms\n";
    QString out;
    while (!out.contains(second) || !out.contains("Critical lines")) {
        QVERIFY2(host.waitForReadyRead(60000), qPrintable(out));
        out += QString::fromUtf8(host.readAllStandardOutput());
    }
    ::kill(pid_t(host.processId()), SIGINT);
    QVERIFY(host.waitForFinished(60000));
    out += QString::fromUtf8(host.readAllStandardOutput());
    QCOMPARE(out.startsWith(fromStart ? "Following " + path + " from its start\n"
                                      : "Following " + path
                                 + " from its end, after 1 earlier start-up (--from-start shows "
                                   "the whole file)\nStart-up 2 began at line 69\n"),
        true);
    QCOMPARE(out.contains("start-up 1 (lines 1-63)"), fromStart);
    QCOMPARE(out.count(second), 1);
    QCOMPARE(host.exitCode(), 130);
}

// A log file that does not exist yet is waited for, as tail -F does, and
// then shown from its start: all of it is news.
void TestDeviceLog::followWaitsForAFileToAppear()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("later.log");
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", path, "--follow", "--quiet" });
    QVERIFY(host.waitForStarted());
    QString err;
    const QString waiting = "zudurered-host: " + path + " does not exist yet: waiting for it (Ctrl-C ends)\n";
    host.setReadChannel(QProcess::StandardError);
    while (!err.contains(waiting)) {
        QVERIFY2(host.waitForReadyRead(60000), qPrintable(err));
        err += QString::fromUtf8(host.readAllStandardError());
    }
    // Made whole and moved into place, as a logger's rotation does.
    QVERIFY(QFile::copy(kLogs + "default-qt.log", path + ".new"));
    QVERIFY(QFile::rename(path + ".new", path));
    host.setReadChannel(QProcess::StandardOutput);
    QString out;
    while (!out.contains("Critical lines")) {
        QVERIFY2(host.waitForReadyRead(60000), qPrintable(out));
        out += QString::fromUtf8(host.readAllStandardOutput());
    }
    ::kill(pid_t(host.processId()), SIGINT);
    QVERIFY(host.waitForFinished(60000));
    QVERIFY2(out.contains("Read back from " + path + ": start-up 1 (lines 1-"), qPrintable(out));
    QCOMPARE(host.exitCode(), 130);
}

// What happens after a start-up's summary (recoveries here) is told as it
// happens and as an update that says so, never as a second summary.
void TestDeviceLog::followTellsWhatCameAfterTheSummary()
{
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", "-", "--follow" });
    host.write(readFile(kLogs + "recoveries-monotonic.log"));
    host.closeWriteChannel();
    QVERIFY(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    QCOMPARE(out.count("Start-up summary\n"), 1);
    for (const char* line : {
             "[106 ms] DirectStage ready at 106 ms, held by vehicle (seen running at 106 ms)\n",
             "[10343 ms] NormalStage gave up waiting at 10343 ms, still waiting for services the "
             "log does not name; ready without them at 10343 ms\n",
             "[10601 ms] vehicle stopped: its recovery begins (disabled gauges)\n",
             "[10702 ms] vehicle recovered: enabled gauges at 10702 ms\n",
             "\nStart-up 1, after its summary (to line 91):\n"
             "  Services                   start requested      running\n"
             "    vehicle                  3 ms, 10601 ms       by 106 ms, 10702 ms  (stopped: "
             "10600 ms)\n"
             "    audio                    3 ms, 10903 ms       by 106 ms, 10967 ms  (stopped: "
             "10620 ms, 10902 ms)\n"
             "  Restarts, from restart request to running\n"
             "    vehicle: requested at 10601 ms, running at 10702 ms, 101 ms\n"
             "    audio: requested at 10903 ms, running at 10967 ms, 64 ms\n"
             "  Recoveries\n"
             "    vehicle: stopped at 10600 ms; disabled gauges; restart requested at 10601 ms; "
             "running at 10702 ms; stop of audio ignored (another svc recovering); enabled "
             "gauges at 10702 ms\n"
             "    audio: stopped at 10902 ms; disabled warnings; restart requested at 10903 ms; "
             "running at 10967 ms; enabled warnings at 10967 ms\n" })
        QVERIFY2(out.contains(QLatin1String(line)), qPrintable(out));
    // The stage lines say what the summary says of the same stages.
    QVERIFY(out.contains("    DirectStage ready at 106 ms, held by vehicle (seen running at 106 ms)\n"));
    QCOMPARE(host.exitCode(), 4);
}

// The first start-up of the logcat example with its wall clock stepped from
// a line on: inside the normal stage (between its entry, line 61, and the
// line that ends its wait), at the normal stage's entry (between two stages,
// where a step back is still seen), or between the two start-ups, where the
// sequencer may be silent for any time. Read back and in --stats' rows, the
// start-up is cut where the clock stepped, however whole the part before it
// looks.
void TestDeviceLog::wallClockStepsAreFound_data()
{
    QTest::addColumn<int>("from"); // the first line on the stepped clock
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("row"); // start-up 1's status and why in --rows

    const QString truncated = "warning: FILE: the start-up is truncated: it ends while "
                              "NormalStage runs (line 61); the summary shows what is there\n";
    QTest::newRow("back an hour in a stage")
        << 62 << -3600 << 1
        << "warning: FILE: the wall clock goes back by 3599.619 s between lines 61 and 62: it "
           "stepped; the start-up is read up to line 61, what comes after is unknown\n"
            + truncated
        << "cut: the wall clock steps after line 61: what comes after is unknown";
    QTest::newRow("forward three hours in a stage")
        << 62 << 3 * 3600 << 1
        << "warning: FILE: the wall clock goes forward by 10800.381 s between lines 61 and 62, "
           "where the sequencer never goes 15 s without a line: it stepped; the start-up is "
           "read up to line 61, what comes after is unknown\n"
            + truncated
        << "cut: the wall clock steps after line 61: what comes after is unknown";
    // Nothing runs at the step: only the step says that the rest is unknown.
    QTest::newRow("back an hour between stages")
        << 61 << -3600 << 1
        << "warning: FILE: the wall clock goes back by 3600.000 s between lines 60 and 61: it "
           "stepped; the start-up is read up to line 60, what comes after is unknown\n"
        << "cut: the wall clock steps after line 60: what comes after is unknown";
    QTest::newRow("forward between start-ups") << 67 << 3 * 3600 << 0 << "" << "complete: ";
}

void TestDeviceLog::wallClockStepsAreFound()
{
    QFETCH(int, from);
    QFETCH(int, seconds);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(QString, row);

    QByteArray log;
    int number = 0;
    for (const QByteArray& line : readFile(kLogs + "two-boots-logcat.log").split('\n')) {
        if (line.isEmpty())
            continue;
        QByteArray stepped = line;
        if (++number >= from) {
            const QDateTime at = QDateTime::fromString(
                "2026-" + QString::fromLatin1(line.left(18)), "yyyy-MM-dd HH:mm:ss.zzz");
            QVERIFY(at.isValid());
            stepped = at.addSecs(seconds).toString("MM-dd HH:mm:ss.zzz").toLatin1() + line.mid(18);
        }
        log += stepped + '\n';
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("stepped.log");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(log) == log.size());
    out.close();
    const HostResult run = runHost({ "--log", file, "--boot", "1" });
    QCOMPARE(run.err, QString(err).replace("FILE", file));
    QCOMPARE(run.status, status);
    // No figure across the step: the normal stage's ready is unknown.
    QCOMPARE(run.out.contains("NormalStage ready at"), status == 0);

    const QString rows = dir.filePath("rows.jsonl");
    const HostResult stats = runHost({ "--stats", file, "--rows", rows });
    QCOMPARE(stats.status, 0);
    const QJsonObject first = QJsonDocument::fromJson(readFile(rows).split('\n').first()).object();
    QCOMPARE(first.value("status").toString() + ": " + first.value("why").toString(), row);
    // Its figures from before the step are not timings of a whole start-up.
    QCOMPARE(first.contains("DirectStage_start_to_ready_ms"), true);
    QCOMPARE(stats.out.contains("1 cut"), status == 1);

    // Followed through a pipe, the step is told once, as it is found, and a
    // log that ends with the start-up (its first 68 lines) exits as its
    // read-back does.
    QProcess follow;
    follow.start(QStringLiteral(ZUD_HOST_PATH), { "--log", "-", "--follow" });
    QList<QByteArray> lines = log.split('\n');
    follow.write(lines.mid(0, 68).join('\n') + '\n');
    follow.closeWriteChannel();
    QVERIFY(follow.waitForFinished(60000));
    const QString told = QString::fromUtf8(follow.readAllStandardError());
    const QString step = err.section('\n', 0, 0).replace("FILE", "standard input, start-up 1");
    QCOMPARE(told.count("the wall clock goes"), status == 1 ? 1 : 0);
    if (status == 1)
        QVERIFY2(told.contains(step + '\n'), qPrintable(told));
    QCOMPARE(follow.exitCode(), status);
}

// The Qt example with its normal stage waiting three hours (its lines from
// the first after the stage's entry on, line 109, three hours later): each
// table's columns widen to the figures, which never run into each other.
void TestDeviceLog::tablesWidenToTheirFigures_data()
{
    QTest::addColumn<QStringList>("args"); // LOG: the log, A: the example as it is
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("summary stages")
        << QStringList { "--log", "LOG" }
        << QStringList { "  Stages                    requested    started     finished        ready",
               "    DirectStage               unknown       4 ms       310 ms       310 ms",
               "    NormalStage               unknown     310 ms  10800810 ms  10800810 ms" };
    QTest::newRow("summary services")
        << QStringList { "--log", "LOG" }
        << QStringList { "    location                 3 ms, 10801200 ms    by 10800810 ms, 10801351 ms  "
                         "(stopped: 10801200 ms)",
               "    audio                    3 ms                 by 208 ms" };
    QTest::newRow("critical chain")
        << QStringList { "--log", "LOG" }
        << QStringList { "         4 ms  +306 ms      DirectStage ready, held by vehicle (seen "
                         "running at 310 ms); slack 102 ms: audio was seen running that much earlier",
               "       310 ms  +10800500 ms NormalStage ready, held by connectivity (seen running "
               "at 10800810 ms); slack 203 ms: media was seen running that much earlier" };
    QTest::newRow("--stats")
        << QStringList { "--stats", "A", "LOG" }
        << QStringList { "  Figure (ms)                                count       min     median  "
                         "      p90         p99         max",
               "    Whole start-up                               2     810.0  5400810.0  "
               "9720810.0  10692810.0  10800810.0",
               "    DirectStage start to ready                   2     306.0      306.0      "
               "306.0       306.0       306.0" };
    QTest::newRow("--compare")
        << QStringList { "--compare", "A", "--with", "LOG" }
        << QStringList { "  Figure (ms)                                 A n  A median    B n    B "
                         "median        B - A  95 % interval             means  P(B slower)  95 % "
                         "interval   verdict",
               "    Whole start-up                              1     810.0      1  10800810.0  "
               "+10800000.0  -                   +10800000.0         1.00  -               too "
               "few start-ups",
               "    DirectStage start to ready                  1     306.0      1       306.0  "
               "        0.0  -                           0.0         0.50  -               too "
               "few start-ups" };
}

void TestDeviceLog::tablesWidenToTheirFigures()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);

    QByteArray log;
    int number = 0;
    for (const QByteArray& line : readFile(kLogs + "default-qt.log").split('\n')) {
        if (line.isEmpty())
            continue;
        // "     0.810 debug ...": seconds.milliseconds, ten wide.
        const QByteArray later = ++number >= 109
            ? QByteArray::number(line.left(10).trimmed().toDouble() + 3 * 3600, 'f', 3).rightJustified(10)
                + line.mid(10)
            : line;
        log += later + '\n';
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("three-hours.log");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(log) == log.size());
    out.close();
    for (QString& arg : args)
        arg = arg == "LOG" ? file : arg == "A" ? kLogs + "default-qt.log" : arg;
    const HostResult run = runHost(args);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QStringList printed = run.out.split('\n');
    for (const QString& line : qAsConst(lines))
        QVERIFY2(printed.contains(line), qPrintable(line + "\nnot in:\n" + run.out));
}

// An example as journalctl -o short writes it: its lines' times (seconds of
// its own prefix, from 17:30:19.500 on) to the whole second, its other
// programs' lines left out.
QByteArray toTheSecond(const QString& example)
{
    static const QRegularExpression seconds("^\\[?\\s*(\\d+\\.\\d+)");
    QByteArray log;
    for (const QByteArray& line : readFile(kLogs + example).split('\n')) {
        const int tag = line.indexOf("[exeSVC]");
        const QRegularExpressionMatch m = seconds.match(QString::fromUtf8(line));
        if (tag < 0 || !m.hasMatch())
            continue;
        const QTime at = QTime(17, 30, 19, 500).addMSecs(qRound64(m.captured(1).toDouble() * 1000));
        log += "Dec 23 " + at.toString("HH:mm:ss").toLatin1() + " ivi-head zudurered-host[812]: "
            + line.mid(tag) + '\n';
    }
    return log;
}

// A log to the second gives every time and figure to the second: the
// summary, the live lines of --follow, --stats (whose figures are otherwise
// to 0.1 ms) and --rows (whole seconds in ms, and the resolution).
void TestDeviceLog::secondResolutionFiguresAreToTheSecond_data()
{
    QTest::addColumn<QString>("example");
    QTest::addColumn<QStringList>("args"); // LOG: the example to the second
    QTest::addColumn<QStringList>("lines");

    // Its normal stage waits 10.340 s, from 17:30:23.704 to 17:30:34.044: 11 s
    // to the second.
    QTest::newRow("summary")
        << "recoveries-monotonic.log" << QStringList { "--log", "LOG" }
        << QStringList { "    NormalStage               unknown        0 s       11 s       11 s",
               "    NormalStage gave up waiting at 11 s, still waiting for services the log does "
               "not name; ready without them at 11 s",
               "          0 s  +11 s      NormalStage gave up waiting, ready without them",
               "    audio                    0 s, 11 s            by 0 s, by 11 s",
               "    audio: disabled warnings; restart requested at 11 s; enabled warnings at 11 s" };
    QTest::newRow("--follow")
        << "recoveries-monotonic.log" << QStringList { "--log", "-", "--follow" }
        << QStringList { "[0 s] DirectStage ready at 0 s, held by vehicle (seen running at 0 s)",
               "[11 s] NormalStage gave up waiting at 11 s, still waiting for services the log "
               "does not name; ready without them at 11 s" };
    QTest::newRow("--stats")
        << "default-qt.log" << QStringList { "--stats", "LOG" }
        << QStringList { "    Whole start-up                               1       1 s       1 s  "
                         "     1 s       1 s       1 s",
               "    DirectStage start to ready                   1       0 s       0 s       0 s  "
               "     0 s       0 s",
               "    Whole start-up: fastest LOG --boot 1 (1 s); slowest LOG --boot 1 (1 s)" };
    QTest::newRow("--rows")
        << "default-qt.log" << QStringList { "--stats", "LOG", "--rows", "ROWS" }
        << QStringList { "resolution_ms 1000.000", "startup_ms 1000.000",
               "DirectStage_start_to_ready_ms 0.000", "NormalStage_start_to_ready_ms 1000.000" };
}

void TestDeviceLog::secondResolutionFiguresAreToTheSecond()
{
    QFETCH(QString, example);
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    const QString file = dir.filePath("short.log");
    const QString rows = dir.filePath("rows.jsonl");
    const QByteArray log = toTheSecond(example);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(log) == log.size());
    out.close();
    for (QString& arg : args)
        arg = arg == "LOG" ? file : arg == "ROWS" ? rows : arg;
    HostResult run;
    if (args.contains("-")) { // through a pipe, as a device's log is followed
        QProcess host;
        host.start(QStringLiteral(ZUD_HOST_PATH), args);
        host.write(log);
        host.closeWriteChannel();
        QVERIFY(host.waitForFinished(60000));
        run = { host.exitCode(), QString::fromUtf8(host.readAllStandardOutput()),
            QString::fromUtf8(host.readAllStandardError()) };
    } else {
        run = runHost(args);
    }
    QVERIFY2(run.status == 0 || run.status == 4, qPrintable(run.err));
    // Named and warned of once.
    QCOMPARE(run.err.count("its times are to the second (journalctl -o short)"), 1);
    QStringList printed = run.out.split('\n');
    if (args.contains("--rows")) {
        printed.clear();
        const QByteArray row = readFile(rows).trimmed();
        QCOMPARE(row.count('\n'), 0);
        const QRegularExpression member("\"(\\w+)\":(\\d+\\.\\d{3})");
        for (auto it = member.globalMatch(QString::fromUtf8(row)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            printed.append(m.captured(1) + ' ' + m.captured(2));
        }
    }
    for (QString line : qAsConst(lines)) {
        line.replace("LOG", file);
        QVERIFY2(printed.contains(line), qPrintable(line + "\nnot in:\n" + printed.join('\n')));
    }
}

// Supplies a main() with a QCoreApplication, so the tests need no display. The generated moc code
// is included after it because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestDeviceLog)
#include "tst_devicelog.moc"
