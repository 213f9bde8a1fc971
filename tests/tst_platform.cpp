// The stand-in platform: singletons that may be missing, the device the
// managers describe, their answers, the call record, state changes from any
// thread and the reset to an empty device.
#include <appframework/activitymanager.h>
#include <appframework/modulemanager.h>
#include <appframework/servicemanager.h>
#include <platformsim/platformsim.h>
#include <vxpfc/vxplatformcontrol.h>

#include "journal.h"

#include <QScopeGuard>
#include <QThread>
#include <QtTest>
#include <functional>

using platformsim::Component;
using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using vxappframework::ActivityManager;
using vxappframework::ModuleManager;
using vxappframework::ServiceManager;

// addColumn<Component>() and QFETCH carry the enum through Qt's meta-type system. The macro
// specialises a template in the global namespace, so it stands outside the anonymous namespace and
// ahead of the first use.
Q_DECLARE_METATYPE(platformsim::Component)

static_assert(sizeof(_ModuleInfo::flags) == 4, "the module record's fifth member is 4 bytes");

namespace {

// Fetches the component's singleton; true when an object came back.
bool fetch(Component component)
{
    // Each enumerator returns from inside the switch and there is no default, so the final return
    // is reached only by a value outside the four listed here.
    switch (component) {
    case Component::ModuleManager: return !ModuleManager::self().isNull();
    case Component::ServiceManager: return !ServiceManager::self().isNull();
    case Component::ActivityManager: return !ActivityManager::self().isNull();
    // This getter hands out a raw pointer that is given back with ReleaseInstance(). A null answer
    // is not released. The release gets its own entry in the call record, under another name than
    // the fetch, so counting by fetchApi() is not disturbed.
    case Component::PlatformControl: {
        vxplfctrl::VXPlatformControl* control = vxplfctrl::VXPlatformControl::GetInstance();
        if (control)
            vxplfctrl::VXPlatformControl::ReleaseInstance(control);
        // Only the pointer's value is tested after the release; the object is not touched any
        // more.
        return control != nullptr;
    }
    }
    return false;
}

// Gives the name under which fetch() shows up in the call record, for example
// "ServiceManager::self". The platform control is the exception because its getter is not called
// self(). Keep this in step with fetch(), or the lookups in the journal find nothing.
QString fetchApi(Component component)
{
    return component == Component::PlatformControl
        ? QStringLiteral("VXPlatformControl::GetInstance")
        : platformsim::componentName(component) + QStringLiteral("::self");
}

// componentNames() pairs this list by index with a list of names, so the order matters there. The
// loops over all components also run on it: a new component needs an entry here and a case in
// fetch().
const QList<Component> allComponents { Component::ModuleManager, Component::ServiceManager,
    Component::ActivityManager, Component::PlatformControl };

// Builds a module record from the four members that moduleList() compares. Other members, flags
// among them, are not set here, so a test that wants to check them has to fill them in itself.
_ModuleInfo module(const QString& name, const QString& loadName, const QStringList& modules,
    const QStringList& services)
{
    _ModuleInfo m;
    m.name = name;
    m.loadName = loadName;
    m.dependModules = modules;
    m.dependServices = services;
    return m;
}

ActivityInfo_ activity(const QString& name, const QString& launchName, const QStringList& modules)
{
    ActivityInfo_ a;
    a.name = name;
    a.launchName = launchName;
    a.dependModules = modules;
    return a;
}

} // namespace

// Qt Test runs the private slots in order of declaration and takes the rows for a test from the
// slot of the same name ending in _data. The tests count on starting with an empty device and a
// fresh record: serviceStateChangedQueued() ends with the service manager switched off, and
// concurrentManagers(), which comes next, uses that manager without a null check.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void componentNames();
    void unavailable_data();
    void unavailable();
    void availabilityFilter_data();
    void availabilityFilter();
    void filterNotAskedWhenOff();
    void sameObject();
    void moduleList();
    void activityList();
    void resumeActivity();
    void serviceAnswers();
    void results_data();
    void results();
    void callRecord();
    void callRecordThreads();
    void callObservers();
    void serviceStateChangedQueued();
    void concurrentManagers();
    void resetRestoresDevice();
};

