// The direct and the normal boot stage: the wait for the services named in
// SDK_STEP1_START / SDK_LATE_START, the two plug-in loads, the progress
// properties, stageReady and stopped().
#include "exesvc_svc_p.h"
#include "journal.h"
#include "libc_spy.h"

#include <platformsim/platformsim.h>

#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using testsupport::Journal;

namespace {

const int kAttempts = 1001;

// What a boot stage is expected to do, stage by stage.
struct StageFacts
{
    const char* run;
    const char* function;
    const char* variable;
    const char* startKey;
    bool startKeyBeforeVariable;
    QString waitingLine;
    QStringList loads;
    QString readyLine; // normalised, see normalised()
    bool writesStartupDone;
    int entryLineNo;
    int waitingLineNo;
    int readyLineNo;
};

const StageFacts& facts(int stage)
{
    static const StageFacts direct = {
        "directStageRun",
        "void ExeSvcControl::directStageRun()",
        "SDK_STEP1_START",
        "ro.sdkstep1.start",
        true,
        QStringLiteral("D [exeSVC] Direct Stage is still waiting for server running.plz check."),
        { QStringLiteral("ActivityManager::loadPlugins(\"/application/lib/activity/directstage\")"),
            QStringLiteral("ModuleManager::loadPlugins(\"/application/lib/module/directstage\")") },
        QStringLiteral("D [exeSVC] emit direct stage ready  <time>"),
        false,
        479,
        498,
        535,
    };
    static const StageFacts normal = {
        "normalStageRun",
        "void ExeSvcControl::normalStageRun()",
        "SDK_LATE_START",
        "ro.sdklate.start",
        false,
        QStringLiteral("D [exeSVC] Normal Stage is still waiting for server running.plz check."),
        { QStringLiteral("ModuleManager::loadPlugins(\"/application/lib/module\")"),
            QStringLiteral("ActivityManager::loadPlugins(\"/application/lib/activity\")") },
        QStringLiteral("D [exeSVC] emit normal stage ready <time>"),
        true,
        543,
        560,
        604,
    };
    return stage == SvcControl::DirectStage ? direct : normal;
}

QString read(const QString& key)
{
    return QStringLiteral("property_get(\"%1\", \"stopped\")").arg(key);
}

QString running(const QString& name)
{
    return QStringLiteral("D [exeSVC] \"%1\" is running").arg(name);
}

QString propertySet(const QString& key)
{
    return QStringLiteral("property_set(\"%1\", \"1\")").arg(key);
}

QString stageReadyMark(int stage)
{
    return QStringLiteral("stageReady(%1)").arg(stage);
}

const QString kStoppedMark = QStringLiteral("stopped()");

// The wait's pause after a failed readiness check; never before the first.
const QString kPause = QStringLiteral("nanosleep(10)");

// The entry line up to the first waiting attempt.
QStringList head(int stage)
{
    const StageFacts& f = facts(stage);
    return { QStringLiteral("D [exeSVC] exeSvcControl thread  %1 <tid> <time>")
                 .arg(QLatin1String(f.run)),
        propertySet(QLatin1String(f.startKey)) };
}

// One readiness pass that finds every name running.
QStringList pass(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out << read(name) << running(name);
    return out;
}

// Everything after the wait of a stage that goes on to report ready.
QStringList tail(int stage)
{
    const StageFacts& f = facts(stage);
    QStringList out = f.loads;
    out << f.readyLine << stageReadyMark(stage);
    if (f.writesStartupDone)
        out << propertySet(QStringLiteral("ro.systemstartup.done"));
    return out;
}

const QRegularExpression kThreadId(QStringLiteral("0x[0-9a-f]+"));
const QRegularExpression kTime(QStringLiteral("QTime\\(\"\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\"\\)"));

// Thread ids and times of day vary from run to run; their exact shape is
// checked by lineShapes().
QStringList normalised(const QStringList& lines)
{
    QStringList out;
    for (QString line : lines) {
        if (line.startsWith(QLatin1String("D [exeSVC] exeSvcControl thread ")))
            line.replace(kThreadId, QStringLiteral("<tid>"));
        line.replace(kTime, QStringLiteral("<time>"));
        out << line;
    }
    return out;
}

QStringList runLines(const Journal& journal)
{
    return normalised(journal.lines(Journal::Logs | Journal::Calls | Journal::PropertyReads));
}

// Puts the worker's two end signals into the call record, so that their
// place among the lines and calls shows in the journal.
void markSignals(ExeSvcControl* worker)
{
    QObject::connect(worker, &ExeSvcControl::stageReady, worker, [](SvcControl::ExeStage stage) {
        platformsim::recordCall(QStringLiteral("stageReady"), { static_cast<int>(stage) });
    });
    QObject::connect(worker, &ExeSvcControl::stopped, worker,
        [] { platformsim::recordCall(QStringLiteral("stopped"), {}); });
}

void runStage(ExeSvcControl& worker, int stage)
{
    worker.runStage(static_cast<SvcControl::ExeStage>(stage));
}

// Removes a call observer when the test leaves, whichever way.
struct ObserverGuard
{
    explicit ObserverGuard(int id) : id(id) { }
    ~ObserverGuard() { platformsim::removeCallObserver(id); }
    int id;
};

struct WatcherGuard
{
    explicit WatcherGuard(int id) : id(id) { }
    ~WatcherGuard() { platformsim::removePropertyWatcher(id); }
    int id;
};

int count(const QStringList& lines, const QString& line)
{
    return static_cast<int>(lines.count(line));
}

} // namespace

