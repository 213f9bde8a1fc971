// Fault injection through the stand-in platform: one whole life of the worker
// (construction with a resume activity and a high-priority activity, every
// stage run, a service recovery, destruction) is first run without faults to
// learn every point where a framework singleton is fetched; then it is run
// again once per point with just that fetch answered by no object, once per
// non-zero result of every result code the sequencer looks at, and with every
// property write failing. Each run must end, log the failure as the device's
// line and go on as the sequencer's contract says; the steps that the fault
// does not touch must write exactly what the fault-free run wrote.
#include "exesvc_svc_p.h"
#include "journal.h"
#include "libc_spy.h"

#include <appframework/moduleinfo.h>
#include <platformsim/platformsim.h>

#include <QRegularExpression>
#include <QtTest>

#include <climits>
#include <cstdio>
#include <functional>

using platformsim::Component;
using testsupport::Journal;
using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;

namespace {

enum Step {
    Construct,
    HighPriority,
    Resume,
    Direct,
    Normal,
    ServiceStop,
    ServiceRun,
    Hibernate,
    HibernateResume,
    Destroy,
    StepCount
};

const char* const kStepNames[] = { "construct", "high-priority", "resume", "direct", "normal",
    "service stop", "service run", "hibernate", "hibernate-resume", "destroy" };

enum class Variant { Resume, StaleResume };

struct Run
{
    QStringList steps[StepCount]; // logs and calls of each step, times and thread ids masked
    struct Fetch
    {
        Step step;
        Component component;
        int index; // fetch index of the component, as the availability filter sees it
        int ordinal; // the how-manieth fetch of that component within its step, from 1
    };
    QList<Fetch> fetches;
    int stageReady[StepCount] = {};
};

QString masked(QString line)
{
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-f]+"));
    static const QRegularExpression time(QStringLiteral("QTime\\([^)]*\\)"));
    line.replace(hex, QStringLiteral("{tid}"));
    line.replace(time, QStringLiteral("{time}"));
    return line;
}

bool componentOfFetch(const QString& api, Component* component = nullptr)
{
    if (api == QLatin1String("VXPlatformControl::GetInstance")) {
        if (component)
            *component = Component::PlatformControl;
        return true;
    }
    if (!api.endsWith(QLatin1String("::self")))
        return false;
    return platformsim::componentFromName(api.left(api.size() - 6), component);
}

// The device: the activity to resume needs mod.a, which needs mod.b; the
// high-priority activity needs mod.b; each module names one service. The
// direct and normal stages wait for one running service each. A stale
// resume activity is not in the activity list.
void shapeDevice(Variant variant)
{
    platformsim::setModules({
        { QStringLiteral("mod.a"), QStringLiteral("load.a"), { QStringLiteral("mod.b") },
            { QStringLiteral("svc.a") }, 0 },
        { QStringLiteral("mod.b"), QStringLiteral("load.b"), {}, { QStringLiteral("svc.b") }, 0 },
    });
    platformsim::setActivities({
        { QStringLiteral("act.resume"), QStringLiteral("launch.resume"),
            { QStringLiteral("mod.a") } },
        { QStringLiteral("act.high"), QStringLiteral("launch.high"), { QStringLiteral("mod.b") } },
    });
    platformsim::setResumeActivity(
        variant == Variant::Resume ? QStringLiteral("act.resume") : QStringLiteral("act.gone"));
    platformsim::setDependentModules(
        QStringLiteral("svc.x"), { QStringLiteral("mod.a"), QStringLiteral("mod.b") });
    platformsim::presetProperty(QStringLiteral("svc.direct"), QStringLiteral("running"));
    platformsim::presetProperty(QStringLiteral("svc.late"), QStringLiteral("running"));
    qputenv("SDK_STEP1_START", "svc.direct");
    qputenv("SDK_LATE_START", "svc.late");
    qputenv("SDK_HIGH_PRIORITY_ACTIVITY", "act.high");
}