void TestPlatform::componentNames()
{
    const QStringList names { "ModuleManager", "ServiceManager", "ActivityManager",
        "VXPlatformControl" };
    // Checks both directions for each component: enum to name, then the name back to the same enum
    // value.
    for (int i = 0; i < allComponents.size(); ++i) {
        QCOMPARE(platformsim::componentName(allComponents.at(i)), names.at(i));
        Component c = Component::ModuleManager;
        QVERIFY(platformsim::componentFromName(names.at(i), &c));
        QCOMPARE(c, allComponents.at(i));
    }
    // The lookup is case-sensitive. A failed lookup must also cope with a null output pointer, as
    // here and with the null name below.
    QVERIFY(!platformsim::componentFromName("modulemanager", nullptr));
    QVERIFY(!platformsim::componentFromName(QString(), nullptr));
}

void TestPlatform::unavailable_data()
{
    QTest::addColumn<Component>("component");
    // One row per component, tagged with its name. qPrintable() points into a temporary that ends
    // with the statement, which is enough because newRow() copies the tag.
    for (Component c : allComponents)
        QTest::newRow(qPrintable(platformsim::componentName(c))) << c;
}

// One component made unavailable answers null; the others still answer.
void TestPlatform::unavailable()
{
    QFETCH(Component, component);

    testsupport::Journal journal;
    platformsim::setAvailable(component, false);
    // With ServiceManager as the row's component, the four fetches must give true, false, true,
    // true.
    for (Component c : allComponents)
        QCOMPARE(fetch(c), c != component);

    // A refused fetch is recorded too, with the result false and no arguments. The list is taken
    // before the component is switched on again, so it holds exactly the one fetch made by the
    // loop above.
    const QList<platformsim::Call> fetches = journal.calls(fetchApi(component));
    QCOMPARE(fetches.size(), 1);
    QCOMPARE(fetches.at(0).result, QVariant(false));
    QVERIFY(fetches.at(0).args.isEmpty());

    platformsim::setAvailable(component, true);
    QVERIFY(fetch(component));
    // The fetch one line up added a second entry, hence last() and not the list read earlier.
    QCOMPARE(journal.calls(fetchApi(component)).last().result, QVariant(true));
}

void TestPlatform::availabilityFilter_data()
{
    QTest::addColumn<Component>("component");
    for (Component c : allComponents)
        QTest::newRow(qPrintable(platformsim::componentName(c))) << c;
}

// The filter decides per fetch; its index counts that component's fetches.
void TestPlatform::availabilityFilter()
{
    QFETCH(Component, component);

    testsupport::Journal journal;
    QList<QPair<Component, int>> asked;
    // The filter gets the component and a zero-based index, so index 1 refuses the second fetch of
    // the tested component and lets everything else through. It writes to a local list by
    // reference and is therefore removed again at the end of the test.
    platformsim::setAvailabilityFilter([&asked, component](Component c, int index) {
        asked.append(qMakePair(c, index));
        return !(c == component && index == 1);
    });

    QList<bool> answers;
    for (int i = 0; i < 3; ++i)
        answers << fetch(component);
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    QCOMPARE(answers, (QList<bool> { true, false, true }));

    // Another component counts on its own.
    const Component other = component == Component::ModuleManager ? Component::ActivityManager
                                                                  : Component::ModuleManager;
    // Two fetches must be asked about as 0 and 1. A counter shared by all components would give 3
    // and 4 here.
    QVERIFY(fetch(other));
    QVERIFY(fetch(other));

    // Exactly five questions, in call order. This also shows that ReleaseInstance(), which fetch()
    // calls for the platform control, does not ask the filter.
    QCOMPARE(asked,
        (QList<QPair<Component, int>> { qMakePair(component, 0), qMakePair(component, 1),
            qMakePair(component, 2), qMakePair(other, 0), qMakePair(other, 1) }));
    // The record must hold the same answers that the callers received, the refusal in the middle
    // included.
    QList<QVariant> results;
    for (const platformsim::Call& call : journal.calls(fetchApi(component)))
        results << call.result;
    QCOMPARE(results, (QList<QVariant> { true, false, true }));

    // Removing the filter makes every fetch answer again.
    platformsim::setAvailabilityFilter(nullptr);
    QVERIFY(fetch(component));
}

