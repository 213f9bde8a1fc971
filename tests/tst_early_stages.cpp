// The high-priority and the resume stage: one activity with exactly the
// modules it needs, each module's services asked to start before the module
// is loaded; and the dependent service start on its own.
#include "exesvc_svc_p.h"
#include "journal.h"
#include "libc_spy.h"

#include <platformsim/platformsim.h>

#include <QThread>
#include <QtTest>

#include <memory>

using platformsim::Component;
using testsupport::Journal;
using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;

namespace {

// One module of the device: its load name and the services it needs.
struct Mod
{
    QString name;
    QString loadName;
    QStringList services;
};

// The device of most tests: activity "Act" needs S, X and Y, which depend
// on nothing, so its load order is S, X, Y. X needs no service. "Bare"
// needs no module. "Hp" needs Y only.
const QList<Mod> kMods = {
    { QStringLiteral("S"), QStringLiteral("libS.so"),
        { QStringLiteral("s1"), QStringLiteral("s2") } },
    { QStringLiteral("X"), QStringLiteral("libX.so"), {} },
    { QStringLiteral("Y"), QStringLiteral("libY.so"), { QStringLiteral("y1") } },
};

void setDevice()
{
    QList<_ModuleInfo> modules;
    for (const Mod& m : kMods) {
        _ModuleInfo info;
        info.name = m.name;
        info.loadName = m.loadName;
        info.dependServices = m.services;
        modules << info;
    }
    platformsim::setModules(modules);

    platformsim::setActivities({
        { QStringLiteral("Act"), QStringLiteral("act.launch"),
            { QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("Y") } },
        { QStringLiteral("Bare"), QStringLiteral("bare.launch"), {} },
        { QStringLiteral("Hp"), QStringLiteral("hp.launch"), { QStringLiteral("Y") } },
        { QStringLiteral("Broken"), QStringLiteral("broken.launch"),
            { QStringLiteral("S"), QStringLiteral("Missing") } },
    });
}

QList<Mod> mods(const QStringList& names)
{
    QList<Mod> out;
    for (const QString& name : names) {
        for (const Mod& m : kMods) {
            if (m.name == name)
                out << m;
        }
    }
    return out;
}

enum Stage { Resume, HighPriority };

struct StageFacts
{
    const char* run;
    const char* function;
    const char* key;
    int preconditionLine;
    QString preconditionText;
    int moduleManagerLine;
    int activityManagerLine;
    QString writeFailure;
    bool resumeDone;
};

const StageFacts& facts(int stage)
{
    static const StageFacts resume = {
        "resumeStageRun",
        "void ExeSvcControl::resumeStageRun()",
        "ro.sdkstep1.start",
        430,
        QStringLiteral("not in resume mode\n"),
        436,
        442,
        QStringLiteral("C [exeSVC] line: 449 property_set(PROPKEY_SDK_STEP1_START, \"1\")"),
        true,
    };
    static const StageFacts highPriority = {
        "highPriorityStageRun",
        "void ExeSvcControl::highPriorityStageRun()",
        "ro.sdkstep0.start",
        344,
        QStringLiteral("no high priority activity.\n"),
        350,
        356,
        QStringLiteral("C [exeSVC] line: 361 property_set(PROPKEY_SDK_STEP0_START, \"1\")"),
        false,
    };
    return stage == Resume ? resume : highPriority;
}

QString tracer(const QString& name, bool in)
{
    return QStringLiteral("D [exeSVC] [Debug] %1 %2")
        .arg(name, in ? QLatin1String("[--IN--]") : QLatin1String("[--OUT--]"));
}

// The lines and calls (fetches included) of startDependService for one
// module record.
QStringList dependStart(const QString& loadName, const QStringList& services)
{
    QStringList out { tracer(QStringLiteral("startDependService"), true),
        QStringLiteral("D [exeSVC] start  \"%1\" depend services").arg(loadName),
        QStringLiteral("ServiceManager::self()") };
    for (const QString& service : services) {
        out << QStringLiteral("D [exeSVC] start depend services  \"%1\"").arg(service)
            << QStringLiteral("ServiceManager::startService(\"%1\")").arg(service);
    }
    out << tracer(QStringLiteral("startDependService"), false);
    return out;
}

// A whole early stage run over the given modules, in order.
QStringList earlyRun(
    int stage, const QList<Mod>& modules, const QString& launchName, bool writeFails = false)
{
    const StageFacts& f = facts(stage);
    QStringList out { tracer(QLatin1String(f.run), true), QStringLiteral("ModuleManager::self()"),
        QStringLiteral("ActivityManager::self()"),
        QStringLiteral("property_set(\"%1\", \"1\")").arg(QLatin1String(f.key)) };
    if (writeFails)
        out << f.writeFailure;
    for (const Mod& m : modules) {
        out << dependStart(m.loadName, m.services)
            << QStringLiteral("ModuleManager::loadModule(\"%1\", true)").arg(m.loadName);
    }
    out << QStringLiteral("ActivityManager::launchActivity(\"%1\")").arg(launchName)
        << QStringLiteral("ModuleManager::earlyStageDone(false)");
    if (f.resumeDone)
        out << QStringLiteral("ActivityManager::resumeStageDone(true)");
    out << tracer(QLatin1String(f.run), false);
    return out;
}

QString critical(int line, const QString& text)
{
    return QStringLiteral("C [exeSVC] line: %1 %2").arg(line).arg(text);
}

void run(ExeSvcControl& worker, int stage)
{
    if (stage == Resume)
        worker.resumeStageRun();
    else
        worker.highPriorityStageRun();
}

QSharedPointer<_ResumeActivityInfo> record(ExeSvcControl& worker, int stage)
{
    return stage == Resume ? worker.resumeInfo() : worker.highPriorityInfo();
}

// Prepares the worker's record for the stage: the resume record through the
// resume activity, the high-priority one through SDK_HIGH_PRIORITY_ACTIVITY;
// both must be in place before the worker is constructed.
void prepareActivity(int stage, const QString& activity)
{
    if (stage == Resume)
        platformsim::setResumeActivity(activity);
    else
        qputenv("SDK_HIGH_PRIORITY_ACTIVITY", activity.toUtf8());
}

struct ObserverGuard
{
    explicit ObserverGuard(int id) : id(id) { }
    ~ObserverGuard() { platformsim::removeCallObserver(id); }
    int id;
};

QSharedPointer<_DependModuleInfo> dependInfo(const QString& loadName, const QStringList& services)
{
    auto info = QSharedPointer<_DependModuleInfo>::create();
    info->loadName = loadName;
    info->dependServices = services;
    return info;
}

} // namespace

