// The worker on its own, in the test thread: meta-object, construction
// (resume mode, clearing a stale resume record, application-ready report,
// subscription to service state changes), destruction, the stage
// dispatcher, the stop flag and the plug-in loading wrappers.
#include "exesvc_svc_p.h"
#include "journal.h"
#include "meta_methods.h"
#include "libc_spy.h"

#include <appframework/moduleinfo.h>

#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

using platformsim::Component;
using testsupport::Journal;
using testsupport::Message;
using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;

namespace {

// A stage as a spy recorded it: a value of the registered stage type.
SvcControl::ExeStage stageOf(const QVariant& value)
{
    // The type check comes before the cast because constData() is an untyped pointer. A value of
    // another type gives -100, which matches none of the stages 0 to 5 used here, so the caller's
    // comparison fails instead of reading foreign memory.
    if (value.userType() != QMetaType::type("SvcControl::ExeStage"))
        return static_cast<SvcControl::ExeStage>(-100);
    return *static_cast<const SvcControl::ExeStage*>(value.constData());
}

// Log messages stand in the journal with a letter for their type and a space in front: D for
// debug, W for warning, C for critical. Entries without such a prefix, like the manager calls
// below, are calls into the simulated platform. The texts must match the worker's output to the
// character, double spaces included.
const QString PREPARE_IN = QStringLiteral("D [exeSVC] [Debug] prepare4ActivityResume [--IN--]");
const QString PREPARE_OUT = QStringLiteral("D [exeSVC] [Debug] prepare4ActivityResume [--OUT--]");
const QString READ_RESUME = QStringLiteral("ActivityManager::readResumeActivity()");
const QString READ_ACTIVITIES = QStringLiteral("ActivityManager::readActivityList()");
const QString READ_MODULES = QStringLiteral("ModuleManager::readModuleList()");
const QString CLEAR_LINE = QStringLiteral("D [exeSVC] ExeSvcControl clear resume file false");
const QString CLEAR_CALL = QStringLiteral("ActivityManager::clearResumeActivity()");
const QString PFC_CALL = QStringLiteral("VXPlatformControl::PFC_AppReady2CtrlReverse(0)");
const QString PFC_OK = QStringLiteral("D [exeSVC] PFC_AppReady2CtrlReverse() success.");

// The load name is derived from the name, so module("A") loads as libA.so.
_ModuleInfo module(const QString& name, const QStringList& deps = QStringList())
{
    _ModuleInfo m;
    m.name = name;
    m.loadName = QStringLiteral("lib%1.so").arg(name);
    m.dependModules = deps;
    return m;
}

// As with module(), the second name is derived: activity("Act") launches as launch.Act. A
// dependency is only a name, so a test can list one that no module provides.
ActivityInfo_ activity(const QString& name, const QStringList& deps = QStringList())
{
    ActivityInfo_ a;
    a.name = name;
    a.launchName = QStringLiteral("launch.%1").arg(name);
    a.dependModules = deps;
    return a;
}

// Counts the messages by the source position in their log context, not by their text. The expected
// line numbers therefore follow the worker's source: moving code there means changing them here.
// Qt leaves file and line out of release builds unless QT_MESSAGELOGCONTEXT is defined.
int countLine(const Journal& journal, int line)
{
    int n = 0;
    for (const Message& m : journal.messages()) {
        if (m.line == line && m.file.startsWith(QLatin1String("src/exesvc_svc")))
            ++n;
    }
    return n;
}

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around every data row. Each test
// builds its Journal before the worker, since the constructor already logs and calls the platform,
// and that output has to be caught.
class TestWorkerCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void metaObject();

    void construction_data();
    void construction();
    void constructionOrderAndSubscription();
    void nullServiceManager();

    void appReady_data();
    void appReady();

    void dispatch_data();
    void dispatch();
    void outOfRangeStage_data();
    void outOfRangeStage();
    void stopFlag_data();
    void stopFlag();

    void pluginLoading_data();
    void pluginLoading();
};

// Without the registration QSignalSpy could not store the argument of stageReady, and stageOf()
// would find no type of that name.
void TestWorkerCore::initTestCase()
{
    // SvcControl registers the stage type; these tests build workers alone.
    qRegisterMetaType<SvcControl::ExeStage>("SvcControl::ExeStage");
}