// One whole life of a worker in the test thread; `inject` shapes the faults
// after the device has been set up.
Run runLife(Variant variant, const std::function<void()>& inject)
{
    Run run;
    Journal journal;
    shapeDevice(variant);
    inject();

    Step step = Construct;
    QList<int> boundaries;
    auto mark = [&](Step next) {
        boundaries << journal.entries().size();
        step = next;
    };
    QHash<int, int> fetchIndex;
    QHash<QPair<int, int>, int> perStep;
    const int observer = platformsim::addCallObserver([&](const platformsim::Call& call) {
        Component component;
        if (!componentOfFetch(call.api, &component))
            return;
        const int c = static_cast<int>(component);
        const int ordinal = ++perStep[qMakePair(int(step), c)];
        run.fetches << Run::Fetch { step, component, fetchIndex[c]++, ordinal };
    });

    mark(Construct);
    auto* worker = new ExeSvcControl;
    QObject::connect(worker, &ExeSvcControl::stageReady, worker,
        [&run, &step](SvcControl::ExeStage) { ++run.stageReady[step]; });
    const struct
    {
        Step step;
        SvcControl::ExeStage stage;
    } stages[]
        = { { HighPriority, SvcControl::HighPriorityStage }, { Resume, SvcControl::ResumeStage },
              { Direct, SvcControl::DirectStage }, { Normal, SvcControl::NormalStage } };
    for (const auto& s : stages) {
        mark(s.step);
        worker->runStage(s.stage);
    }
    // The worker lives in this thread: the state changes arrive at once.
    mark(ServiceStop);
    platformsim::emitServiceStateChanged(QStringLiteral("svc.x"), QStringLiteral("stopped"));
    mark(ServiceRun);
    platformsim::emitServiceStateChanged(QStringLiteral("svc.x"), QStringLiteral("running"));
    mark(Hibernate);
    worker->runStage(SvcControl::HibernateStage);
    mark(HibernateResume);
    worker->runStage(SvcControl::HibernateResumeStage);
    mark(Destroy);
    delete worker;
    boundaries << journal.entries().size();
    platformsim::removeCallObserver(observer);

    const QList<testsupport::Entry> entries = journal.entries();
    for (int s = 0; s < StepCount; ++s) {
        for (int i = boundaries.at(s); i < boundaries.at(s + 1); ++i) {
            const testsupport::Entry& e = entries.at(i);
            if (e.kind == testsupport::Entry::Call
                && (componentOfFetch(e.call.api)
                    || e.call.api == QLatin1String("VXPlatformControl::ReleaseInstance")
                    || e.call.api == QLatin1String("property_get")))
                continue;
            run.steps[s] << masked(Journal::format(e));
        }
    }
    return run;
}

QString critical(int line, const QString& text)
{
    return QStringLiteral("C [exeSVC] line: %1 %2").arg(line).arg(text);
}

// Whether `lines` holds `wanted` in this order (other lines may stand between).
bool containsInOrder(const QStringList& lines, const QStringList& wanted)
{
    int at = 0;
    for (const QString& line : lines) {
        if (at < wanted.size() && line == wanted.at(at))
            ++at;
    }
    return at == wanted.size();
}