class TestEarlyStages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void preconditions_data();
    void preconditions();
    void missingManager_data();
    void missingManager();
    void callOrder_data();
    void callOrder();
    void nameWithoutRecordSkipped_data();
    void nameWithoutRecordSkipped();
    void repeatedResumeStage();
    void stagesKeepTheirOwnRecords();
    void highPriorityRecordFromEnvironment();
    void highPriorityResolvedLikeResume();
    void queuedEarlyStageEmitsNothing();
    void startDependService_data();
    void startDependService();
    void startDependServiceWithoutServiceManager_data();
    void startDependServiceWithoutServiceManager();
    void stageLoadsModulesWithoutServiceManager_data();
    void stageLoadsModulesWithoutServiceManager();

private:
    void addStageRows();
};

void TestEarlyStages::initTestCase()
{
    qRegisterMetaType<SvcControl::ExeStage>("SvcControl::ExeStage");
    libcspy::setSleepForwarding(false);
}

void TestEarlyStages::init()
{
    qunsetenv("SDK_STEP1_START");
    qunsetenv("SDK_LATE_START");
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
}

void TestEarlyStages::cleanup()
{
    init();
}

void TestEarlyStages::addStageRows()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("resume") << int(Resume);
    QTest::newRow("high priority") << int(HighPriority);
}