// Environment variables belong to the process and outlive a test. Were they not removed, the
// service lists that dispatch() and stopFlag() set would still be there for the next row.
void TestWorkerCore::init()
{
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
    qunsetenv("SDK_STEP1_START");
    qunsetenv("SDK_LATE_START");
    libcspy::setSleepForwarding(false);
}

void TestWorkerCore::cleanup()
{
    // Cleaning up the same way leaves nothing set after the last row either, even when a test
    // returned early on a failed check.
    init();
}

void TestWorkerCore::metaObject()
{
    const QMetaObject& mo = ExeSvcControl::staticMetaObject;
    QCOMPARE(mo.className(), "ExeSvcControl");
    QCOMPARE(mo.superClass(), &QObject::staticMetaObject);
    // A count equal to the offset means that the class adds nothing to what it inherits: no
    // property here, and no enumerator or class info in the next two checks.
    QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    QCOMPARE(mo.enumeratorCount(), mo.enumeratorOffset());
    QCOMPARE(mo.classInfoCount(), mo.classInfoOffset());

    // The order matters as well as the signatures: moc numbers signals before slots, each in order
    // of declaration.
    testsupport::verifyOwnMethods(mo,
        {
            { QMetaMethod::Signal, "stageReady(SvcControl::ExeStage)", { "stage" } },
            { QMetaMethod::Signal, "stopped()", {} },
            { QMetaMethod::Slot, "onServiceStateChanged(QString,QString)", { "name", "value" } },
            { QMetaMethod::Slot, "runStage(SvcControl::ExeStage)", { "stage" } },
        });
    // A failed check in a helper returns only from that helper, so the test has to ask and stop by
    // itself.
    if (QTest::currentTestFailed())
        return;
    // Both string arguments travel by value.
    const QMetaMethod changed = mo.method(mo.methodOffset() + 2);
    // Index 2 after the offset is onServiceStateChanged, because the two signals take 0 and 1. A
    // reference to a non-const string would not have the plain QString type id.
    QCOMPARE(changed.parameterType(0), int(QMetaType::QString));
    QCOMPARE(changed.parameterType(1), int(QMetaType::QString));

    Journal journal;
    ExeSvcControl worker;
    // qt_metacast() answers with a pointer for the class's own name or a base's name, and with
    // null for any other.
    QVERIFY(worker.qt_metacast("ExeSvcControl"));
    QVERIFY(!worker.qt_metacast("SvcControl"));
    QCOMPARE(worker.metaObject(), &ExeSvcControl::staticMetaObject);
}

// ---- construction ----------------------------------------------------------