class TestBootStages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servicesFromVariable_data();
    void servicesFromVariable();
    void lineShapes_data();
    void lineShapes();
    void startPropertyAndVariableOrder_data();
    void startPropertyAndVariableOrder();
    void failingPropertyWrite_data();
    void failingPropertyWrite();
    void normalReadyBeforeStartupDone();
    void stopBeforeStage_data();
    void stopBeforeStage();
    void stopDuringWait_data();
    void stopDuringWait();
    void stopAsLastCheckSucceeds_data();
    void stopAsLastCheckSucceeds();
    void stopDuringLoadsNotSeen_data();
    void stopDuringLoadsNotSeen();
    void serviceNeverRuns_data();
    void serviceNeverRuns();
    void queuedAndDirectStageReady();
    void stopWhileQueuedStageWaits();

private:
    void addStageRows();
};

void TestBootStages::initTestCase()
{
    qRegisterMetaType<SvcControl::ExeStage>("SvcControl::ExeStage");
    libcspy::setSleepForwarding(false);
}

void TestBootStages::init()
{
    // The stages run in this thread: their pauses stand in the journal.
    libcspy::setPauseRecording(true);
    qunsetenv("SDK_STEP1_START");
    qunsetenv("SDK_LATE_START");
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
}

void TestBootStages::cleanup()
{
    init();
}

void TestBootStages::addStageRows()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("direct") << int(SvcControl::DirectStage);
    QTest::newRow("normal") << int(SvcControl::NormalStage);
}

void TestBootStages::servicesFromVariable_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("names");

    struct Row
    {
        const char* name;
        bool set;
        QString value;
        QStringList names;
    };
    const QList<Row> rows = {
        { "one name", true, QStringLiteral("a"), { QStringLiteral("a") } },
        { "two names", true, QStringLiteral("a;b"), { QStringLiteral("a"), QStringLiteral("b") } },
        { "unset variable: one empty name", false, QString(), { QString() } },
        { "empty variable: one empty name", true, QString(), { QString() } },
        { "a;;b: three names, the middle one empty", true, QStringLiteral("a;;b"),
            { QStringLiteral("a"), QString(), QStringLiteral("b") } },
        { "a;: two names, the second empty", true, QStringLiteral("a;"),
            { QStringLiteral("a"), QString() } },
        { ";a: two names, the first empty", true, QStringLiteral(";a"),
            { QString(), QStringLiteral("a") } },
        { "names are not trimmed", true, QStringLiteral(" a ; b"),
            { QStringLiteral(" a "), QStringLiteral(" b") } },
        { "a name twice", true, QStringLiteral("a;a"),
            { QStringLiteral("a"), QStringLiteral("a") } },
        { "only ; splits", true, QStringLiteral("a,b c"), { QStringLiteral("a,b c") } },
    };
    for (int stage : { int(SvcControl::DirectStage), int(SvcControl::NormalStage) }) {
        for (const Row& row : rows) {
            QTest::addRow(
                "%s, %s", stage == SvcControl::DirectStage ? "direct" : "normal", row.name)
                << stage << row.set << row.value << row.names;
        }
    }
}

