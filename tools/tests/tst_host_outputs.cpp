// zudurered-host and what it leaves behind: outputs that cannot be written
// in full, targets that are not regular files, messages about bad input,
// its private runtime directory; and its timed items when the sequencer's
// construction takes past their times.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

QProcessEnvironment hostEnvironment(const QString& tmp = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("SDK_")) || key == QLatin1String("XDG_RUNTIME_DIR")
            || key == QLatin1String("QT_LOGGING_RULES"))
            env.remove(key);
    }
    if (!tmp.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmp);
    return env;
}

// Runs the host with `args`; `shell` (if any) runs before it in the same
// shell, `stdoutFile` takes its standard output.
Run runHost(const QStringList& args, const QString& shell = QString(),
    const QString& stdoutFile = QString(), const QString& tmp = QString())
{
    QProcess process;
    process.setProcessEnvironment(hostEnvironment(tmp));
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    const QString before = shell.isEmpty() ? QStringLiteral(":") : shell;
    QStringList shellArgs { QStringLiteral("-c"), before + QStringLiteral("; exec \"$0\" \"$@\""),
        QStringLiteral(ZUD_HOST_PATH) };
    process.start(QStringLiteral("/bin/sh"), shellArgs + args);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Every line of the file is a whole JSON record, the last one too.
bool wholeRecords(const QString& fileName, int* count)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        return false;
    *count = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        if (QJsonDocument::fromJson(line).isNull())
            return false;
        ++*count;
    }
    return true;
}

const char kRuntimePrefix[] = "zudurered-host-";

// The processes whose command line names path: the runs of a --runs there.
QList<qint64> processesNaming(const QString& path)
{
    QList<qint64> found;
    const QByteArray name = QFile::encodeName(path);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(name))
            found.append(pid);
    }
    return found;
}

QStringList runtimeDirs(const QString& tmp)
{
    return QDir(tmp).entryList(
        { QLatin1String(kRuntimePrefix) + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class TestHostOutputs : public QObject
{
    Q_OBJECT

private slots:
    void unwritable_data();
    void unwritable();
    void eventsFileFills();
    void pictureFileFills_data();
    void pictureFileFills();
    void notRegularTarget_data();
    void notRegularTarget();
    void messages_data();
    void messages();
    void staleRuntimeDirectories();
    void interruptedRuns_data();
    void interruptedRuns();
    void timedItemsAfterLongPreparation();
    void timeoutCoversPreparation();
    void timeoutLeavesQueuedHibernation();
};

void TestHostOutputs::unwritable_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stdoutFile");
    QTest::addColumn<QString>("message");

    QTest::newRow("events to a full device")
        << QStringList { "--quiet", "--events", "/dev/full" } << QString()
        << "zudurered-host: --events /dev/full: cannot write: No space left on device (after 0 "
           "whole records)\n";
    QTest::newRow("run, standard output full")
        << QStringList { "--quiet" } << "/dev/full"
        << "zudurered-host: standard output: cannot write: No space left on device\n";
    QTest::newRow("check, standard output full")
        << QStringList { "--check" } << "/dev/full"
        << "zudurered-host: standard output: cannot write: No space left on device\n";
    QTest::newRow("log read back, standard output full")
        << QStringList { "--log", QStringLiteral(ZUD_EXAMPLES_DIR "/logs/default-qt.log") }
        << "/dev/full"
        << "zudurered-host: standard output: cannot write: No space left on device\n";
}

// The run goes on; the exit status and one message say what was not written.
void TestHostOutputs::unwritable()
{
    QFETCH(QStringList, args);
    QFETCH(QString, stdoutFile);
    QFETCH(QString, message);
    const Run run = runHost(args, QString(), stdoutFile);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.endsWith(message), qPrintable(run.err));
    QCOMPARE(run.err.count(message), 1);
}

// A file system that fills during the run (here: a file size limit): the
// file keeps the records written before, each whole, and not a part of the
// one that did not fit.
void TestHostOutputs::eventsFileFills()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    // 8 blocks of 512 bytes; SIGXFSZ ignored, so that the write fails
    // instead of ending the process.
    const Run run = runHost({ "--quiet", "--events", events },
        QStringLiteral("trap '' XFSZ; ulimit -f 8"));
    QCOMPARE(run.exitCode, 3);
    int records = 0;
    QVERIFY(wholeRecords(events, &records));
    QVERIFY(records > 0);
    QVERIFY(QFileInfo(events).size() <= 8 * 512);
    const QString message = QStringLiteral(
        "zudurered-host: --events %1: cannot write: File too large (after %2 whole records)\n")
                                .arg(events)
                                .arg(records);
    QVERIFY2(run.err.endsWith(message), qPrintable(run.err));
    // The summary was still printed.
    QVERIFY(run.out.contains("NormalStage"));
}