// setAvailable(false) wins; the filter is not asked, yet the fetch counts.
void TestPlatform::filterNotAskedWhenOff()
{
    testsupport::Journal journal;
    QList<int> asked;
    platformsim::setAvailabilityFilter([&asked](Component, int index) {
        asked << index;
        return true;
    });
    platformsim::setAvailable(Component::ServiceManager, false);
    QVERIFY(ServiceManager::self().isNull());
    QVERIFY(asked.isEmpty());
    platformsim::setAvailable(Component::ServiceManager, true);
    QVERIFY(!ServiceManager::self().isNull());
    // The refused fetch used up index 0 without the filter seeing it, so the first fetch the
    // filter is asked about is number 1.
    QCOMPARE(asked, QList<int> { 1 });
}

void TestPlatform::sameObject()
{
    testsupport::Journal journal;
    // Both shared pointers live until the comparison is done. Two separate objects would therefore
    // have two different addresses, and equal addresses prove a single object.
    QCOMPARE(ModuleManager::self().data(), ModuleManager::self().data());
    QCOMPARE(ActivityManager::self().data(), ActivityManager::self().data());
    QCOMPARE(ServiceManager::self().data(), ServiceManager::self().data());
    vxplfctrl::VXPlatformControl* control = vxplfctrl::VXPlatformControl::GetInstance();
    QVERIFY(control);
    // ReleaseInstance() returns the pointer it was given, and the next GetInstance() yields the
    // same address: a release does not make the platform switch to a new object.
    QCOMPARE(vxplfctrl::VXPlatformControl::ReleaseInstance(control), control);
    QCOMPARE(vxplfctrl::VXPlatformControl::GetInstance(), control);

    // A manager held beyond a reset stays usable.
    QSharedPointer<ModuleManager> held = ModuleManager::self();
    platformsim::reset();
    // 0 is the answer of an empty device, so the held manager reads the state as it is after the
    // reset.
    QCOMPARE(held->hibernateModules(), 0);
}

void TestPlatform::moduleList()
{
    testsupport::Journal journal;
    QSharedPointer<ModuleManager> manager = ModuleManager::self();

    QList<_ModuleInfo> list;
    // An empty device is a valid case: the count is 0 and the list stays empty.
    QCOMPARE(manager->readModuleList(list), 0);
    QVERIFY(list.isEmpty());

    // Two entries share the name "a" but differ in load name and services. The device must hand
    // back all three in the given order, without merging or sorting by name.
    const QList<_ModuleInfo> modules { module("a", "liba.so", { "b" }, { "svc1", "svc2" }),
        module("b", "libb.so", {}, {}), module("a", "liba2.so", {}, { "svc3" }) };
    platformsim::setModules(modules);
    QCOMPARE(manager->readModuleList(list), 3);
    QCOMPARE(list.size(), 3);
    for (int i = 0; i < modules.size(); ++i) {
        QCOMPARE(list.at(i).name, modules.at(i).name);
        QCOMPARE(list.at(i).loadName, modules.at(i).loadName);
        QCOMPARE(list.at(i).dependModules, modules.at(i).dependModules);
        QCOMPARE(list.at(i).dependServices, modules.at(i).dependServices);
    }

    // The result in the record is the returned count, first 0 for the empty device and then 3.
    const QList<platformsim::Call> calls = journal.calls("ModuleManager::readModuleList");
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).result, QVariant(0));
    QCOMPARE(calls.at(1).result, QVariant(3));
}