void TestEarlyStages::preconditions_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("resumeActivity");
    QTest::addColumn<bool>("setHighPriority");
    QTest::addColumn<QString>("highPriority");
    QTest::addColumn<bool>("partialRecord");

    QTest::newRow("high priority, variable unset")
        << int(HighPriority) << QString() << false << QString() << false;
    QTest::newRow("high priority, variable empty")
        << int(HighPriority) << QString() << true << QString() << false;
    QTest::newRow("high priority, activity unknown")
        << int(HighPriority) << QString() << true << QStringLiteral("Nope") << false;
    QTest::newRow("high priority, activity does not resolve")
        << int(HighPriority) << QString() << true << QStringLiteral("Broken") << false;
    QTest::newRow("high priority, only a resume record")
        << int(HighPriority) << QStringLiteral("Act") << false << QString() << false;
    QTest::newRow("resume, no resume activity")
        << int(Resume) << QString() << false << QString() << false;
    QTest::newRow("resume, partial record out of resume mode")
        << int(Resume) << QStringLiteral("Broken") << false << QString() << true;
    QTest::newRow("resume, only a high-priority record")
        << int(Resume) << QString() << true << QStringLiteral("Act") << false;
}

// Without its record (or out of resume mode) a stage writes its precondition
// line between the tracer's lines and does nothing else.
void TestEarlyStages::preconditions()
{
    QFETCH(int, stage);
    QFETCH(QString, resumeActivity);
    QFETCH(bool, setHighPriority);
    QFETCH(QString, highPriority);
    QFETCH(bool, partialRecord);
    const StageFacts& f = facts(stage);

    Journal journal;
    setDevice();
    platformsim::setResumeActivity(resumeActivity);
    if (setHighPriority)
        qputenv("SDK_HIGH_PRIORITY_ACTIVITY", highPriority.toUtf8());
    ExeSvcControl worker;
    if (partialRecord) {
        QVERIFY(!worker.isResumeMode());
        QVERIFY(worker.resumeInfo());
    }
    if (stage == HighPriority)
        QVERIFY(!worker.highPriorityInfo());
    // Only a resume activity that fails to resolve is cleared; a
    // high-priority one is not.
    QCOMPARE(journal.count(QStringLiteral("ActivityManager::clearResumeActivity")),
        partialRecord ? 1 : 0);
    journal.clear();

    run(worker, stage);

    QCOMPARE(journal.lines(Journal::Everything),
        (QStringList { tracer(QLatin1String(f.run), true),
            critical(f.preconditionLine, f.preconditionText),
            tracer(QLatin1String(f.run), false) }));
    const testsupport::Message m = journal.messages().at(1);
    QCOMPARE(m.type, QtCriticalMsg);
    QCOMPARE(m.line, f.preconditionLine);
    QCOMPARE(m.function, QLatin1String(f.function));
    QVERIFY(!platformsim::hasProperty(QLatin1String(f.key)));
}

void TestEarlyStages::missingManager_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("missing");

    QTest::newRow("high priority, module manager")
        << int(HighPriority) << int(Component::ModuleManager);
    QTest::newRow("high priority, activity manager")
        << int(HighPriority) << int(Component::ActivityManager);
    QTest::newRow("resume, module manager") << int(Resume) << int(Component::ModuleManager);
    QTest::newRow("resume, activity manager") << int(Resume) << int(Component::ActivityManager);
}