void TestHostOutputs::pictureFileFills_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("name");

    const QString log = QStringLiteral(ZUD_EXAMPLES_DIR "/logs/default-qt.log");
    QTest::newRow("run, trace") << QStringList { "--quiet" } << "--trace" << "run.json";
    QTest::newRow("run, chart") << QStringList { "--quiet" } << "--chart" << "run.svg";
    QTest::newRow("read-back, trace") << QStringList { "--quiet", "--log", log } << "--trace"
                                      << "run.json";
    QTest::newRow("read-back, chart") << QStringList { "--quiet", "--log", log } << "--chart"
                                      << "run.svg";
    QTest::newRow("run, PNG chart") << QStringList { "--quiet" } << "--chart" << "run.png";
    QTest::newRow("read-back, PNG chart") << QStringList { "--quiet", "--log", log } << "--chart"
                                          << "run.png";
    const QString logs = QStringLiteral(ZUD_EXAMPLES_DIR "/logs");
    QTest::newRow("statistics, JSON rows") << QStringList { "--stats", logs } << "--rows"
                                           << "rows.jsonl";
    QTest::newRow("statistics, CSV rows") << QStringList { "--stats", logs } << "--rows"
                                          << "rows.csv";
    QTest::newRow("statistics, chart") << QStringList { "--stats", logs } << "--chart"
                                       << "stats.svg";
    QTest::newRow("comparison, PNG chart")
        << QStringList { "--compare", logs, "--with", logs } << "--chart" << "stats.png";
}

// A chart, trace or rows file that passes the check before the run but
// cannot be written in full (here: a file size limit): the status of any
// output that could not be written, for a run, a read-back and statistics
// alike, and one message naming the option, the file and the system's
// reason.
void TestHostOutputs::pictureFileFills()
{
    QFETCH(QStringList, args);
    QFETCH(QString, option);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(name);
    const Run run = runHost(args + QStringList { option, file },
        QStringLiteral("trap '' XFSZ; ulimit -f 1"));
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.err,
        QStringLiteral("zudurered-host: %1 %2: cannot write: File too large\n").arg(option, file));
}

void TestHostOutputs::notRegularTarget_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "device link", "fifo", "fifo link", "dir link"
    QTest::addColumn<QString>("error");

    const QString special = QStringLiteral("not a regular file (a device, a pipe or a socket)");
    QTest::newRow("chart, link to a device") << "--chart" << "x.svg" << "device link" << special;
    QTest::newRow("trace, link to a device") << "--trace" << "x.json" << "device link" << special;
    QTest::newRow("chart, a pipe") << "--chart" << "x.png" << "fifo" << special;
    QTest::newRow("trace, link to a pipe") << "--trace" << "x.json" << "fifo link" << special;
    QTest::newRow("trace, link to a directory")
        << "--trace" << "x.json" << "dir link" << "is a directory";
}