void TestPlatform::activityList()
{
    testsupport::Journal journal;
    const QList<ActivityInfo_> activities { activity("home", "home.launch", { "a", "b" }),
        activity("radio", "radio.launch", {}) };
    platformsim::setActivities(activities);

    QList<ActivityInfo_> list;
    // The temporary shared pointer from self() keeps the manager alive until the end of the
    // statement, so no local is needed for a single call.
    QCOMPARE(ActivityManager::self()->readActivityList(list), 2);
    QCOMPARE(list.size(), 2);
    for (int i = 0; i < activities.size(); ++i) {
        QCOMPARE(list.at(i).name, activities.at(i).name);
        QCOMPARE(list.at(i).launchName, activities.at(i).launchName);
        QCOMPARE(list.at(i).dependModules, activities.at(i).dependModules);
    }
    QCOMPARE(journal.calls("ActivityManager::readActivityList").last().result, QVariant(2));
}

void TestPlatform::resumeActivity()
{
    testsupport::Journal journal;
    QSharedPointer<ActivityManager> manager = ActivityManager::self();

    QString name;
    manager->readResumeActivity(name);
    QVERIFY(name.isEmpty());

    platformsim::setResumeActivity("radio");
    // The test side reads the same value that the manager hands out through readResumeActivity().
    QCOMPARE(platformsim::resumeActivity(), QStringLiteral("radio"));
    manager->readResumeActivity(name);
    QCOMPARE(name, QStringLiteral("radio"));

    manager->clearResumeActivity();
    QVERIFY(platformsim::resumeActivity().isEmpty());
    // A fresh string is needed because name still holds "radio" from the previous read.
    QString again;
    manager->readResumeActivity(again);
    QVERIFY(again.isEmpty());

    // Only calls made through the manager are listed. Setting and reading the name through
    // platformsim leaves no entry, and the output string is not shown as an argument.
    QCOMPARE(journal.lines(testsupport::Journal::Calls),
        (QStringList { "ActivityManager::readResumeActivity()",
            "ActivityManager::readResumeActivity()", "ActivityManager::clearResumeActivity()",
            "ActivityManager::readResumeActivity()" }));
    const QList<platformsim::Call> reads = journal.calls("ActivityManager::readResumeActivity");
    // For this call the result is the text that was handed out. Each entry keeps the value of its
    // own moment, so the later clearing does not change the second one.
    QCOMPARE(reads.at(0).result, QVariant(QString()));
    QCOMPARE(reads.at(1).result, QVariant(QStringLiteral("radio")));
}

void TestPlatform::serviceAnswers()
{
    testsupport::Journal journal;
    platformsim::setDependentModules("audio", { "player", "mixer" });
    platformsim::setNeedRestart("audio", false);
    platformsim::setNeedRestart("net", true);

    QSharedPointer<ServiceManager> manager = ServiceManager::self();
    QCOMPARE(manager->dependentModules("audio"), (QStringList { "player", "mixer" }));
    QCOMPARE(manager->dependentModules("Audio"), QStringList()); // names are case-sensitive
    // "net" has a restart answer but no dependent modules: the two kinds of answer are kept apart,
    // and a name without an entry gives an empty list.
    QCOMPARE(manager->dependentModules("net"), QStringList());
    QVERIFY(!manager->needRestart("audio"));
    QVERIFY(manager->needRestart("net"));
    // A service nobody configured needs no restart.
    QVERIFY(!manager->needRestart("unknown"));

    // A later answer replaces the earlier one.
    platformsim::setDependentModules("audio", { "player" });
    QCOMPARE(manager->dependentModules("audio"), QStringList { "player" });

    const QList<platformsim::Call> calls = journal.calls("ServiceManager::dependentModules");
    // The calls were "audio", "Audio", "net" and "audio" again. Lookups without a match are
    // recorded as well.
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.at(0).args, QVariantList { QStringLiteral("audio") });
    // The first entry still shows both modules although the answer was replaced later, so the
    // record stores results as they were at the time of the call.
    QCOMPARE(calls.at(0).result.toStringList(), (QStringList { "player", "mixer" }));
    // Index 1 is the second needRestart() call, the one for "net".
    QCOMPARE(journal.calls("ServiceManager::needRestart").at(1).result, QVariant(true));
}