// Every listed name already runs (an empty name too: the stand-in store takes
// an empty key when preset), so the stage makes exactly one readiness pass,
// which reads the names as the variable splits them, and never pauses (a
// pause would stand in the journal, before or after the pass).
void TestBootStages::servicesFromVariable()
{
    QFETCH(int, stage);
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QStringList, names);

    Journal journal;
    if (set)
        qputenv(facts(stage).variable, value.toUtf8());
    for (const QString& name : names)
        platformsim::presetProperty(name, QStringLiteral("running"));
    ExeSvcControl worker;
    markSignals(&worker);
    journal.clear();

    runStage(worker, stage);

    QCOMPARE(runLines(journal), head(stage) + pass(names) + tail(stage));
    QCOMPARE(journal.count(QStringLiteral("property_get")), names.size());
    QCOMPARE(platformsim::propertyValue(QLatin1String(facts(stage).startKey)), QStringLiteral("1"));
}

void TestBootStages::lineShapes_data()
{
    addStageRows();
}

// The entry line prints the thread id as a pointer and the time of day as
// Qt prints a QTime; the ready line repeats only the time.
void TestBootStages::lineShapes()
{
    QFETCH(int, stage);
    const StageFacts& f = facts(stage);

    Journal journal;
    qputenv(f.variable, "a");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    ExeSvcControl worker;
    journal.clear();

    runStage(worker, stage);

    const QList<testsupport::Message> messages = journal.messages();
    QCOMPARE(messages.size(), 3);

    const QString tid = QStringLiteral("0x")
        + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
    const QString time = QStringLiteral("QTime\\(\"\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\"\\)");

    const testsupport::Message& entry = messages.at(0);
    const QRegularExpression entryShape(
        QStringLiteral("^\\[exeSVC\\] exeSvcControl thread  %1 %2 %3$")
            .arg(QLatin1String(f.run), QRegularExpression::escape(tid), time));
    QVERIFY2(entryShape.match(entry.text).hasMatch(), qPrintable(entry.text));
    QCOMPARE(entry.type, QtDebugMsg);
    QCOMPARE(entry.line, f.entryLineNo);
    QCOMPARE(entry.function, QLatin1String(f.function));
    QCOMPARE(entry.category, QStringLiteral("default"));

    QCOMPARE(messages.at(1).text, QStringLiteral("[exeSVC] \"a\" is running"));

    const testsupport::Message& ready = messages.at(2);
    const QString readyText = stage == SvcControl::DirectStage
        ? QStringLiteral("emit direct stage ready  ")
        : QStringLiteral("emit normal stage ready ");
    const QRegularExpression readyShape(
        QStringLiteral("^\\[exeSVC\\] %1%2$").arg(QRegularExpression::escape(readyText), time));
    QVERIFY2(readyShape.match(ready.text).hasMatch(), qPrintable(ready.text));
    QCOMPARE(ready.type, QtDebugMsg);
    QCOMPARE(ready.line, f.readyLineNo);
    QCOMPARE(ready.function, QLatin1String(f.function));
    QCOMPARE(ready.category, QStringLiteral("default"));
}

void TestBootStages::startPropertyAndVariableOrder_data()
{
    addStageRows();
}

// The direct stage writes its start property before it reads its variable,
// the normal stage after: a variable changed by a watcher of that write is
// seen by the direct stage only.
void TestBootStages::startPropertyAndVariableOrder()
{
    QFETCH(int, stage);
    const StageFacts& f = facts(stage);

    Journal journal;
    qputenv(f.variable, "early");
    platformsim::presetProperty(QStringLiteral("early"), QStringLiteral("running"));
    platformsim::presetProperty(QStringLiteral("late"), QStringLiteral("running"));
    const QString startKey = QLatin1String(f.startKey);
    const char* variable = f.variable;
    WatcherGuard watcher(
        platformsim::addPropertyWatcher([startKey, variable](const QString& key, const QString&) {
            if (key == startKey)
                qputenv(variable, "late");
        }));
    ExeSvcControl worker;
    markSignals(&worker);
    journal.clear();

    runStage(worker, stage);

    const QString seen
        = f.startKeyBeforeVariable ? QStringLiteral("late") : QStringLiteral("early");
    QCOMPARE(runLines(journal), head(stage) + pass({ seen }) + tail(stage));
}