// Refused before the run, and the target is left as it was.
void TestHostOutputs::notRegularTarget()
{
    QFETCH(QString, option);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(name);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // A device node of its own, like /dev/null: a host that replaced its
    // target would replace only this one.
    const QString device = dir.filePath(QStringLiteral("null"));
    if (kind == QLatin1String("device link")) {
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("making a device node needs root");
        QVERIFY(QFile::link(device, target));
    }
    else if (kind == QLatin1String("fifo"))
        QVERIFY(QFile::rename(fifo, target));
    else if (kind == QLatin1String("fifo link"))
        QVERIFY(QFile::link(fifo, target));
    else
        QVERIFY(QFile::link(dir.path(), target));

    const Run run = runHost({ "--quiet", option, target });
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err,
        QStringLiteral("zudurered-host: %1 %2: cannot write: %3\n").arg(option, target, error));
    QVERIFY(run.out.isEmpty()); // nothing run
    struct stat status {};
    if (kind == QLatin1String("device link"))
        QVERIFY(::stat(QFile::encodeName(device).constData(), &status) == 0
            && S_ISCHR(status.st_mode));
    QVERIFY(::lstat(QFile::encodeName(target).constData(), &status) == 0);
    QCOMPARE(S_ISREG(status.st_mode), false);
}

void TestHostOutputs::messages_data()
{
    QTest::addColumn<QByteArray>("input"); // the description, or the log with --log
    QTest::addColumn<QString>("mode"); // "check", "log" or "run"
    QTest::addColumn<QStringList>("expected"); // each once on stderr, whole lines
    QTest::addColumn<int>("maxBytes");

    QTest::newRow("NUL in a key")
        << QByteArray(R"({"a\u0000b": 1})") << "check"
        << QStringList { "INPUT: a\\x00b: unknown key (known keys: resumeActivity, "
                         "highPriorityActivity, environment, properties, activities, modules, "
                         "services, platform, events)" }
        << 1000;
    QTest::newRow("escape and newline in a service name")
        << QByteArray(R"({"environment": {"SDK_STEP1_START": "\u001b[2J\nx"}})") << "check"
        << QStringList { "warning: SDK_STEP1_START names \"\\x1b[2J\\nx\", which is not among "
                         "services: DirectStage waits for it, about 10 s" }
        << 1000;
    QTest::newRow("a warning 1,000 times")
        << (QByteArray(R"({"environment": {"SDK_STEP1_START": ")") + QByteArray("x;").repeated(999)
               + QByteArray(R"(x"}})"))
        << "check"
        << QStringList { "warning: SDK_STEP1_START names \"x\", which is not among services: "
                         "DirectStage waits for it, about 10 s (1,000 times)" }
        << 4000;
    // The excerpt keeps where it is and what is wrong.
    QTest::newRow("a time prefix of 100,000 characters")
        << (QByteArray("[0.1] [exeSVC] ~SvcControl\n") + QByteArray(100000, '1')
               + QByteArray(".5 [exeSVC] ~SvcControl\n"))
        << "log"
        << QStringList { "zudurered-host: INPUT:2: time prefix \"1111", "[... 99,",
               " characters ...] 1111", "11.5\" is not in the form of the lines before it" }
        << 1200;
    QTest::newRow("the end of a run that timed out")
        << QByteArray(R"({"environment": {"SDK_STEP1_START": "g\u001bh", "SDK_LATE_START": "g\u001bh"},
                          "services": [{"name": "g\u001bh"}]})")
        << "run"
        << QStringList { "zudurered-host: INPUT: no end of start-up within 0.2 s: DirectStage is "
                         "still running, waiting for \"g\\x1bh\" (from SDK_STEP1_START)\n" }
        << 2000;
}

// Messages show control characters escaped, quote long input in part, and
// give a repeated warning once with its count.
void TestHostOutputs::messages()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, mode);
    QFETCH(QStringList, expected);
    QFETCH(int, maxBytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("input"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(input);
    }
    const Run run = runHost(mode == QLatin1String("run")
            ? QStringList { "--quiet", "--no-debug", "--timeout", "0.2", file }
            : QStringList { QLatin1String("--") + mode, file });
    QVERIFY(run.exitCode >= 0);
    QVERIFY2(run.err.size() <= maxBytes, qPrintable(QString::number(run.err.size())));
    QVERIFY(run.err.endsWith(QLatin1Char('\n')));
    for (QString part : expected) {
        part.replace(QLatin1String("INPUT"), file);
        QCOMPARE(run.err.count(part), 1);
    }
    for (const QChar c : run.err) {
        if (c != QLatin1Char('\n'))
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(run.err));
    }
}