// A manager that cannot be had ends the stage with its line (ending in a
// line feed); no property is written and no framework operation is called.
void TestEarlyStages::missingManager()
{
    QFETCH(int, stage);
    QFETCH(int, missing);
    const StageFacts& f = facts(stage);
    const auto component = static_cast<Component>(missing);

    Journal journal;
    setDevice();
    prepareActivity(stage, QStringLiteral("Act"));
    ExeSvcControl worker;
    QVERIFY(record(worker, stage));
    platformsim::setAvailable(component, false);
    journal.clear();

    run(worker, stage);

    QStringList expected { tracer(QLatin1String(f.run), true),
        QStringLiteral("ModuleManager::self()") };
    if (component == Component::ModuleManager) {
        expected << critical(f.moduleManagerLine, QStringLiteral("get modulemanager failed\n"));
    } else {
        expected << QStringLiteral("ActivityManager::self()")
                 << critical(f.activityManagerLine, QStringLiteral("get activitymanager failed\n"));
    }
    expected << tracer(QLatin1String(f.run), false);
    QCOMPARE(journal.lines(Journal::Everything), expected);
    QVERIFY(!platformsim::hasProperty(QLatin1String(f.key)));
    QVERIFY(journal.messages().at(1).text.endsWith(QLatin1Char('\n')));
}

void TestEarlyStages::callOrder_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("activity");
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QString>("launchName");
    QTest::addColumn<QString>("variant");

    const QStringList sxy { QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("Y") };
    for (int stage : { int(Resume), int(HighPriority) }) {
        const char* name = stage == Resume ? "resume" : "high priority";
        QTest::addRow("%s, S X Y", name)
            << stage << QStringLiteral("Act") << sxy << QStringLiteral("act.launch") << QString();
        QTest::addRow("%s, no modules", name) << stage << QStringLiteral("Bare") << QStringList()
                                              << QStringLiteral("bare.launch") << QString();
        QTest::addRow("%s, failing property write", name)
            << stage << QStringLiteral("Act") << sxy << QStringLiteral("act.launch")
            << QStringLiteral("failing write");
        QTest::addRow("%s, stop set before", name)
            << stage << QStringLiteral("Act") << sxy << QStringLiteral("act.launch")
            << QStringLiteral("stop before");
        QTest::addRow("%s, stop during the stage", name)
            << stage << QStringLiteral("Act") << sxy << QStringLiteral("act.launch")
            << QStringLiteral("stop during");
    }
}

// Per module of the load order: its services asked to start, then the
// module loaded; then the activity launched, the early stage reported done
// and, for the resume stage, the resume stage reported done. A refused
// property write is logged and changes nothing else; a stop changes nothing.
void TestEarlyStages::callOrder()
{
    QFETCH(int, stage);
    QFETCH(QString, activity);
    QFETCH(QStringList, modules);
    QFETCH(QString, launchName);
    QFETCH(QString, variant);
    const StageFacts& f = facts(stage);

    Journal journal;
    setDevice();
    prepareActivity(stage, activity);
    ExeSvcControl worker;
    QVERIFY(record(worker, stage));
    QCOMPARE(record(worker, stage)->modules, modules);
    QCOMPARE(worker.isResumeMode(), stage == Resume);

    const bool writeFails = variant == QLatin1String("failing write");
    if (writeFails)
        platformsim::failPropertySets(QLatin1String(f.key));
    if (variant == QLatin1String("stop before"))
        worker.stop();
    std::unique_ptr<ObserverGuard> observer;
    if (variant == QLatin1String("stop during")) {
        ExeSvcControl* target = &worker;
        observer.reset(
            new ObserverGuard(platformsim::addCallObserver([target](const platformsim::Call& call) {
                if (call.api == QLatin1String("ModuleManager::loadModule"))
                    target->stop();
            })));
    }
    QSignalSpy ready(&worker, &ExeSvcControl::stageReady);
    QSignalSpy stopped(&worker, &ExeSvcControl::stopped);
    journal.clear();

    run(worker, stage);

    QCOMPARE(
        journal.lines(Journal::Everything), earlyRun(stage, mods(modules), launchName, writeFails));
    QCOMPARE(platformsim::propertyValue(QLatin1String(f.key)),
        writeFails ? QString() : QStringLiteral("1"));
    const char* other = stage == Resume ? "ro.sdkstep0.start" : "ro.sdkstep1.start";
    QVERIFY(!platformsim::hasProperty(QLatin1String(other)));
    QCOMPARE(ready.count(), 0);
    QCOMPARE(stopped.count(), 0);

    // Every call of the run is made in the calling thread.
    for (const platformsim::Call& call : journal.calls())
        QCOMPARE(call.thread, QThread::currentThreadId());
}