bool anyStartsWith(const QStringList& lines, const QString& prefix)
{
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

const Run& faultFree(Variant variant)
{
    static Run runs[2] = { runLife(Variant::Resume, [] {}), runLife(Variant::StaleResume, [] {}) };
    return runs[variant == Variant::Resume ? 0 : 1];
}

// What a missing singleton at one fetch must do: the lines its step must
// hold (in order), the lines or call prefixes it must not hold, and the
// later steps whose lines may differ from the fault-free run.
struct Expectation
{
    QStringList present;
    QStringList absent; // exact lines, or call names ending in "("
    QList<Step> alsoChanged;
    bool stageReady = false;
};

bool absentOk(const QStringList& lines, const QString& absent)
{
    return absent.endsWith(QLatin1Char('(')) ? !anyStartsWith(lines, absent)
                                             : !lines.contains(absent);
}

// The key is (step, component, ordinal of the fetch within its step).
QMap<QString, Expectation> nullExpectations(Variant variant)
{
    QMap<QString, Expectation> e;
    auto key = [](Step s, Component c, int ordinal) {
        return QStringLiteral("%1/%2/%3")
            .arg(kStepNames[s], platformsim::componentName(c))
            .arg(ordinal);
    };
    const QString mmFailed = QStringLiteral("get modulemanager failed\n");
    const QString amFailed = QStringLiteral("get activitymanager failed\n");
    const QString noResume = critical(430, QStringLiteral("not in resume mode\n"));
    const QString noHigh = critical(344, QStringLiteral("no high priority activity.\n"));

    // Construction: the service manager for the subscription, the activity
    // manager for the name to resume, the two managers of each activity
    // check, the activity manager to clear a stale record, the platform
    // control for the application-ready report.
    e[key(Construct, Component::ServiceManager, 1)] = { {},
        { QStringLiteral("D [exeSVC] --------- onServiceStateChanged 79 resumeSvc: \"\" cursvc: "
                         "\"svc.x\" \"stopped\" thread  {tid}") },
        { ServiceStop, ServiceRun } };
    if (variant == Variant::Resume) {
        e[key(Construct, Component::ActivityManager, 1)]
            = { { QStringLiteral("D [exeSVC] resume  \"\""),
                    QStringLiteral("D [exeSVC] checkActivityInfo activity is empty -1") },
                  {}, { Resume, Direct } };
        // Out of resume mode the resume stage does not set ro.sdkstep1.start,
        // so the direct stage's own write of it succeeds.
        e[key(Construct, Component::ModuleManager, 1)]
            = { { critical(160, mmFailed) }, {}, { Resume, Direct } };
        e[key(Construct, Component::ActivityManager, 2)]
            = { { critical(166, amFailed) }, {}, { Resume, Direct } };
        e[key(Construct, Component::ModuleManager, 2)]
            = { { critical(160, mmFailed) }, {}, { HighPriority } };
        e[key(Construct, Component::ActivityManager, 3)]
            = { { critical(166, amFailed) }, {}, { HighPriority } };
    } else {
        e[key(Construct, Component::ActivityManager, 1)]
            = { { QStringLiteral("D [exeSVC] resume  \"\""),
                    QStringLiteral("D [exeSVC] checkActivityInfo activity is empty -1") },
                  { QStringLiteral("ActivityManager::clearResumeActivity()") }, {} };
        e[key(Construct, Component::ModuleManager, 1)] = { { critical(160, mmFailed) },
            { QStringLiteral("ActivityManager::clearResumeActivity()") }, {} };
        e[key(Construct, Component::ActivityManager, 2)] = { { critical(166, amFailed) },
            { QStringLiteral("ActivityManager::clearResumeActivity()") }, {} };
        // The record of the stale activity is not cleared without a manager.
        e[key(Construct, Component::ActivityManager, 3)]
            = { { QStringLiteral("D [exeSVC] ExeSvcControl clear resume file false") },
                  { QStringLiteral("ActivityManager::clearResumeActivity()") }, {} };
        e[key(Construct, Component::ModuleManager, 2)]
            = { { critical(160, mmFailed) }, {}, { HighPriority } };
        e[key(Construct, Component::ActivityManager, 4)]
            = { { critical(166, amFailed) }, {}, { HighPriority } };
    }
    e[key(Construct, Component::PlatformControl, 1)] = { {},
        { QStringLiteral("D [exeSVC] PFC_AppReady2CtrlReverse() success."),
            QStringLiteral("VXPlatformControl::PFC_AppReady2CtrlReverse(") },
        {} };

    // The early stages: their two managers, then the service manager of each
    // module's service start; the stage goes on to load the module.
    e[key(HighPriority, Component::ModuleManager, 1)] = { { critical(350, mmFailed) },
        { QStringLiteral("ModuleManager::loadModule("),
            QStringLiteral("property_set(\"ro.sdkstep0.start\", \"1\")") },
        {} };
    e[key(HighPriority, Component::ActivityManager, 1)] = { { critical(356, amFailed) },
        { QStringLiteral("ModuleManager::loadModule("),
            QStringLiteral("property_set(\"ro.sdkstep0.start\", \"1\")") },
        {} };
    e[key(HighPriority, Component::ServiceManager, 1)]
        = { { QStringLiteral("ModuleManager::loadModule(\"load.b\", true)"),
                QStringLiteral("ActivityManager::launchActivity(\"launch.high\")") },
              { QStringLiteral("ServiceManager::startService(\"svc.b\")") }, {} };
    if (variant == Variant::Resume) {
        // The resume stage writes ro.sdkstep1.start first, so the direct
        // stage's write of it (a read-only property) is refused unless the
        // resume stage stopped early.
        e[key(Resume, Component::ModuleManager, 1)] = { { critical(436, mmFailed) },
            { QStringLiteral("ModuleManager::loadModule(") }, { Direct } };
        e[key(Resume, Component::ActivityManager, 1)] = { { critical(442, amFailed) },
            { QStringLiteral("ModuleManager::loadModule(") }, { Direct } };
        e[key(Resume, Component::ServiceManager, 1)]
            = { { QStringLiteral("ModuleManager::loadModule(\"load.b\", true)"),
                    QStringLiteral("ServiceManager::startService(\"svc.a\")"),
                    QStringLiteral("ModuleManager::loadModule(\"load.a\", true)"),
                    QStringLiteral("ActivityManager::launchActivity(\"launch.resume\")") },
                  { QStringLiteral("ServiceManager::startService(\"svc.b\")") }, {} };
        e[key(Resume, Component::ServiceManager, 2)]
            = { { QStringLiteral("ServiceManager::startService(\"svc.b\")"),
                    QStringLiteral("ModuleManager::loadModule(\"load.b\", true)"),
                    QStringLiteral("ModuleManager::loadModule(\"load.a\", true)"),
                    QStringLiteral("ActivityManager::launchActivity(\"launch.resume\")") },
                  { QStringLiteral("ServiceManager::startService(\"svc.a\")") }, {} };
    }
    // The boot stages load nothing from a missing manager and report ready.
    e[key(Direct, Component::ActivityManager, 1)]
        = { {}, { QStringLiteral("ActivityManager::loadPlugins(") }, {}, true };
    e[key(Direct, Component::ModuleManager, 1)]
        = { {}, { QStringLiteral("ModuleManager::loadPlugins(") }, {}, true };
    e[key(Normal, Component::ModuleManager, 1)]
        = { {}, { QStringLiteral("ModuleManager::loadPlugins(") }, {}, true };
    e[key(Normal, Component::ActivityManager, 1)]
        = { {}, { QStringLiteral("ActivityManager::loadPlugins(") }, {}, true };
    // Supervision: without a manager nothing is disabled and no recovery is
    // opened, so the service's running changes nothing; without the module
    // manager at the start, the modules stay disabled and the recovery open.
    for (Component c : { Component::ServiceManager, Component::ModuleManager }) {
        e[key(ServiceStop, c, 1)] = { {},
            { QStringLiteral("ModuleManager::disableModule("),
                QStringLiteral("ServiceManager::startService(") },
            { ServiceRun } };
    }
    e[key(ServiceRun, Component::ModuleManager, 1)]
        = { {}, { QStringLiteral("ModuleManager::enableModule(") }, {} };
    // Hibernation: no module manager fails the stage; no activity manager
    // hibernates the modules only; hibernate-resume without its module
    // manager fails, without the platform control it reports nothing.
    e[key(Hibernate, Component::ModuleManager, 1)]
        = { { critical(631,
                QStringLiteral("hibernateStageRun 631  hibernate stage Failed!!! Please find the "
                               "reason and fix it!!!!")) },
              { QStringLiteral("sleep("), QStringLiteral("malloc_trim(") }, {} };
    e[key(Hibernate, Component::ActivityManager, 1)]
        = { { QStringLiteral("ModuleManager::hibernateModules()"), QStringLiteral("sleep(1)"),
                QStringLiteral("sleep(1)"), QStringLiteral("malloc_trim(0)") },
              { QStringLiteral("ActivityManager::hibernateActivities(") }, {} };
    e[key(HibernateResume, Component::ModuleManager, 1)]
        = { { critical(656,
                QStringLiteral("hibernateResumeStageRun 656  hibernate resume stage Failed!!! "
                               "Please find the reason and fix it!!!!")) },
              { QStringLiteral("VXPlatformControl::PFC_AppReady2CtrlReverse(") }, {} };
    e[key(HibernateResume, Component::PlatformControl, 1)]
        = { { QStringLiteral("ModuleManager::hibernateResumeModules()") },
              { QStringLiteral("VXPlatformControl::PFC_AppReady2CtrlReverse(") }, {} };
    // Destruction: the disconnect gets no sender; nothing else changes.
    e[key(Destroy, Component::ServiceManager, 1)]
        = { { QStringLiteral("D [exeSVC] ~ExeSvcControl") }, {}, {} };
    return e;
}

int g_faultsInjected = 0;

} // namespace