// A run killed with SIGKILL cannot remove its runtime directory; the next
// run removes it, and those of runs still going and other names stay.
void TestHostOutputs::staleRuntimeDirectories()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());

    // A run that waits for good, killed once its directory is there.
    QProcess killed;
    killed.setProcessEnvironment(hostEnvironment(tmp.path()));
    QTemporaryDir deviceDir;
    const QString device = deviceDir.filePath(QStringLiteral("ghost.json"));
    {
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"environment": {"SDK_STEP1_START": "ghost"}, "services": [{"name": "ghost"}]})");
    }
    killed.start(QStringLiteral(ZUD_HOST_PATH), { device });
    QVERIFY(killed.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(runtimeDirs(tmp.path()).size(), 1, 60000);
    const QString leftBehind = runtimeDirs(tmp.path()).first();
    QVERIFY(killed.waitForReadyRead(60000)); // under way
    ::kill(pid_t(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished());
    QCOMPARE(runtimeDirs(tmp.path()), QStringList { leftBehind });

    // One of a run still going (this process), and one not named by a run.
    const QString live = QStringLiteral("%1%2-AAAAAA").arg(QLatin1String(kRuntimePrefix)).arg(getpid());
    const QString other = QLatin1String(kRuntimePrefix) + QLatin1String("notes");
    QVERIFY(QDir(tmp.path()).mkdir(live));
    QVERIFY(QDir(tmp.path()).mkdir(other));

    const Run run = runHost({ "--quiet" }, QString(), QString(), tmp.path());
    QCOMPARE(run.exitCode, 0);
    QStringList expected { live, other };
    expected.sort();
    QStringList left = runtimeDirs(tmp.path());
    left.sort();
    QCOMPARE(left, expected);
}

// A chain of `count` modules that the activity "act" needs, first to last.
QByteArray moduleChain(int count)
{
    QByteArray modules;
    for (int i = 0; i < count; ++i) {
        if (i)
            modules += ',';
        modules += "{\"name\": \"m" + QByteArray::number(i) + "\"";
        if (i + 1 < count)
            modules += ", \"dependModules\": [\"m" + QByteArray::number(i + 1) + "\"]";
        modules += '}';
    }
    return R"("activities": [{"name": "act", "launchName": "act.l", "dependModules": ["m0"]}],
        "modules": [)" + modules + "]";
}

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString file = dir.filePath(QStringLiteral("device.json"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return QString();
    return file;
}

// A long chain for resume preparation: the host's own start-up outlasts
// the times of the service (0 ms) and of its stop (1 ms). The service still
// comes up first and its stop opens a recovery that its restart, 10 minutes
// away, does not close within the timeout.
void TestHostOutputs::timedItemsAfterLongPreparation()
{
    const QByteArray json = R"({"resumeActivity": "act",
        "environment": {"SDK_STEP1_START": "boot", "SDK_LATE_START": "boot"}, )"
        + moduleChain(2000) + R"(,
        "services": [{"name": "boot", "runningAtMs": 0},
            {"name": "bt", "runningAtMs": 0, "startDelayMs": 600000, "dependentModules": ["phone"]}],
        "events": [{"atMs": 1, "stop": "bt"}]})";
    QTemporaryDir dir;
    const QString file = writeFile(dir, json);
    QVERIFY(!file.isEmpty());
    const Run run = runHost({ "--quiet", "--no-debug", "--timeout", "5", file });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(
                 QLatin1String(R"(the recovery of "bt" is still open (modules disabled: "phone"))")),
        qPrintable(run.err));
}