void TestWorkerCore::construction_data()
{
    QTest::addColumn<QString>("resume");
    QTest::addColumn<bool>("withActivities");
    QTest::addColumn<bool>("moduleManager");
    QTest::addColumn<int>("activityFetchesAllowed"); // -1: all
    QTest::addColumn<int>("appReadyResult");
    QTest::addColumn<bool>("platformControl");
    QTest::addColumn<bool>("resumeMode");
    // Whether resumeInfo() holds a record afterwards. It is a column apart from resumeMode because
    // the two can differ: see the row with the missing dependency.
    QTest::addColumn<bool>("record");
    QTest::addColumn<QStringList>("lines");

    // Activities: Act (no dependencies), Dep (depends on the unknown X).
    const QStringList found {
        PREPARE_IN,
        READ_RESUME,
        "D [exeSVC] resume  \"Act\"",
        READ_ACTIVITIES,
        READ_MODULES,
        "D [exeSVC] depend module  ()",
        PREPARE_OUT,
    };

    // The number in front of a row name groups the outcomes. With 0 the resume mode is on; with -1
    // it is off and the stored activity is left alone; with -2 it is off and the worker goes on to
    // clear the stored activity.
    QTest::newRow("0: activity found") << "Act" << true << true << -1 << 0 << true << true << true
                                       << (found + QStringList { PFC_CALL, PFC_OK });

    // A null name is logged as "" and ends the check before any list is read.
    QTest::newRow("-1: no activity named")
        << QString() << true << true << -1 << 0 << true << false << false
        << QStringList { PREPARE_IN, READ_RESUME, "D [exeSVC] resume  \"\"",
               "D [exeSVC] checkActivityInfo activity is empty -1", PREPARE_OUT, PFC_CALL, PFC_OK };

    // The check fetches the module manager before the activity manager, so the activity list is
    // not read here although its manager is available.
    QTest::newRow("-1: no module manager")
        << "Act" << true << false << -1 << 0 << true << false << false
        << QStringList { PREPARE_IN, READ_RESUME, "D [exeSVC] resume  \"Act\"",
               "C [exeSVC] line: 160 get modulemanager failed\n", PREPARE_OUT, PFC_CALL, PFC_OK };

    // The activity manager of the preparation is there, the one of the
    // check is not: no list is read.
    QTest::newRow("-1: no activity manager for the check")
        << "Act" << true << true << 1 << 0 << true << false << false
        << QStringList { PREPARE_IN, READ_RESUME, "D [exeSVC] resume  \"Act\"",
               "C [exeSVC] line: 166 get activitymanager failed\n", PREPARE_OUT, PFC_CALL, PFC_OK };

    // Without an activity manager no name is read at all.
    QTest::newRow("-1: no activity manager")
        << "Act" << true << true << 0 << 0 << true << false << false
        << QStringList { PREPARE_IN, "D [exeSVC] resume  \"\"",
               "D [exeSVC] checkActivityInfo activity is empty -1", PREPARE_OUT, PFC_CALL, PFC_OK };

    // The activity list is read and has no "Gone", so the module list is never asked for. The
    // stored name is stale and gets cleared.
    QTest::newRow("-2: activity unknown")
        << "Gone" << true << true << -1 << 0 << true << false << false
        << QStringList { PREPARE_IN, READ_RESUME, "D [exeSVC] resume  \"Gone\"", READ_ACTIVITIES,
               PREPARE_OUT, CLEAR_LINE, CLEAR_CALL, PFC_CALL, PFC_OK };

    // No activities are set at all. An empty list has its own critical line, unlike a list that
    // merely lacks the name, but ends in the same clearing.
    QTest::newRow("-2: empty activity list")
        << "Act" << false << true << -1 << 0 << true << false << false
        << QStringList { PREPARE_IN, READ_RESUME, "D [exeSVC] resume  \"Act\"", READ_ACTIVITIES,
               "C [exeSVC] line: 177 Read Activity list Failed.", PREPARE_OUT, CLEAR_LINE,
               CLEAR_CALL, PFC_CALL, PFC_OK };

    // "Dep" is found and recorded before its dependency X is looked up among the modules, where
    // only A exists. The record stays while the resume mode is off, so a non-null resumeInfo()
    // alone does not mean that the worker resumes.
    QTest::newRow("-2: direct dependency missing, partial record kept")
        << "Dep" << true << true << -1 << 0 << true << false << true
        << QStringList { PREPARE_IN, READ_RESUME, "D [exeSVC] resume  \"Dep\"", READ_ACTIVITIES,
               READ_MODULES, "D [exeSVC] depend module  (\"X\")",
               "D [exeSVC] [Debug] parseDependences [--IN--]", "D [exeSVC] module \"X\"",
               "C [exeSVC] line: 309 find \"X\" failed.",
               "D [exeSVC] [Debug] parseDependences [--OUT--]",
               "C [exeSVC] line: 210 prepare for  \"X\" failed", PREPARE_OUT, CLEAR_LINE,
               CLEAR_CALL, PFC_CALL, PFC_OK };

    // Two activity manager fetches for the preparation, none for clearing.
    QTest::newRow("-2: no activity manager for clearing")
        << "Gone" << true << true << 2 << 0 << true << false << false
        << QStringList { PREPARE_IN, READ_RESUME, "D [exeSVC] resume  \"Gone\"", READ_ACTIVITIES,
               PREPARE_OUT, CLEAR_LINE, PFC_CALL, PFC_OK };

    // The resume mode and the record are the same as in the first row: a failing report does not
    // undo the preparation.
    QTest::newRow("application-ready report fails")
        << "Act" << true << true << -1 << -1 << true << true << true
        << (found
               + QStringList { PFC_CALL,
                   "C [exeSVC] line: 110 PFC_AppReady2CtrlReverse() failed.Plz check. -1" });

    // Without an instance there is neither a call nor a log line, so the journal ends with the
    // preparation.
    QTest::newRow("no platform control")
        << "Act" << true << true << -1 << 0 << false << true << true << found;
}