Q_DECLARE_METATYPE(Variant)

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { libcspy::setSleepForwarding(false); }
    void cleanupTestCase()
    {
        std::printf("FIGURE : faults injected: %d\n", g_faultsInjected);
        std::fflush(stdout);
    }

    void faultFreeLife_data();
    void faultFreeLife();
    void missingSingleton_data();
    void missingSingleton();
    void nonZeroResults_data();
    void nonZeroResults();
    void failingPropertyWrites_data();
    void failingPropertyWrites();
};

void tst_Faults::faultFreeLife_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::newRow("resume") << Variant::Resume;
    QTest::newRow("stale resume record") << Variant::StaleResume;
}

// The reference: no critical line but the refused second write of the
// read-only ro.sdkstep1.start (with a resume stage) or the resume stage's
// refusal (with a stale record); both boot stages report ready.
void tst_Faults::faultFreeLife()
{
    QFETCH(Variant, variant);
    const Run& run = faultFree(variant);
    QStringList criticals;
    for (const QStringList& lines : run.steps) {
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("C ")))
                criticals << line;
        }
    }
    if (variant == Variant::Resume)
        QCOMPARE(criticals,
            QStringList {
                critical(482, QStringLiteral("property_set(PROPKEY_SDK_STEP1_START, \"1\")")) });
    else
        QCOMPARE(criticals, QStringList { critical(430, QStringLiteral("not in resume mode\n")) });
    QCOMPARE(run.stageReady[Direct], 1);
    QCOMPARE(run.stageReady[Normal], 1);
    QVERIFY(run.steps[ServiceRun].contains(
        QStringLiteral("ModuleManager::enableModule(\"mod.b\", 0)")));
    QVERIFY(run.fetches.size() >= 20);
}