void TestBootStages::failingPropertyWrite_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("failure");

    QTest::newRow("direct, ro.sdkstep1.start")
        << int(SvcControl::DirectStage) << QStringLiteral("ro.sdkstep1.start")
        << QStringLiteral("C [exeSVC] line: 482 property_set(PROPKEY_SDK_STEP1_START, \"1\")");
    QTest::newRow("normal, ro.sdklate.start")
        << int(SvcControl::NormalStage) << QStringLiteral("ro.sdklate.start")
        << QStringLiteral("C [exeSVC] line: 548 property_set(\"ro.sdklate.start\", \"1\")");
    QTest::newRow("normal, ro.systemstartup.done")
        << int(SvcControl::NormalStage) << QStringLiteral("ro.systemstartup.done")
        << QStringLiteral(
               "C [exeSVC] line: 606 property_set(PROPKEY_SDK_SYSTEM_STARTUP_DONE, \"1\")");
}

// A refused write is logged right after it and changes nothing else.
void TestBootStages::failingPropertyWrite()
{
    QFETCH(int, stage);
    QFETCH(QString, key);
    QFETCH(QString, failure);

    Journal journal;
    qputenv(facts(stage).variable, "a");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    platformsim::failPropertySets(key);
    ExeSvcControl worker;
    markSignals(&worker);
    journal.clear();

    runStage(worker, stage);

    QStringList expected = head(stage) + pass({ QStringLiteral("a") }) + tail(stage);
    expected.insert(expected.indexOf(propertySet(key)) + 1, failure);
    QCOMPARE(runLines(journal), expected);
    QVERIFY(!platformsim::hasProperty(key));

    const QList<platformsim::Call> sets = journal.calls(QStringLiteral("property_set"));
    for (const platformsim::Call& call : sets)
        QCOMPARE(call.result.toInt(), call.args.value(0).toString() == key ? -1 : 0);

    const QList<testsupport::Message> messages = journal.messages();
    int critical = 0;
    for (const testsupport::Message& m : messages) {
        if (m.type != QtCriticalMsg)
            continue;
        ++critical;
        QCOMPARE(m.line, failure.section(QLatin1Char(' '), 3, 3).toInt());
        QCOMPARE(m.function, QLatin1String(facts(stage).function));
        QCOMPARE(m.category, QStringLiteral("default"));
    }
    QCOMPARE(critical, 1);
}

// At the moment stageReady arrives the end of start-up is not marked yet.
void TestBootStages::normalReadyBeforeStartupDone()
{
    Journal journal;
    qputenv("SDK_LATE_START", "a");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    ExeSvcControl worker;
    journal.clear();

    QList<bool> doneAtReady;
    connect(&worker, &ExeSvcControl::stageReady, this, [&doneAtReady](SvcControl::ExeStage stage) {
        QCOMPARE(stage, SvcControl::NormalStage);
        doneAtReady << platformsim::hasProperty(QStringLiteral("ro.systemstartup.done"));
    });

    worker.normalStageRun();

    QCOMPARE(doneAtReady, QList<bool> { false });
    QCOMPARE(
        platformsim::propertyValue(QStringLiteral("ro.systemstartup.done")), QStringLiteral("1"));
    QCOMPARE(platformsim::propertyValue(QStringLiteral("ro.sdklate.start")), QStringLiteral("1"));
    QVERIFY(!platformsim::hasProperty(QStringLiteral("ro.sdkstep1.start")));
}

void TestBootStages::stopBeforeStage_data()
{
    addStageRows();
}

// A stop that is already set: the start property is still written, then
// stopped() without a single readiness check, no load and no stageReady.
void TestBootStages::stopBeforeStage()
{
    QFETCH(int, stage);

    Journal journal;
    qputenv(facts(stage).variable, "a");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    ExeSvcControl worker;
    markSignals(&worker);
    worker.stop();
    journal.clear();

    runStage(worker, stage);

    QCOMPARE(runLines(journal), head(stage) << kStoppedMark);

    // The stop stays set: the next boot stage stops the same way.
    const int other
        = stage == SvcControl::DirectStage ? SvcControl::NormalStage : SvcControl::DirectStage;
    journal.clear();
    runStage(worker, other);
    QCOMPARE(runLines(journal), head(other) << kStoppedMark);
}

void TestBootStages::stopDuringWait_data()
{
    addStageRows();
}