void TestWorkerCore::construction()
{
    QFETCH(QString, resume);
    QFETCH(bool, withActivities);
    QFETCH(bool, moduleManager);
    QFETCH(int, activityFetchesAllowed);
    QFETCH(int, appReadyResult);
    QFETCH(bool, platformControl);
    QFETCH(bool, resumeMode);
    QFETCH(bool, record);
    QFETCH(QStringList, lines);

    Journal journal;
    platformsim::setResumeActivity(resume);
    if (withActivities)
        platformsim::setActivities({ activity("Act"), activity("Dep", { "X" }) });
    platformsim::setModules({ module("A") });
    platformsim::setAvailable(Component::ModuleManager, moduleManager);
    platformsim::setAvailable(Component::PlatformControl, platformControl);
    platformsim::setAppReadyResult(appReadyResult);
    // The filter sees the running number of each fetch, from 0. With 2 allowed, fetch 0 reads the
    // stored name, fetch 1 reads the activity list, and fetch 2, the one for clearing, gets
    // nothing. With -1 no filter is set.
    if (activityFetchesAllowed >= 0) {
        platformsim::setAvailabilityFilter([activityFetchesAllowed](Component c, int fetch) {
            return c != Component::ActivityManager || fetch < activityFetchesAllowed;
        });
    }

    ExeSvcControl worker;
    // All of this happens inside the constructor. lines() without an argument leaves out the
    // fetches of the managers, which constructionOrderAndSubscription() checks with
    // Journal::Everything.
    QCOMPARE(journal.lines(), lines);
    QCOMPARE(worker.isResumeMode(), resumeMode);
    QCOMPARE(!worker.resumeInfo().isNull(), record);
    if (record)
        QCOMPARE(worker.resumeInfo()->name, resume);
    QVERIFY(worker.highPriorityInfo().isNull());
    // The expected number comes from the row's own lines: 1 where the clearing call is listed,
    // else 0.
    QCOMPARE(journal.count("ActivityManager::clearResumeActivity"), lines.count(CLEAR_CALL));
    // The worker owes no call for every fetch: each fetched manager is held
    // only for its operation, and each platform-control instance returned.
    QCOMPARE(journal.count("VXPlatformControl::ReleaseInstance"), platformControl ? 1 : 0);

    for (const Message& m : journal.messages()) {
        QCOMPARE(m.category, QStringLiteral("default"));
        if (m.text.contains(QLatin1String("PFC_AppReady2CtrlReverse() failed"))) {
            QCOMPARE(m.type, QtCriticalMsg);
            QCOMPARE(m.line, 110);
            QCOMPARE(m.function, QStringLiteral("void ExeSvcControl::appReady()"));
        }
        // mid(2) takes off the "D " that the journal puts in front, since Message::text holds the
        // bare text.
        if (m.text == CLEAR_LINE.mid(2))
            QCOMPARE(m.type, QtDebugMsg);
    }

    // The resume mode stays as construction left it.
    worker.runStage(static_cast<SvcControl::ExeStage>(7));
    // Stage 7 lies outside the known stages, so the run does nothing, as outOfRangeStage() shows,
    // and must not touch the mode either.
    QCOMPARE(worker.isResumeMode(), resumeMode);
}