void TestPlatform::results_data()
{
    // The values cover zero, negative and positive results, since the platform has to pass each
    // through unchanged.
    QTest::addColumn<int>("result");
    QTest::newRow("success") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("-2") << -2;
    QTest::newRow("positive") << 3;
}

void TestPlatform::results()
{
    QFETCH(int, result);

    testsupport::Journal journal;
    QSharedPointer<ModuleManager> modules = ModuleManager::self();
    vxplfctrl::VXPlatformControl* control = vxplfctrl::VXPlatformControl::GetInstance();
    QVERIFY(control);

    // Each result is set on its own.
    platformsim::setHibernateModulesResult(result);
    QCOMPARE(modules->hibernateModules(), result);
    QCOMPARE(modules->hibernateResumeModules(), 0);
    QCOMPARE(control->PFC_AppReady2CtrlReverse(0), 0);

    platformsim::setHibernateModulesResult(0);
    platformsim::setHibernateResumeModulesResult(result);
    platformsim::setAppReadyResult(result);
    QCOMPARE(modules->hibernateModules(), 0);
    QCOMPARE(modules->hibernateResumeModules(), result);
    QCOMPARE(control->PFC_AppReady2CtrlReverse(0), result);
    // The control serves both rounds, so it is released only after its last call.
    vxplfctrl::VXPlatformControl::ReleaseInstance(control);

    QCOMPARE(
        journal.calls("ModuleManager::hibernateResumeModules").last().result, QVariant(result));
    const platformsim::Call ready
        = journal.calls("VXPlatformControl::PFC_AppReady2CtrlReverse").last();
    QCOMPARE(ready.args, QVariantList { 0 });
    QCOMPARE(ready.result, QVariant(result));
}

// Every operation lands in the record under its name, with its arguments,
// in call order.
void TestPlatform::callRecord()
{
    testsupport::Journal journal;
    QSharedPointer<ModuleManager> modules = ModuleManager::self();
    QSharedPointer<ActivityManager> activities = ActivityManager::self();
    QSharedPointer<ServiceManager> services = ServiceManager::self();
    vxplfctrl::VXPlatformControl* control = vxplfctrl::VXPlatformControl::GetInstance();

    QList<_ModuleInfo> moduleList;
    QList<ActivityInfo_> activityList;
    QString resume;
    // These calls follow the same order as the expected lines below. Adding or moving one means
    // changing both places.
    activities->hibernateActivities(false);
    activities->loadPlugins("/application/lib/activity");
    activities->launchActivity("home.launch");
    activities->resumeStageDone(true);
    activities->readActivityList(activityList);
    activities->readResumeActivity(resume);
    activities->clearResumeActivity();
    modules->loadModule("liba.so", true);
    modules->loadPlugins("/application/lib/module/directstage");
    modules->earlyStageDone(false);
    modules->hibernateModules();
    modules->hibernateResumeModules();
    modules->enableModule("a", 0);
    modules->disableModule("b", 0);
    modules->readModuleList(moduleList);
    // The non-ASCII letter must come back from the record intact, and the null name in the next
    // call must be recorded as an empty string.
    services->startService("svc.é");
    services->startService(nullptr);
    services->dependentModules("svc");
    services->needRestart("svc");
    control->PFC_AppReady2CtrlReverse(0);
    vxplfctrl::VXPlatformControl::ReleaseInstance(control);

    // Strings appear in quotes, booleans as words and numbers as they are, separated by a comma
    // and a space. The list or string that a read call fills is left out, so those lines end in
    // empty parentheses.
    QCOMPARE(journal.lines(testsupport::Journal::Calls),
        (QStringList { "ActivityManager::hibernateActivities(false)",
            "ActivityManager::loadPlugins(\"/application/lib/activity\")",
            "ActivityManager::launchActivity(\"home.launch\")",
            "ActivityManager::resumeStageDone(true)", "ActivityManager::readActivityList()",
            "ActivityManager::readResumeActivity()", "ActivityManager::clearResumeActivity()",
            "ModuleManager::loadModule(\"liba.so\", true)",
            "ModuleManager::loadPlugins(\"/application/lib/module/directstage\")",
            "ModuleManager::earlyStageDone(false)", "ModuleManager::hibernateModules()",
            "ModuleManager::hibernateResumeModules()", "ModuleManager::enableModule(\"a\", 0)",
            "ModuleManager::disableModule(\"b\", 0)", "ModuleManager::readModuleList()",
            "ServiceManager::startService(\"svc.é\")", "ServiceManager::startService(\"\")",
            "ServiceManager::dependentModules(\"svc\")", "ServiceManager::needRestart(\"svc\")",
            "VXPlatformControl::PFC_AppReady2CtrlReverse(0)" }));

    // Fetches and the release form a group of their own and do not mix with the operations above.
    // The release shows true and not an address, which allows a literal comparison.
    QCOMPARE(journal.lines(testsupport::Journal::Fetches),
        (QStringList { "ModuleManager::self()", "ActivityManager::self()", "ServiceManager::self()",
            "VXPlatformControl::GetInstance()", "VXPlatformControl::ReleaseInstance(true)" }));

    // Without a name, calls() returns fetches and operations together. Their sequence numbers must
    // rise strictly over both groups, with no duplicates.
    const QList<platformsim::Call> calls = journal.calls();
    for (int i = 1; i < calls.size(); ++i)
        QVERIFY(calls.at(i).seq > calls.at(i - 1).seq);
    for (const platformsim::Call& call : calls)
        QCOMPARE(call.thread, QThread::currentThreadId());
}