void TestEarlyStages::nameWithoutRecordSkipped_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("nullEntry");

    QTest::newRow("resume, no entry") << int(Resume) << false;
    QTest::newRow("resume, null entry") << int(Resume) << true;
    QTest::newRow("high priority, no entry") << int(HighPriority) << false;
    QTest::newRow("high priority, null entry") << int(HighPriority) << true;
}

// A name of the load order without a module record is passed over without a
// line; the names after it are handled as usual.
void TestEarlyStages::nameWithoutRecordSkipped()
{
    QFETCH(int, stage);
    QFETCH(bool, nullEntry);

    Journal journal;
    setDevice();
    prepareActivity(stage, QStringLiteral("Act"));
    ExeSvcControl worker;
    // Reshape the record the worker holds: M (no record) before X.
    const QSharedPointer<_ResumeActivityInfo> info = record(worker, stage);
    QVERIFY(info);
    info->modules = QStringList { QStringLiteral("M"), QStringLiteral("X") };
    info->dModuleInfos.remove(QStringLiteral("S"));
    info->dModuleInfos.remove(QStringLiteral("Y"));
    if (nullEntry)
        info->dModuleInfos.insert(QStringLiteral("M"), QSharedPointer<_DependModuleInfo>());
    journal.clear();

    run(worker, stage);

    QCOMPARE(journal.lines(Journal::Everything),
        earlyRun(stage, mods({ QStringLiteral("X") }), QStringLiteral("act.launch")));
}

// A second resume stage repeats everything. "ro.sdkstep1.start", a read-only
// property, is refused the second time, as on the device, and the refusal
// is logged.
void TestEarlyStages::repeatedResumeStage()
{
    Journal journal;
    setDevice();
    platformsim::setResumeActivity(QStringLiteral("Act"));
    ExeSvcControl worker;
    QVERIFY(worker.isResumeMode());
    const QList<Mod> sxy = mods({ QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("Y") });

    journal.clear();
    worker.resumeStageRun();
    QCOMPARE(
        journal.lines(Journal::Everything), earlyRun(Resume, sxy, QStringLiteral("act.launch")));

    journal.clear();
    worker.resumeStageRun();
    QCOMPARE(journal.lines(Journal::Everything),
        earlyRun(Resume, sxy, QStringLiteral("act.launch"), true));
    QVERIFY(worker.isResumeMode());
    QCOMPARE(worker.resumeInfo()->modules,
        (QStringList { QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("Y") }));
}

// With a resume activity and a high-priority activity, each stage brings up
// its own.
void TestEarlyStages::stagesKeepTheirOwnRecords()
{
    Journal journal;
    setDevice();
    platformsim::setResumeActivity(QStringLiteral("Act"));
    qputenv("SDK_HIGH_PRIORITY_ACTIVITY", "Hp");
    ExeSvcControl worker;
    QVERIFY(worker.isResumeMode());
    journal.clear();

    worker.highPriorityStageRun();
    QCOMPARE(journal.lines(Journal::Everything),
        earlyRun(HighPriority, mods({ QStringLiteral("Y") }), QStringLiteral("hp.launch")));

    journal.clear();
    worker.resumeStageRun();
    QCOMPARE(journal.lines(Journal::Everything),
        earlyRun(Resume, mods({ QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("Y") }),
            QStringLiteral("act.launch")));
}