void TestWorkerCore::constructionOrderAndSubscription()
{
    Journal journal;
    platformsim::setResumeActivity("Act");
    platformsim::setActivities({ activity("Act") });

    // On the heap, so that the test can choose the moment of destruction and look at the journal
    // on both sides of it.
    auto* worker = new ExeSvcControl;
    // The activity manager is fetched twice, once to read the stored name and once for the check,
    // and the platform-control instance is given back after the report.
    const QStringList expected {
        "ServiceManager::self()",
        PREPARE_IN,
        "ActivityManager::self()",
        READ_RESUME,
        "D [exeSVC] resume  \"Act\"",
        "ModuleManager::self()",
        "ActivityManager::self()",
        READ_ACTIVITIES,
        READ_MODULES,
        "D [exeSVC] depend module  ()",
        PREPARE_OUT,
        "VXPlatformControl::GetInstance()",
        PFC_CALL,
        PFC_OK,
        "VXPlatformControl::ReleaseInstance(true)",
    };
    QCOMPARE(journal.lines(Journal::Everything), expected);

    // Subscribed: a state change reaches the slot, here in this thread.
    journal.clear();
    platformsim::emitServiceStateChanged("svc.a", "idle");
    // One message from that line means one delivery; a second connection would make it 2.
    QCOMPARE(countLine(journal, 79), 1);
    const Message changed = journal.messages().first();
    // Only the start is compared, because the text goes on with a thread address that differs from
    // run to run.
    QVERIFY2(changed.text.startsWith(QLatin1String(
                 "[exeSVC] --------- onServiceStateChanged 79 resumeSvc: \"\" cursvc: \"svc.a\" "
                 "\"idle\" thread  0x")),
        qPrintable(changed.text));
    QCOMPARE(changed.thread, QThread::currentThreadId());

    // Destruction: its line, then the unsubscription.
    journal.clear();
    delete worker;
    // The destructor fetches the service manager anew to disconnect from it, which is why a second
    // entry follows the log line.
    QCOMPARE(journal.lines(Journal::Everything),
        (QStringList { "D [exeSVC] ~ExeSvcControl", "ServiceManager::self()" }));
    journal.clear();
    platformsim::emitServiceStateChanged("svc.a", "idle");
    QVERIFY(journal.lines(Journal::Everything).isEmpty());
}

void TestWorkerCore::nullServiceManager()
{
    Journal journal;
    platformsim::setResumeActivity("Act");
    platformsim::setActivities({ activity("Act") });
    platformsim::setAvailable(Component::ServiceManager, false);

    auto* worker = new ExeSvcControl;
    // The missing service manager has no influence on the resume preparation.
    QVERIFY(worker->isResumeMode());
    QStringList lines = journal.lines();
    QVERIFY(!lines.isEmpty());
    // Construction runs to its end; Qt refuses the null sender on its own.
    QVERIFY2(
        lines.last().startsWith(QLatin1String("W QObject::connect")), qPrintable(lines.last()));
    // The warning comes last although the manager is fetched first: the connection is made only
    // after the report. With the warning removed, the two report lines must be at the end.
    lines.removeLast();
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList { PFC_CALL, PFC_OK }));
    QCOMPARE(journal.messages().last().type, QtWarningMsg);

    // No subscription: a change goes nowhere.
    journal.clear();
    platformsim::emitServiceStateChanged("svc.a", "stopped");
    QVERIFY(journal.lines(Journal::Everything).isEmpty());

    journal.clear();
    delete worker;
    lines = journal.lines();
    // The destructor's own line and Qt's warning about disconnecting from a null sender, nothing
    // else.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QStringLiteral("D [exeSVC] ~ExeSvcControl"));
    QVERIFY2(
        lines.last().startsWith(QLatin1String("W QObject::disconnect")), qPrintable(lines.last()));
}

// ---- application-ready report ------------------------------------------------

void TestWorkerCore::appReady_data()
{
    QTest::addColumn<bool>("instance");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("success") << true << 0
                             << QStringList { "VXPlatformControl::GetInstance()", PFC_CALL, PFC_OK,
                                    "VXPlatformControl::ReleaseInstance(true)" };
    // Any result other than 0 counts as a failure, negative here and positive in the next row, and
    // the number ends the message. The instance is released on failure too.
    QTest::newRow("failure -1")
        << true << -1
        << QStringList { "VXPlatformControl::GetInstance()", PFC_CALL,
               "C [exeSVC] line: 110 PFC_AppReady2CtrlReverse() failed.Plz check. -1",
               "VXPlatformControl::ReleaseInstance(true)" };
    QTest::newRow("failure 5")
        << true << 5
        << QStringList { "VXPlatformControl::GetInstance()", PFC_CALL,
               "C [exeSVC] line: 110 PFC_AppReady2CtrlReverse() failed.Plz check. 5",
               "VXPlatformControl::ReleaseInstance(true)" };
    // Nothing was obtained, so nothing is released.
    QTest::newRow("no instance") << false << 0
                                 << QStringList { "VXPlatformControl::GetInstance()" };
}