// The record names the calling thread; calls from two threads keep their
// global order.
void TestPlatform::callRecordThreads()
{
    testsupport::Journal journal;
    ModuleManager::self()->loadModule("first", true);
    Qt::HANDLE workerId = nullptr;
    QThread* worker = QThread::create([&workerId] {
        workerId = QThread::currentThreadId();
        ModuleManager::self()->loadModule("second", true);
    });
    // Waiting here fixes the order of the three calls. It also makes workerId readable without a
    // lock, because the worker has finished writing it.
    worker->start();
    QVERIFY(worker->wait());
    // QThread::create() leaves the object to the caller. It may be deleted only once the thread
    // has finished; destroying a running QThread aborts the program.
    delete worker;
    ModuleManager::self()->loadModule("third", true);

    const QList<platformsim::Call> calls = journal.calls("ModuleManager::loadModule");
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).args.first().toString(), QStringLiteral("first"));
    QCOMPARE(calls.at(1).args.first().toString(), QStringLiteral("second"));
    QCOMPARE(calls.at(2).args.first().toString(), QStringLiteral("third"));
    QCOMPARE(calls.at(0).thread, QThread::currentThreadId());
    QCOMPARE(calls.at(1).thread, workerId);
    // Makes sure the second call really came from another thread; without that the thread
    // comparison above would show little.
    QVERIFY(workerId != QThread::currentThreadId());
    QCOMPARE(calls.at(2).thread, QThread::currentThreadId());
    QVERIFY(calls.at(0).seq < calls.at(1).seq && calls.at(1).seq < calls.at(2).seq);
}