// SDK_HIGH_PRIORITY_ACTIVITY, read when the worker is constructed, names the
// activity whose record the high-priority stage works on; it does not make
// the worker resume anything.
void TestEarlyStages::highPriorityRecordFromEnvironment()
{
    Journal journal;
    setDevice();
    qputenv("SDK_HIGH_PRIORITY_ACTIVITY", "Act");
    ExeSvcControl worker;
    // Changing the variable later changes nothing.
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");

    QVERIFY(!worker.isResumeMode());
    QVERIFY(!worker.resumeInfo());
    const QSharedPointer<_ResumeActivityInfo> info = worker.highPriorityInfo();
    QVERIFY(info);
    QCOMPARE(info->name, QStringLiteral("Act"));
    QCOMPARE(info->launchName, QStringLiteral("act.launch"));
    QCOMPARE(info->modules,
        (QStringList { QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("Y") }));
    QCOMPARE(info->dModuleInfos.keys(), info->modules);
    for (const Mod& m : kMods) {
        const QSharedPointer<_DependModuleInfo> module = info->dModuleInfos.value(m.name);
        QVERIFY(module);
        QCOMPARE(module->loadName, m.loadName);
        QCOMPARE(module->dependServices, m.services);
    }
    QCOMPARE(journal.count(QStringLiteral("ActivityManager::clearResumeActivity")), 0);
    journal.clear();

    worker.highPriorityStageRun();

    QCOMPARE(journal.lines(Journal::Everything),
        earlyRun(HighPriority,
            mods({ QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("Y") }),
            QStringLiteral("act.launch")));
    QCOMPARE(platformsim::propertyValue(QStringLiteral("ro.sdkstep0.start")), QStringLiteral("1"));
    QVERIFY(!platformsim::hasProperty(QStringLiteral("ro.sdkstep1.start")));

    // A resume stage on the same worker has nothing to do.
    journal.clear();
    worker.resumeStageRun();
    QCOMPARE(journal.lines(Journal::Everything),
        (QStringList { tracer(QStringLiteral("resumeStageRun"), true),
            critical(430, QStringLiteral("not in resume mode\n")),
            tracer(QStringLiteral("resumeStageRun"), false) }));
}

namespace {

// The lines and calls between the first line that starts with `from` and the
// next one that starts with `to`, both excluded.
QStringList between(const QStringList& lines, const QString& from, const QString& to)
{
    int i = 0;
    while (i < lines.size() && !lines.at(i).startsWith(from))
        ++i;
    QStringList out;
    for (++i; i < lines.size() && !lines.at(i).startsWith(to); ++i)
        out << lines.at(i);
    return out;
}

} // namespace

// The high-priority activity is resolved with the same lines and calls as a
// resume activity, after the application-ready report, behind a line that
// names the variable and the activity; only the "resume " line of resume
// preparation has no counterpart.
void TestEarlyStages::highPriorityResolvedLikeResume()
{
    Journal journal;
    setDevice();
    const QString prepareOut = tracer(QStringLiteral("prepare4ActivityResume"), false);
    const QString named = QStringLiteral("D [exeSVC] SDK_HIGH_PRIORITY_ACTIVITY names \"Act\"");

    platformsim::setResumeActivity(QStringLiteral("Act"));
    {
        ExeSvcControl worker;
        QVERIFY(worker.isResumeMode());
    }
    const QStringList asResume = between(journal.lines(Journal::Everything),
        QStringLiteral("D [exeSVC] resume  \"Act\""), prepareOut);

    journal.clear();
    platformsim::setResumeActivity(QString());
    qputenv("SDK_HIGH_PRIORITY_ACTIVITY", "Act");
    {
        ExeSvcControl worker;
        QVERIFY(worker.highPriorityInfo());
    }
    const QStringList lines = journal.lines(Journal::Everything);
    const int report
        = lines.indexOf(QStringLiteral("D [exeSVC] PFC_AppReady2CtrlReverse() success."));
    QVERIFY(report >= 0);
    QCOMPARE(lines.mid(report + 1, 2),
        (QStringList { QStringLiteral("VXPlatformControl::ReleaseInstance(true)"), named }));
    const QStringList asHighPriority
        = between(lines, named, QStringLiteral("D [exeSVC] ~ExeSvcControl"));

    QVERIFY(!asResume.isEmpty());
    QVERIFY(asResume.contains(QStringLiteral("ModuleManager::readModuleList()")));
    QCOMPARE(asHighPriority, asResume);
}