// Resume preparation of 20,000 modules with its debug lines takes tens of
// seconds, far past the timeout, which counts it too.
void TestHostOutputs::timeoutCoversPreparation()
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, "{\"resumeActivity\": \"act\", " + moduleChain(20000) + "}");
    QVERIFY(!file.isEmpty());
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    const Run run = runHost({ "--quiet", "--timeout", "0.1", "--events", events, file },
        QString(), QString(), dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.endsWith(QStringLiteral(
                 "zudurered-host: %1: no end of start-up within 0.1 s: resume preparation is "
                 "still running (the sequencer is being constructed)\n")
                                  .arg(file)),
        qPrintable(run.err));
    QVERIFY(run.out.startsWith("Start-up summary"));
    // How many records the 0.1 s leaves time for is the machine's speed (a
    // loaded machine may not reach the sequencer's first call): whatever
    // there is must be whole and begin with the run's first record.
    int records = 0;
    QVERIFY(wholeRecords(events, &records));
    if (records > 0) {
        QFile written(events);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QJsonObject first = QJsonDocument::fromJson(written.readLine()).object();
        QCOMPARE(first.value("api").toString(), QStringLiteral("ServiceManager::self"));
    }
    QCOMPARE(runtimeDirs(dir.path()), QStringList()); // nothing left behind
}

// Five queued hibernate stages take ten seconds of sleep. After the timeout
// the host waits for the stage that runs at most the stated bound; whether
// the worker has taken up the stages queued behind it by then is Qt's, so
// either the thread ended in time or the stage still running is named and
// left. The run ends either way.
void TestHostOutputs::timeoutLeavesQueuedHibernation()
{
    QByteArray events;
    for (int i = 0; i < 5; ++i)
        events += QByteArray(i ? "," : "") + R"({"atMs": 0, "stage": "HibernateStage"})";
    QTemporaryDir dir;
    const QString file = writeFile(dir, R"({"environment": {"SDK_STEP1_START": "ghost",
        "SDK_LATE_START": "ghost"}, "services": [{"name": "ghost"}], "events": [)" + events + "]}");
    QVERIFY(!file.isEmpty());
    const Run run = runHost({ "--quiet", "--no-debug", "--timeout", "0.5", file });
    QCOMPARE(run.exitCode, 1);
    const QString timedOut = QStringLiteral("zudurered-host: %1: no end of start-up within 0.5 s: ")
                                 .arg(file);
    QCOMPARE(run.err.count(timedOut), 1);
    const QString left = QStringLiteral("zudurered-host: %1: HibernateStage was still running 3 s "
                                        "after the end of the run and was left\n")
                             .arg(file);
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.last().startsWith(timedOut) || run.err.endsWith(left), qPrintable(run.err));
    QVERIFY(run.out.startsWith("Start-up summary"));
}

void TestHostOutputs::interruptedRuns_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("Ctrl-C") << int(SIGINT) << 130 << "SIGINT";
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << "SIGTERM";
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129 << "SIGHUP";
}

// A signal while --runs runs: the runs are stopped, their records removed
// with their directory, and the status is the signal's. The runs are held
// (their stages wait for a service that comes up only after a long time);
// the signal goes once the first run has opened its record.
void TestHostOutputs::interruptedRuns()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    const QString held = dir.filePath(QStringLiteral("held.json"));
    {
        QFile file(held);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"environment": {"SDK_STEP1_START": "slow", "SDK_LATE_START": "slow"},
            "services": [{"name": "slow", "runningAtMs": 100000000}]})");
    }
    QProcess process;
    process.setProcessEnvironment(hostEnvironment(tmp));
    process.start(QStringLiteral(ZUD_HOST_PATH),
        { "--runs", "2", "--timeout", "1000", "--rows", dir.filePath("rows.csv"), held });
    QVERIFY(process.waitForStarted());
    // The runs' directory, once the first run's record is in it.
    QString runs;
    const auto firstRecord = [&] {
        for (const QString& sub : QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(QDir(tmp).filePath(sub + "/0-1.events.jsonl")))
                runs = QDir(tmp).filePath(sub);
        }
        return !runs.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstRecord(), 60000);
    QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
        QStringLiteral("zudurered-host: --runs: interrupted by %1\n").arg(name));
    QVERIFY2(!QFileInfo::exists(runs), qPrintable(runs));
    QCOMPARE(processesNaming(runs), QList<qint64>());
    QVERIFY(!QFileInfo::exists(dir.filePath("rows.csv")));
}

QTEST_GUILESS_MAIN(TestHostOutputs)
#include "tst_host_outputs.moc"