void TestPlatform::callObservers()
{
    testsupport::Journal journal;
    // Declared before the guard, so it is destroyed after it: the observer writes to this list and
    // must be gone first.
    QStringList seen;
    const int id = platformsim::addCallObserver(
        [&seen](const platformsim::Call& call) { seen << call.api; });
    // Observers outlive a reset: never leave one behind on a failure.
    const auto unobserve = qScopeGuard([id] { platformsim::removeCallObserver(id); });
    ModuleManager::self()->earlyStageDone(false);
    // An entry can also be added by hand, for a call that belongs to none of the managers.
    // Observers are told about it in the same way.
    platformsim::recordCall("sleep", { 1u });
    platformsim::reset(); // observers stay
    ModuleManager::self()->earlyStageDone(false);
    // The guard removes the same id once more at the end of the scope, so removing an observer
    // twice has to be accepted.
    platformsim::removeCallObserver(id);
    ModuleManager::self()->earlyStageDone(false);

    // Two entries before the reset, the hand-made one, and two after it. The last earlyStageDone()
    // comes after the removal and is missing here.
    QCOMPARE(seen,
        (QStringList { "ModuleManager::self", "ModuleManager::earlyStageDone", "sleep",
            "ModuleManager::self", "ModuleManager::earlyStageDone" }));
    // The journal counts all three calls: it keeps what it collected before the reset and does not
    // depend on the removed observer.
    QCOMPARE(journal.count("ModuleManager::earlyStageDone"), 3);
}

// A state change emitted in another thread reaches a receiver living in the
// test thread through its event loop, queued, in emission order.
void TestPlatform::serviceStateChangedQueued()
{
    testsupport::Journal journal;
    QObject receiver;
    QStringList received;
    QList<Qt::HANDLE> threads;
    QSharedPointer<ServiceManager> manager = ServiceManager::self();
    // With receiver as the context object, the default connection type is decided at each
    // emission: queued when the signal comes from another thread, a direct call when it comes from
    // the receiver's own. The lambda notes its thread to prove this.
    connect(manager.data(), &ServiceManager::serviceStateChanged, &receiver,
        [&](const QString& name, const QString& value) {
            received << name + '=' + value;
            threads << QThread::currentThreadId();
        });

    QThread* emitter = QThread::create([] {
        platformsim::emitServiceStateChanged("audio", "stopped");
        platformsim::emitServiceStateChanged("audio", "running");
    });
    emitter->start();
    // wait() blocks this thread without running its event loop, so both deliveries stay queued and
    // the check below finds an empty list.
    QVERIFY(emitter->wait());
    delete emitter;
    QVERIFY(received.isEmpty()); // nothing delivered before the loop runs

    // QTRY_COMPARE runs the event loop until the lists match or its timeout expires. The order
    // "stopped" before "running" is part of the check.
    QTRY_COMPARE(received, (QStringList { "audio=stopped", "audio=running" }));
    QCOMPARE(
        threads, (QList<Qt::HANDLE> { QThread::currentThreadId(), QThread::currentThreadId() }));

    // The framework signals even while self() answers null.
    platformsim::setAvailable(Component::ServiceManager, false);
    platformsim::emitServiceStateChanged("net", "stopped"); // same thread: direct
    QCOMPARE(received.last(), QStringLiteral("net=stopped"));
    // Null for signal and method cuts every connection from the manager to this receiver, so none
    // is left that refers to the local lists.
    disconnect(manager.data(), nullptr, &receiver, nullptr);
}

// The managers answer two threads at once.
void TestPlatform::concurrentManagers()
{
    testsupport::Journal journal;
    // The device is filled before the threads start, so every read in both of them has one correct
    // answer.
    platformsim::setModules({ module("a", "liba.so", {}, {}) });
    platformsim::setDependentModules("svc", { "a" });
    const int rounds = 300;
    // The counter is passed by pointer because QThread::create() copies its arguments; a counter
    // passed by value would be lost with the thread. Mismatches are counted because a failing
    // QVERIFY would only return from the lambda.
    auto work = [rounds](QAtomicInt* bad) {
        for (int i = 0; i < rounds; ++i) {
            QList<_ModuleInfo> list;
            QSharedPointer<ModuleManager> modules = ModuleManager::self();
            if (modules->readModuleList(list) != 1)
                bad->ref();
            if (ServiceManager::self()->dependentModules("svc") != QStringList { "a" })
                bad->ref();
            // Writes state while the other thread may be reading, alternating between false and
            // true. The value itself is not checked, as the two threads overwrite each other's.
            platformsim::setNeedRestart("svc", i % 2);
        }
    };
    QAtomicInt bad;
    QThread* one = QThread::create(work, &bad);
    QThread* two = QThread::create(work, &bad);
    one->start();
    two->start();
    QVERIFY(one->wait());
    QVERIFY(two->wait());
    delete one;
    delete two;
    // Both threads have been waited for, so a relaxed load already sees the final count.
    QCOMPARE(bad.loadRelaxed(), 0);
    // Two threads with 300 rounds each make 600 entries per operation. A smaller number would mean
    // that entries get lost when both threads record at once.
    QCOMPARE(journal.count("ModuleManager::readModuleList"), 2 * rounds);
    QCOMPARE(journal.count("ServiceManager::dependentModules"), 2 * rounds);
    QCOMPARE(journal.count("ModuleManager::self"), 2 * rounds);
}