void TestWorkerCore::appReady()
{
    QFETCH(bool, instance);
    QFETCH(int, result);
    QFETCH(QStringList, lines);

    Journal journal;
    // The constructor reports once by itself. The worker is therefore built before the row's
    // conditions are set, and the journal is cleared, so that only the explicit call below is
    // seen.
    ExeSvcControl worker;
    platformsim::setAvailable(Component::PlatformControl, instance);
    platformsim::setAppReadyResult(result);
    journal.clear();

    worker.appReady();
    QCOMPARE(journal.lines(Journal::Everything), lines);
    // Without an instance there are no messages and the loop has nothing to check; the comparison
    // of the lines above covers that row.
    for (const Message& m : journal.messages()) {
        QCOMPARE(m.function, QStringLiteral("void ExeSvcControl::appReady()"));
        QCOMPARE(m.type, result == 0 ? QtDebugMsg : QtCriticalMsg);
        if (result != 0)
            QCOMPARE(m.line, 110);
    }
}

// ---- stage dispatcher and stop flag ------------------------------------------

void TestWorkerCore::dispatch_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("first"); // the run's first journal entry
    // The direct and the normal stage each announce stageReady once; the other four finish without
    // it.
    QTest::addColumn<int>("readySignals");

    QTest::newRow("0 ResumeStage") << 0 << "D [exeSVC] [Debug] resumeStageRun [--IN--]" << 0;
    QTest::newRow("1 DirectStage") << 1 << "D [exeSVC] exeSvcControl thread  directStageRun" << 1;
    QTest::newRow("2 NormalStage") << 2 << "D [exeSVC] exeSvcControl thread  normalStageRun" << 1;
    QTest::newRow("3 HighPriorityStage")
        << 3 << "D [exeSVC] [Debug] highPriorityStageRun [--IN--]" << 0;
    QTest::newRow("4 HibernateStage")
        << 4 << "D [exeSVC] exeSvcControl thread  hibernateStageRun" << 0;
    // This stage begins with a C library call, which the journal records by its name, so the entry
    // has no type letter.
    QTest::newRow("5 HibernateResumeStage") << 5 << "mallopt" << 0;
}

void TestWorkerCore::dispatch()
{
    QFETCH(int, stage);
    QFETCH(QString, first);
    QFETCH(int, readySignals);

    Journal journal;
    qputenv("SDK_STEP1_START", "svc.a");
    qputenv("SDK_LATE_START", "svc.a");
    // The service is already running before the worker exists, so the boot stages can complete
    // within the runStage() call.
    platformsim::presetProperty("svc.a", "running");
    ExeSvcControl worker;
    QSignalSpy ready(&worker, &ExeSvcControl::stageReady);
    QSignalSpy stopped(&worker, &ExeSvcControl::stopped);
    // Drops the construction output, so that first() is the first entry of the stage itself.
    journal.clear();

    worker.runStage(static_cast<SvcControl::ExeStage>(stage));
    const QStringList lines = journal.lines();
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.first().startsWith(first), qPrintable(lines.first()));
    QCOMPARE(ready.count(), readySignals);
    // The signal has to carry the stage that was run, not just arrive.
    if (readySignals)
        QCOMPARE(stageOf(ready.first().first()), static_cast<SvcControl::ExeStage>(stage));
    QCOMPARE(stopped.count(), 0);
}

void TestWorkerCore::outOfRangeStage_data()
{
    // The nearest values on both sides of the valid range 0 to 5, and the extremes of int.
    QTest::addColumn<int>("stage");
    QTest::newRow("6") << 6;
    QTest::newRow("7") << 7;
    QTest::newRow("-1") << -1;
    QTest::newRow("INT_MAX") << INT_MAX;
    QTest::newRow("INT_MIN") << INT_MIN;
}