void tst_Faults::missingSingleton_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<int>("component");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("ordinal");
    for (Variant variant : { Variant::Resume, Variant::StaleResume }) {
        for (const Run::Fetch& f : faultFree(variant).fetches) {
            QTest::addRow("%s: %s, %s fetch %d", variant == Variant::Resume ? "resume" : "stale",
                kStepNames[f.step], qPrintable(platformsim::componentName(f.component)), f.ordinal)
                << variant << int(f.component) << f.index << int(f.step) << f.ordinal;
        }
    }
}

// Exactly one fetch answered by no object.
void tst_Faults::missingSingleton()
{
    QFETCH(Variant, variant);
    QFETCH(int, component);
    QFETCH(int, index);
    QFETCH(int, step);
    QFETCH(int, ordinal);
    const QString key
        = QStringLiteral("%1/%2/%3")
              .arg(kStepNames[step], platformsim::componentName(static_cast<Component>(component)))
              .arg(ordinal);
    const QMap<QString, Expectation> expectations = nullExpectations(variant);
    QVERIFY2(
        expectations.contains(key), qPrintable(QStringLiteral("unexpected fetch point ") + key));
    const Expectation expected = expectations.value(key);

    ++g_faultsInjected;
    const Run run = runLife(variant, [component, index] {
        platformsim::setAvailabilityFilter([component, index](Component c, int i) {
            return !(int(c) == component && i == index);
        });
    });
    const Run& reference = faultFree(variant);
    const QStringList& lines = run.steps[step];
    QVERIFY2(containsInOrder(lines, expected.present), qPrintable(lines.join('\n')));
    for (const QString& absent : expected.absent)
        QVERIFY2(absentOk(lines, absent),
            qPrintable(absent + QLatin1String(" in\n") + lines.join('\n')));
    if (step == Direct || step == Normal)
        QCOMPARE(run.stageReady[step], 1);
    for (int s = 0; s < StepCount; ++s) {
        if (s == step || expected.alsoChanged.contains(static_cast<Step>(s)))
            continue;
        QCOMPARE(run.steps[s], reference.steps[s]);
    }
}