// The stop arrives during the third check, which does not find the service:
// the fourth attempt sees it before it reads anything.
void TestBootStages::stopDuringWait()
{
    QFETCH(int, stage);

    Journal journal;
    qputenv(facts(stage).variable, "never");
    ExeSvcControl worker;
    markSignals(&worker);
    std::atomic<int> reads { 0 };
    ExeSvcControl* target = &worker;
    ObserverGuard observer(
        platformsim::addCallObserver([&reads, target](const platformsim::Call& call) {
            if (call.api == QLatin1String("property_get") && ++reads == 3)
                target->stop();
        }));
    journal.clear();

    runStage(worker, stage);

    const QString r = read(QStringLiteral("never"));
    QCOMPARE(runLines(journal),
        head(stage) << r << kPause << r << kPause << r << kPause << kStoppedMark);
}

void TestBootStages::stopAsLastCheckSucceeds_data()
{
    addStageRows();
}

// "late" comes up only after a few attempts; the stop arrives while the
// check that finds it running is under way. The check ends the wait, the
// test after the wait sees the stop: stopped(), no loads, no stageReady.
void TestBootStages::stopAsLastCheckSucceeds()
{
    QFETCH(int, stage);

    Journal journal;
    qputenv(facts(stage).variable, "a;late");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    ExeSvcControl worker;
    markSignals(&worker);

    // The observer may not call into the stand-in platform, so a helper
    // thread brings "late" up once the observer has counted three reads.
    QSemaphore threeReads;
    std::atomic<int> lateReads { 0 };
    ExeSvcControl* target = &worker;
    ObserverGuard observer(platformsim::addCallObserver([&](const platformsim::Call& call) {
        if (call.api != QLatin1String("property_get")
            || call.args.value(0).toString() != QLatin1String("late"))
            return;
        if (call.result.toString() == QLatin1String("running"))
            target->stop();
        else if (++lateReads == 3)
            threeReads.release();
    }));
    std::unique_ptr<QThread> starter(QThread::create([&threeReads] {
        threeReads.acquire();
        platformsim::presetProperty(QStringLiteral("late"), QStringLiteral("running"));
    }));
    starter->start();
    journal.clear();

    runStage(worker, stage);
    QVERIFY(starter->wait());

    const QStringList lines = runLines(journal);
    const QString lateRead = read(QStringLiteral("late"));
    const int reads = count(lines, lateRead);
    QVERIFY2(reads >= 4, qPrintable(QString::number(reads)));

    QStringList expected = head(stage) + pass({ QStringLiteral("a") });
    for (int i = 0; i < reads - 1; ++i)
        expected << lateRead << kPause;
    expected << lateRead << running(QStringLiteral("late")) << kStoppedMark;
    QCOMPARE(lines, expected);
}

void TestBootStages::stopDuringLoadsNotSeen_data()
{
    addStageRows();
}

// The stop flag is not looked at during or after the plug-in loads.
void TestBootStages::stopDuringLoadsNotSeen()
{
    QFETCH(int, stage);

    Journal journal;
    qputenv(facts(stage).variable, "a");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    ExeSvcControl worker;
    markSignals(&worker);
    ExeSvcControl* target = &worker;
    ObserverGuard observer(platformsim::addCallObserver([target](const platformsim::Call& call) {
        if (call.api.endsWith(QLatin1String("::loadPlugins")))
            target->stop();
    }));
    journal.clear();

    runStage(worker, stage);

    QCOMPARE(runLines(journal), head(stage) + pass({ QStringLiteral("a") }) + tail(stage));
}

void TestBootStages::serviceNeverRuns_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("never");

    // The two slow cases of this suite (each a little over ten seconds).
    QTest::newRow("direct, one of two services never runs")
        << int(SvcControl::DirectStage) << true << QStringLiteral("up;never")
        << QStringLiteral("never");
    QTest::newRow("normal, unset variable: the empty name never runs")
        << int(SvcControl::NormalStage) << false << QString() << QString();
}

// A service that never runs: 1001 attempts, each reading only that service
// once the other has been seen; then the still-waiting line once, the two
// loads, the ready line and stageReady all the same.
void TestBootStages::serviceNeverRuns()
{
    QFETCH(int, stage);
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, never);
    const StageFacts& f = facts(stage);

    Journal journal;
    if (set)
        qputenv(f.variable, value.toUtf8());
    platformsim::presetProperty(QStringLiteral("up"), QStringLiteral("running"));
    ExeSvcControl worker;
    markSignals(&worker);
    journal.clear();

    runStage(worker, stage);

    QStringList expected = head(stage);
    if (set)
        expected << pass({ QStringLiteral("up") });
    for (int i = 0; i < kAttempts; ++i)
        expected << read(never) << kPause;
    expected << f.waitingLine << tail(stage);

    const QStringList lines = runLines(journal);
    QCOMPARE(count(lines, read(never)), kAttempts);
    QCOMPARE(count(lines, kPause), kAttempts);
    QCOMPARE(count(lines, f.waitingLine), 1);
    QCOMPARE(lines, expected);

    for (const testsupport::Message& m : journal.messages()) {
        if (QStringLiteral("D ") + m.text == f.waitingLine) {
            QCOMPARE(m.line, f.waitingLineNo);
            QCOMPARE(m.function, QLatin1String(f.function));
        }
    }
}