void TestPlatform::resetRestoresDevice()
{
    testsupport::Journal journal;
    // Moves every setting away from its default, so that each check after the reset can tell a
    // restored value from one left over.
    platformsim::setModules({ module("a", "liba.so", {}, {}) });
    platformsim::setActivities({ activity("home", "home.launch", {}) });
    platformsim::setResumeActivity("home");
    platformsim::setDependentModules("svc", { "a" });
    platformsim::setNeedRestart("svc", true);
    platformsim::setHibernateModulesResult(-1);
    platformsim::setHibernateResumeModulesResult(-1);
    platformsim::setAppReadyResult(-1);
    platformsim::presetProperty("svc", "running");
    for (Component c : allComponents)
        platformsim::setAvailable(c, false);
    QList<int> asked;
    platformsim::setAvailabilityFilter([&asked](Component, int index) {
        asked << index;
        return true;
    });
    // All four are switched off, so the filter is not asked and the list stays empty. The fetches
    // still count, which gives the index check after the reset something to detect.
    for (Component c : allComponents)
        QVERIFY(!fetch(c));

    platformsim::reset();
    QVERIFY(fetch(Component::ModuleManager));
    QVERIFY(asked.isEmpty()); // the filter went with the reset

    // Fetch indices start again from 0.
    platformsim::setAvailabilityFilter([&asked](Component, int index) {
        asked << index;
        return true;
    });
    // ActivityManager was fetched once before the reset and not since, so index 0 proves that the
    // count started over. ModuleManager would not do, as it has been fetched since the reset.
    QVERIFY(fetch(Component::ActivityManager));
    QCOMPARE(asked, QList<int> { 0 });
    platformsim::setAvailabilityFilter(nullptr);

    QList<_ModuleInfo> modules;
    QList<ActivityInfo_> activities;
    QString resume;
    // From here on each setting made at the top is read back and must show the answer of an empty
    // device: empty lists and strings, false, or 0.
    QCOMPARE(ModuleManager::self()->readModuleList(modules), 0);
    QCOMPARE(ActivityManager::self()->readActivityList(activities), 0);
    ActivityManager::self()->readResumeActivity(resume);
    QVERIFY(resume.isEmpty());
    QCOMPARE(ServiceManager::self()->dependentModules("svc"), QStringList());
    QVERIFY(!ServiceManager::self()->needRestart("svc"));
    QCOMPARE(ModuleManager::self()->hibernateModules(), 0);
    QCOMPARE(ModuleManager::self()->hibernateResumeModules(), 0);
    vxplfctrl::VXPlatformControl* control = vxplfctrl::VXPlatformControl::GetInstance();
    QVERIFY(control);
    QCOMPARE(control->PFC_AppReady2CtrlReverse(0), 0);
    // Properties set in advance are part of the device state and go with the reset too.
    QVERIFY(!platformsim::hasProperty("svc"));
    for (Component c : allComponents)
        QVERIFY(fetch(c));
}

// Creates a QCoreApplication without any GUI, which provides the event loop that the queued
// delivery test needs. The .moc file has to be included after the class because a Q_OBJECT class
// defined in a .cpp file gets its meta-object code that way.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