void tst_Faults::nonZeroResults_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("result");
    for (const char* code : { "appReady", "hibernateModules", "hibernateResumeModules" }) {
        for (int result : { -1, 1, -2, 2, INT_MIN, INT_MAX })
            QTest::addRow("%s %d", code, result) << QString::fromLatin1(code) << result;
    }
}

// Every result code that the sequencer looks at, non-zero.
void tst_Faults::nonZeroResults()
{
    QFETCH(QString, code);
    QFETCH(int, result);
    ++g_faultsInjected;
    const Run run = runLife(Variant::Resume, [&] {
        if (code == QLatin1String("appReady"))
            platformsim::setAppReadyResult(result);
        else if (code == QLatin1String("hibernateModules"))
            platformsim::setHibernateModulesResult(result);
        else
            platformsim::setHibernateResumeModulesResult(result);
    });
    const Run& reference = faultFree(Variant::Resume);
    const QString appReadyFailed = critical(
        110, QStringLiteral("PFC_AppReady2CtrlReverse() failed.Plz check. %1").arg(result));
    QList<Step> changed;
    if (code == QLatin1String("appReady")) {
        changed << Construct << HibernateResume;
        QVERIFY(run.steps[Construct].contains(appReadyFailed));
        QVERIFY(!run.steps[Construct].contains(
            QStringLiteral("D [exeSVC] PFC_AppReady2CtrlReverse() success.")));
        // Hibernate-resume reports again, fails again, and still finishes.
        QVERIFY(run.steps[HibernateResume].contains(appReadyFailed));
        QVERIFY(anyStartsWith(run.steps[HibernateResume],
            QStringLiteral("D [exeSVC] exeSvcControl  hibernateResumeStageRun Done!")));
    } else if (code == QLatin1String("hibernateModules")) {
        changed << Hibernate;
        QVERIFY(run.steps[Hibernate].contains(critical(631,
            QStringLiteral(
                "hibernateStageRun 631  hibernate stage Failed!!! Please find the reason "
                "and fix it!!!!"))));
        QVERIFY(!anyStartsWith(
            run.steps[Hibernate], QStringLiteral("ActivityManager::hibernateActivities(")));
        QVERIFY(!anyStartsWith(run.steps[Hibernate], QStringLiteral("sleep(")));
    } else {
        changed << HibernateResume;
        QVERIFY(run.steps[HibernateResume].contains(critical(656,
            QStringLiteral(
                "hibernateResumeStageRun 656  hibernate resume stage Failed!!! Please find "
                "the reason and fix it!!!!"))));
        QVERIFY(!anyStartsWith(run.steps[HibernateResume],
            QStringLiteral("VXPlatformControl::PFC_AppReady2CtrlReverse(")));
    }
    for (int s = 0; s < StepCount; ++s) {
        if (!changed.contains(static_cast<Step>(s)))
            QCOMPARE(run.steps[s], reference.steps[s]);
    }
}

void tst_Faults::failingPropertyWrites_data()
{
    QTest::addColumn<QString>("key"); // empty: every write fails
    QTest::newRow("ro.sdkstep0.start") << QStringLiteral("ro.sdkstep0.start");
    QTest::newRow("ro.sdkstep1.start") << QStringLiteral("ro.sdkstep1.start");
    QTest::newRow("ro.sdklate.start") << QStringLiteral("ro.sdklate.start");
    QTest::newRow("ro.systemstartup.done") << QStringLiteral("ro.systemstartup.done");
    QTest::newRow("every write") << QString();
}