// A queued early stage runs in the worker thread and reports nothing: the
// worker simply goes on with the next request.
void TestEarlyStages::queuedEarlyStageEmitsNothing()
{
    Journal journal;
    setDevice();
    platformsim::setResumeActivity(QStringLiteral("Act"));
    qputenv("SDK_HIGH_PRIORITY_ACTIVITY", "Hp");
    qputenv("SDK_STEP1_START", "a");
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));

    SvcControl control;
    QVERIFY(control.isResumeMode());
    QSignalSpy ready(&control, &SvcControl::stageReady);
    QSignalSpy stopped(&control, &SvcControl::stopped);
    journal.clear();

    control.exeStage(SvcControl::HighPriorityStage, false);
    control.exeStage(SvcControl::ResumeStage, false);
    control.exeStage(SvcControl::DirectStage, false);
    // The direct stage's stageReady is the only signal of the three.
    QVERIFY(ready.wait());
    QCOMPARE(ready.count(), 1);
    QCOMPARE(stopped.count(), 0);

    const QStringList lines = journal.lines();
    QCOMPARE(lines.count(tracer(QStringLiteral("highPriorityStageRun"), false)), 1);
    QCOMPARE(lines.count(tracer(QStringLiteral("resumeStageRun"), false)), 1);
    QVERIFY(lines.indexOf(tracer(QStringLiteral("highPriorityStageRun"), false))
        < lines.indexOf(tracer(QStringLiteral("resumeStageRun"), true)));
    QCOMPARE(journal.count(QStringLiteral("ActivityManager::launchActivity")), 2);
    for (const platformsim::Call& call : journal.calls(QStringLiteral("ModuleManager::loadModule")))
        QVERIFY(call.thread != QThread::currentThreadId());
    control.stop(true);
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 1);
    QCOMPARE(stopped.count(), 0);
}