void TestWorkerCore::outOfRangeStage()
{
    QFETCH(int, stage);
    Journal journal;
    qputenv("SDK_STEP1_START", "svc.a");
    platformsim::presetProperty("svc.a", "running");
    ExeSvcControl worker;
    QSignalSpy ready(&worker, &ExeSvcControl::stageReady);
    QSignalSpy stopped(&worker, &ExeSvcControl::stopped);
    journal.clear();

    worker.runStage(static_cast<SvcControl::ExeStage>(stage));
    // Every valid stage leaves at least one entry, as dispatch() checks, so an empty journal shows
    // that none was entered.
    QVERIFY(journal.lines(Journal::Everything).isEmpty());
    QCOMPARE(ready.count(), 0);
    QCOMPARE(stopped.count(), 0);
}

void TestWorkerCore::stopFlag_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("DirectStage") << int(SvcControl::DirectStage);
    QTest::newRow("NormalStage") << int(SvcControl::NormalStage);
}

void TestWorkerCore::stopFlag()
{
    QFETCH(int, stage);
    Journal journal;
    qputenv("SDK_STEP1_START", "svc.a");
    qputenv("SDK_LATE_START", "svc.a");
    platformsim::presetProperty("svc.a", "running");
    ExeSvcControl worker;
    QSignalSpy ready(&worker, &ExeSvcControl::stageReady);
    QSignalSpy stopped(&worker, &ExeSvcControl::stopped);

    // The flag is set before any stage runs, so each run below meets it already set.
    worker.stop();
    QVERIFY(journal.lines().filter("stop").isEmpty()); // nothing but the flag
    journal.clear();
    // The flag stays set: every later boot stage gives up, however often.
    for (int round = 1; round <= 2; ++round) {
        // Each run announces stopped() once: the count is 1 after the first round and 2 after the
        // second.
        worker.runStage(static_cast<SvcControl::ExeStage>(stage));
        QCOMPARE(stopped.count(), round);
        QCOMPARE(ready.count(), 0);
    }
    // Giving up comes before any plug-in is loaded, for modules and activities alike.
    QCOMPARE(journal.count("ModuleManager::loadPlugins"), 0);
    QCOMPARE(journal.count("ActivityManager::loadPlugins"), 0);
}

// ---- plug-in loading wrappers --------------------------------------------------

void TestWorkerCore::pluginLoading_data()
{
    QTest::addColumn<bool>("modules"); // module or activity plug-ins
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("modules") << true << true << true
                             << QStringList { "ModuleManager::self()",
                                    "ModuleManager::loadPlugins(\"/plug/in\")" };
    // The same lines as with true: the flag makes no difference to what reaches the manager.
    QTest::newRow("modules, flag false")
        << true << true << false
        << QStringList { "ModuleManager::self()", "ModuleManager::loadPlugins(\"/plug/in\")" };
    // The fetch is still made; with no manager the wrapper returns without a load.
    QTest::newRow("modules, no manager")
        << true << false << true << QStringList { "ModuleManager::self()" };
    QTest::newRow("activities") << false << true << true
                                << QStringList { "ActivityManager::self()",
                                       "ActivityManager::loadPlugins(\"/plug/in\")" };
    QTest::newRow("activities, no manager")
        << false << false << true << QStringList { "ActivityManager::self()" };
}

void TestWorkerCore::pluginLoading()
{
    QFETCH(bool, modules);
    QFETCH(bool, available);
    QFETCH(bool, flag);
    QFETCH(QStringList, lines);

    Journal journal;
    // Built while the managers are available, so that the row's missing manager affects only the
    // wrapper call and not the construction.
    ExeSvcControl worker;
    platformsim::setAvailable(
        modules ? Component::ModuleManager : Component::ActivityManager, available);
    journal.clear();
    if (modules)
        worker.loadModulePlugins("/plug/in", flag);
    else
        worker.loadActivityPlugins("/plug/in", flag);
    QCOMPARE(journal.lines(Journal::Everything), lines);
}

// The worker needs no display, so the test runs on a QCoreApplication. The .moc file has to be
// included because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWorkerCore)
#include "tst_worker_core.moc"