// A failing property write is logged with its line and the stage goes on:
// the early stages still load their modules and launch their activity, the
// boot stages still load and report ready.
void tst_Faults::failingPropertyWrites()
{
    QFETCH(QString, key);
    ++g_faultsInjected;
    const Run run = runLife(Variant::Resume, [&] {
        if (key.isEmpty())
            platformsim::failNextPropertySets(1000);
        else
            platformsim::failPropertySets(key);
    });
    const Run& reference = faultFree(Variant::Resume);
    const bool all = key.isEmpty();
    auto fails = [&](const char* k) { return all || key == QLatin1String(k); };

    const QString step0
        = critical(361, QStringLiteral("property_set(PROPKEY_SDK_STEP0_START, \"1\")"));
    QCOMPARE(run.steps[HighPriority].contains(step0), fails("ro.sdkstep0.start"));
    QVERIFY(containsInOrder(run.steps[HighPriority],
        { QStringLiteral("ModuleManager::loadModule(\"load.b\", true)"),
            QStringLiteral("ActivityManager::launchActivity(\"launch.high\")"),
            QStringLiteral("ModuleManager::earlyStageDone(false)") }));

    const QString step1Resume
        = critical(449, QStringLiteral("property_set(PROPKEY_SDK_STEP1_START, \"1\")"));
    QCOMPARE(run.steps[Resume].contains(step1Resume), fails("ro.sdkstep1.start"));
    QVERIFY(containsInOrder(run.steps[Resume],
        { QStringLiteral("ModuleManager::loadModule(\"load.b\", true)"),
            QStringLiteral("ModuleManager::loadModule(\"load.a\", true)"),
            QStringLiteral("ActivityManager::launchActivity(\"launch.resume\")"),
            QStringLiteral("ModuleManager::earlyStageDone(false)"),
            QStringLiteral("ActivityManager::resumeStageDone(true)") }));

    // The direct stage's write of ro.sdkstep1.start fails either way: the
    // resume stage set that read-only property before, unless it failed too.
    const QString step1Direct
        = critical(482, QStringLiteral("property_set(PROPKEY_SDK_STEP1_START, \"1\")"));
    QVERIFY(run.steps[Direct].contains(step1Direct));
    QCOMPARE(run.stageReady[Direct], 1);
    QVERIFY(containsInOrder(run.steps[Direct],
        { QStringLiteral("ActivityManager::loadPlugins(\"/application/lib/activity/directstage\")"),
            QStringLiteral(
                "ModuleManager::loadPlugins(\"/application/lib/module/directstage\")") }));

    const QString late = critical(548, QStringLiteral("property_set(\"ro.sdklate.start\", \"1\")"));
    const QString done
        = critical(606, QStringLiteral("property_set(PROPKEY_SDK_SYSTEM_STARTUP_DONE, \"1\")"));
    QCOMPARE(run.steps[Normal].contains(late), fails("ro.sdklate.start"));
    QCOMPARE(run.steps[Normal].contains(done), fails("ro.systemstartup.done"));
    QCOMPARE(run.stageReady[Normal], 1);
    if (fails("ro.systemstartup.done")) {
        // Logged after the stage has already reported ready.
        QVERIFY(containsInOrder(run.steps[Normal],
            { QStringLiteral("ActivityManager::loadPlugins(\"/application/lib/activity\")"),
                QStringLiteral("D [exeSVC] emit normal stage ready {time}"), done }));
        QCOMPARE(run.steps[Normal].value(run.steps[Normal].indexOf(done) - 1),
            QStringLiteral("property_set(\"ro.systemstartup.done\", \"1\")"));
    }
    for (Step s : { Construct, ServiceStop, ServiceRun, Hibernate, HibernateResume, Destroy })
        QCOMPARE(run.steps[s], reference.steps[s]);
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