// Through the front end: a direct request's stageReady arrives before
// exeStage returns, in the caller's thread; a queued one runs in the worker
// thread and its stageReady reaches the host thread.
void TestBootStages::queuedAndDirectStageReady()
{
    Journal journal;
    qputenv("SDK_STEP1_START", "a");
    qputenv("SDK_LATE_START", "b");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    platformsim::presetProperty(QStringLiteral("b"), QStringLiteral("running"));

    SvcControl control;
    QList<int> stages;
    QList<QThread*> receivers;
    connect(&control, &SvcControl::stageReady, this, [&](SvcControl::ExeStage stage) {
        stages << int(stage);
        receivers << QThread::currentThread();
    });
    QSignalSpy ready(&control, &SvcControl::stageReady);
    QSignalSpy stopped(&control, &SvcControl::stopped);
    journal.clear();

    control.exeStage(SvcControl::DirectStage, true);
    QCOMPARE(stages, QList<int> { SvcControl::DirectStage });
    QCOMPARE(receivers, QList<QThread*> { QThread::currentThread() });

    control.exeStage(SvcControl::NormalStage, false);
    QVERIFY(ready.wait());
    QCOMPARE(stages, (QList<int> { SvcControl::DirectStage, SvcControl::NormalStage }));
    QCOMPARE(receivers, (QList<QThread*> { QThread::currentThread(), QThread::currentThread() }));
    QCOMPARE(stopped.count(), 0);

    // Where each stage ran, by the threads of its lines.
    const Qt::HANDLE host = QThread::currentThreadId();
    Qt::HANDLE directThread = nullptr;
    Qt::HANDLE normalThread = nullptr;
    for (const testsupport::Message& m : journal.messages()) {
        if (m.line == 479)
            directThread = m.thread;
        if (m.line == 543)
            normalThread = m.thread;
    }
    QCOMPARE(directThread, host);
    QVERIFY(normalThread != nullptr);
    QVERIFY(normalThread != host);
    for (const platformsim::Call& call :
        journal.calls(QStringLiteral("ModuleManager::loadPlugins"))) {
        const bool directDir = call.args.value(0).toString().endsWith(QLatin1String("directstage"));
        QCOMPARE(call.thread, directDir ? host : normalThread);
    }
    QTRY_COMPARE(
        platformsim::propertyValue(QStringLiteral("ro.systemstartup.done")), QStringLiteral("1"));
}

// A stop from the host thread ends a queued stage that waits: stopped()
// reaches the host, nothing is loaded and no stageReady follows.
void TestBootStages::stopWhileQueuedStageWaits()
{
    Journal journal;
    qputenv("SDK_STEP1_START", "never");

    SvcControl control;
    QSignalSpy ready(&control, &SvcControl::stageReady);
    QSignalSpy stopped(&control, &SvcControl::stopped);
    QSignalSpy finished(&control, &SvcControl::finished);
    journal.clear();

    control.exeStage(SvcControl::DirectStage, false);
    QTRY_VERIFY(journal.count(QStringLiteral("property_get")) >= 3);
    control.stop(true);

    QTRY_COMPARE(stopped.count(), 1);
    QTRY_VERIFY(finished.count() >= 1);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(journal.count(QStringLiteral("ModuleManager::loadPlugins")), 0);
    QCOMPARE(journal.count(QStringLiteral("ActivityManager::loadPlugins")), 0);
    QVERIFY(journal.count(QStringLiteral("property_get")) < kAttempts);
    QCOMPARE(platformsim::propertyValue(QStringLiteral("ro.sdkstep1.start")), QStringLiteral("1"));
    const QStringList lines = journal.lines();
    QVERIFY(!lines.contains(facts(SvcControl::DirectStage).waitingLine));
}

QTEST_GUILESS_MAIN(TestBootStages)
#include "tst_boot_stages.moc"