void TestEarlyStages::startDependService_data()
{
    QTest::addColumn<bool>("null");
    QTest::addColumn<QStringList>("services");

    QTest::newRow("null record") << true << QStringList();
    QTest::newRow("no services") << false << QStringList();
    QTest::newRow("three services, in list order")
        << false << QStringList { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("a name twice is started twice")
        << false << QStringList { QStringLiteral("a"), QStringLiteral("a") };
    QTest::newRow("an empty name is passed on") << false << QStringList { QString() };
}

// Each per-service line comes before its own start request, the exit line
// after the last one; a null record only traces.
void TestEarlyStages::startDependService()
{
    QFETCH(bool, null);
    QFETCH(QStringList, services);

    Journal journal;
    ExeSvcControl worker;
    const auto info = null ? QSharedPointer<_DependModuleInfo>()
                           : dependInfo(QStringLiteral("libM.so"), services);
    journal.clear();

    worker.startDependService(info);

    const QStringList expected = null
        ? QStringList { tracer(QStringLiteral("startDependService"), true),
              tracer(QStringLiteral("startDependService"), false) }
        : dependStart(QStringLiteral("libM.so"), services);
    QCOMPARE(journal.lines(Journal::Everything), expected);
    if (!null)
        QCOMPARE(info->dependServices, services);

    // Context of the two statements of its own.
    for (const testsupport::Message& m : journal.messages()) {
        if (m.file.startsWith(QLatin1String("framework/include/utils/clog")))
            continue;
        QCOMPARE(m.type, QtDebugMsg);
        QCOMPARE(m.line,
            m.text.startsWith(QLatin1String("[exeSVC] start depend services ")) ? 328 : 321);
        QCOMPARE(m.function,
            QStringLiteral(
                "void ExeSvcControl::startDependService(QSharedPointer<_DependModuleInfo>)"));
    }
}

void TestEarlyStages::startDependServiceWithoutServiceManager_data()
{
    QTest::addColumn<QStringList>("services");

    QTest::newRow("services listed") << QStringList { QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("no services") << QStringList();
}

// Without a service manager, a record that lists services gets one critical
// line naming the module and no start request.
void TestEarlyStages::startDependServiceWithoutServiceManager()
{
    QFETCH(QStringList, services);

    Journal journal;
    ExeSvcControl worker;
    platformsim::setAvailable(Component::ServiceManager, false);
    journal.clear();

    worker.startDependService(dependInfo(QStringLiteral("libM.so"), services));

    const QStringList lines = journal.lines(Journal::Everything);
    QStringList expected = dependStart(QStringLiteral("libM.so"), {});
    QCOMPARE(journal.count(QStringLiteral("ServiceManager::startService")), 0);
    if (services.isEmpty()) {
        QCOMPARE(lines, expected);
        return;
    }
    expected.insert(3,
        QStringLiteral("C [exeSVC] line: 901 get servicemanager failed, depend services not "
                       "started for \"libM.so\""));
    QCOMPARE(lines, expected);
    QCOMPARE(journal.messages().at(2).line, 901);
}

void TestEarlyStages::stageLoadsModulesWithoutServiceManager_data()
{
    addStageRows();
}

// The stage goes on to load every module when their services cannot be
// asked to start: one critical line per module that lists services.
void TestEarlyStages::stageLoadsModulesWithoutServiceManager()
{
    QFETCH(int, stage);

    Journal journal;
    setDevice();
    prepareActivity(stage, QStringLiteral("Act"));
    ExeSvcControl worker;
    QVERIFY(record(worker, stage));
    platformsim::setAvailable(Component::ServiceManager, false);
    journal.clear();

    run(worker, stage);

    QCOMPARE(journal.count(QStringLiteral("ServiceManager::startService")), 0);
    const QList<platformsim::Call> loads
        = journal.calls(QStringLiteral("ModuleManager::loadModule"));
    QCOMPARE(loads.size(), 3);
    QCOMPARE(loads.at(0).args.value(0).toString(), QStringLiteral("libS.so"));
    QCOMPARE(loads.at(1).args.value(0).toString(), QStringLiteral("libX.so"));
    QCOMPARE(loads.at(2).args.value(0).toString(), QStringLiteral("libY.so"));
    QCOMPARE(journal.count(QStringLiteral("ActivityManager::launchActivity")), 1);
    QCOMPARE(journal.count(QStringLiteral("ModuleManager::earlyStageDone")), 1);
    QCOMPARE(
        journal.count(QStringLiteral("ActivityManager::resumeStageDone")), stage == Resume ? 1 : 0);

    QStringList criticals;
    for (const testsupport::Message& m : journal.messages()) {
        if (m.type == QtCriticalMsg)
            criticals << m.text;
    }
    const QString noServiceManager = QStringLiteral(
        "[exeSVC] line: 901 get servicemanager failed, depend services not started for \"%1\"");
    QCOMPARE(criticals,
        (QStringList { noServiceManager.arg("libS.so"), noServiceManager.arg("libY.so") }));

    // Each critical line stands between its module's line 321 and its load.
    const QStringList lines = journal.lines();
    const int sLine
        = lines.indexOf(QStringLiteral("D [exeSVC] start  \"libS.so\" depend services"));
    const int sLoad = lines.indexOf(QStringLiteral("ModuleManager::loadModule(\"libS.so\", true)"));
    const int sCritical = lines.indexOf(QStringLiteral("C ") + criticals.at(0));
    QVERIFY(sLine >= 0 && sLine < sCritical && sCritical < sLoad);
}

QTEST_GUILESS_MAIN(TestEarlyStages)
#include "tst_early_stages.moc"
