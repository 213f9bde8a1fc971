// Stress of the sequencer's two threads: stop and destruction at every point of
// a waiting boot stage, floods of queued stage requests and service state
// changes from foreign threads, and service recovery storms. Every run is
// bounded and seeded; outcomes are asserted through the journal and through
// counters, never through time.
#include "exesvc_svc_p.h"
#include "gate.h"
#include "journal.h"
#include "libc_spy.h"

#include <appframework/servicemanager.h>
#include <platformsim/platformsim.h>

#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

using testsupport::callOf;
using testsupport::Entry;
using testsupport::Gate;
using testsupport::HoldAt;
using testsupport::Journal;
using testsupport::ReleaseOnLine;

namespace {

const unsigned kSeed = 20261222;

std::function<bool(const platformsim::Call&)> readOf(
    const QString& key, const char* value = nullptr)
{
    return [key, value](const platformsim::Call& call) {
        return call.api == QLatin1String("property_get") && call.args.value(0).toString() == key
            && (!value || call.result.toString() == QLatin1String(value));
    };
}

// The front end's destructor writes this line first, that is before it stops
// and waits for the worker thread.
bool isDestructorLine(const QString& text)
{
    return text == QLatin1String("[exeSVC] ~SvcControl");
}

int countStarting(const Journal& journal, const QString& prefix)
{
    int n = 0;
    for (const QString& text : journal.texts())
        n += text.startsWith(prefix) ? 1 : 0;
    return n;
}

// The run's figures, on standard output: the journal takes the messages.
template <typename... Args> void figure(const char* format, Args... args)
{
    std::printf("FIGURE : ");
    std::printf(format, args...);
    std::printf("\n");
    std::fflush(stdout);
}

// ---- the supervision model ---------------------------------------------------

const QRegularExpression kEntryLine(QStringLiteral(
    "^\\[exeSVC\\] --------- onServiceStateChanged 79 resumeSvc: \"([^\"]*)\" cursvc: \"([^\"]*)\" "
    "\"([^\"]*)\" thread  0x[0-9a-f]+$"));

struct Change
{
    QString name;
    QString value;
};

struct Device
{
    QHash<QString, QStringList> dependents;
    QHash<QString, bool> restart;
};

bool isSupervision(const Entry& e)
{
    if (e.kind == Entry::Log) {
        return e.message.text.startsWith(QLatin1String("[exeSVC] --------- onService"));
    }
    static const QStringList apis = { QStringLiteral("ServiceManager::dependentModules"),
        QStringLiteral("ServiceManager::needRestart"),
        QStringLiteral("ServiceManager::startService"),
        QStringLiteral("ModuleManager::disableModule"),
        QStringLiteral("ModuleManager::enableModule") };
    return apis.contains(e.call.api);
}

QString q(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Replays the delivered state changes, as their entry lines show them, through
// the recovery state machine and compares every change's lines and framework
// calls and the recovery state its entry line prints with the model's. Returns
// the delivered changes; an empty `failure` means all matched.
QList<Change> replaySupervision(const QList<Entry>& entries, const Device& device, QString* failure,
    QStringList* disabledAtEnd = nullptr)
{
    QList<Change> delivered;
    QString recovering; // empty: idle (names in these tests are never empty)
    QStringList disabled;
    QStringList expected;
    QStringList actual;
    auto flush = [&]() {
        if (failure->isEmpty() && actual != expected) {
            *failure
                = QStringLiteral("after change %1 (%2 %3): expected\n  %4\nactual\n  %5")
                      .arg(delivered.size())
                      .arg(delivered.isEmpty() ? QString() : delivered.last().name,
                          delivered.isEmpty() ? QString() : delivered.last().value,
                          expected.join(QLatin1String("\n  ")), actual.join(QLatin1String("\n  ")));
        }
        expected.clear();
        actual.clear();
    };
    for (const Entry& e : entries) {
        if (!isSupervision(e))
            continue;
        const QRegularExpressionMatch m
            = e.kind == Entry::Log ? kEntryLine.match(e.message.text) : QRegularExpressionMatch();
        if (!m.hasMatch()) {
            actual << Journal::format(e);
            continue;
        }
        flush();
        if (!failure->isEmpty())
            return delivered;
        const Change change { m.captured(2), m.captured(3) };
        delivered << change;
        if (m.captured(1) != recovering) {
            *failure = QStringLiteral("change %1 (%2 %3) shows resumeSvc %4, model %5")
                           .arg(delivered.size())
                           .arg(change.name, change.value, q(m.captured(1)), q(recovering));
            return delivered;
        }
        if (change.value == QLatin1String("stopped")) {
            if (!recovering.isEmpty()) {
                expected << QStringLiteral(
                    "D [exeSVC] --------- onServiceStop 387 another svc recovering");
                continue;
            }
            const QStringList modules = device.dependents.value(change.name);
            const bool restart = device.restart.value(change.name);
            expected << QStringLiteral("ServiceManager::dependentModules(%1)").arg(q(change.name))
                     << QStringLiteral("ServiceManager::needRestart(%1)").arg(q(change.name));
            for (const QString& module : modules) {
                expected << QStringLiteral(
                    "D [exeSVC] --------- onServiceStop 395 disable module  %1")
                                .arg(q(module))
                         << QStringLiteral("ModuleManager::disableModule(%1, 0)").arg(q(module));
            }
            if (!modules.isEmpty()) {
                recovering = change.name;
                disabled = modules;
            }
            if (restart || !recovering.isEmpty()) {
                expected << QStringLiteral("D [exeSVC] --------- onServiceStop 404 start svc  %1")
                                .arg(q(change.name))
                         << QStringLiteral("ServiceManager::startService(%1)").arg(q(change.name));
            } else {
                expected << QStringLiteral(
                    "D [exeSVC] --------- onServiceStop 407 needn't start svc  %1")
                                .arg(q(change.name));
            }
        } else if (change.value == QLatin1String("running") && change.name == recovering) {
            for (const QString& module : disabled) {
                expected << QStringLiteral(
                    "D [exeSVC] --------- onServiceStart 416 enable module  %1")
                                .arg(q(module))
                         << QStringLiteral("ModuleManager::enableModule(%1, 0)").arg(q(module));
            }
            recovering.clear();
            disabled.clear();
        }
    }
    flush();
    if (disabledAtEnd)
        *disabledAtEnd = disabled;
    return delivered;
}

// The calls of the stand-in's ServiceManager::serviceStateChanged, emitted in
// the calling thread.
void emitChanges(const QList<Change>& changes)
{
    for (const Change& c : changes)
        platformsim::emitServiceStateChanged(c.name, c.value);
}

} // namespace

class tst_Stress : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qunsetenv("SDK_STEP1_START");
        qunsetenv("SDK_LATE_START");
        qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
        libcspy::setSleepForwarding(false);
    }

    void stopAndDestructionAtEveryPointOfAWaitingBootStage();
    void floodOfRequestsAndStateChangesFromForeignThreads();
    void serviceStormWhileAnotherServiceStops();
};

// 200 rounds: a direct or normal stage waits for one to three services and is
// stopped, or its front end destroyed, before it runs, at its k-th readiness
// check, while its last check succeeds, or while it loads its plug-ins.
void tst_Stress::stopAndDestructionAtEveryPointOfAWaitingBootStage()
{
    enum Point { BeforeStage, DuringWait, LastCheckSucceeds, DuringLoads, PointCount };
    std::mt19937 rng(kSeed);
    int rounds[PointCount][2] = {};

    for (int round = 0; round < 200; ++round) {
        const Point point = static_cast<Point>(round % PointCount);
        const bool destroyOnly = (rng() % 2) == 1; // else stop(false) first, then destroy
        const bool direct = (rng() % 2) == 0;
        const int serviceCount = 1 + static_cast<int>(rng() % 3);
        const int k = 1 + static_cast<int>(rng() % 4);
        ++rounds[point][destroyOnly ? 1 : 0];
        const QString context
            = QStringLiteral("round %1, point %2, %3, %4 stage, %5 services, k %6")
                  .arg(round)
                  .arg(point)
                  .arg(destroyOnly ? "destroy" : "stop+destroy", direct ? "direct" : "normal")
                  .arg(serviceCount)
                  .arg(k);

        Journal journal;
        QStringList services;
        for (int i = 0; i < serviceCount; ++i)
            services << QStringLiteral("stress.svc%1").arg(i);
        const QString last = services.last();
        qputenv(direct ? "SDK_STEP1_START" : "SDK_LATE_START", services.join(';').toUtf8());
        qunsetenv(direct ? "SDK_LATE_START" : "SDK_STEP1_START");
        // Every service but the last runs from the start; the last one only
        // where the point needs it.
        for (int i = 0; i + 1 < serviceCount; ++i)
            platformsim::presetProperty(services.at(i), QStringLiteral("running"));
        if (point == DuringLoads || (point == BeforeStage && rng() % 2))
            platformsim::presetProperty(last, QStringLiteral("running"));

        Gate first;
        Gate second;
        std::unique_ptr<HoldAt> hold;
        std::unique_ptr<HoldAt> holdSecond;
        if (point == DuringWait)
            hold = std::make_unique<HoldAt>(first, readOf(last), k);
        if (point == LastCheckSucceeds) {
            hold = std::make_unique<HoldAt>(first, readOf(last, "stopped"), k);
            holdSecond = std::make_unique<HoldAt>(second, readOf(last, "running"), 1);
        }
        if (point == DuringLoads) {
            hold = std::make_unique<HoldAt>(first,
                callOf(direct ? "ActivityManager::loadPlugins" : "ModuleManager::loadPlugins"), 1);
        }
        Gate& atPoint = point == LastCheckSucceeds ? second : first;

        auto* control = new SvcControl;
        QPointer<ExeSvcControl> worker = SvcControlPrivate::worker(*control);
        QPointer<QThread> thread = worker->thread();
        std::atomic<int> ready { 0 };
        std::atomic<int> stopped { 0 };
        connect(
            worker, &ExeSvcControl::stageReady, worker, [&ready](SvcControl::ExeStage) { ++ready; },
            Qt::DirectConnection);
        connect(
            worker, &ExeSvcControl::stopped, worker, [&stopped] { ++stopped; },
            Qt::DirectConnection);

        control->exeStage(direct ? SvcControl::DirectStage : SvcControl::NormalStage, false);

        if (point == LastCheckSucceeds) {
            QVERIFY2(first.waitReached(), qPrintable(context));
            platformsim::presetProperty(last, QStringLiteral("running"));
            first.release();
        }
        if (point != BeforeStage)
            QVERIFY2(atPoint.waitReached(), qPrintable(context));

        if (destroyOnly) {
            ReleaseOnLine releaser(atPoint, isDestructorLine);
            delete control;
        } else {
            control->stop(false);
            atPoint.release();
            QTRY_VERIFY2(thread->isFinished(), qPrintable(context));
            delete control;
        }
        atPoint.release(); // a stage that never reached its point
        hold.reset();
        holdSecond.reset();

        // The thread ended (QThread refuses to die while it runs) and the
        // worker is gone, after the front end's own line.
        QVERIFY2(thread.isNull(), qPrintable(context));
        QVERIFY2(worker.isNull(), qPrintable(context));
        const QStringList texts = journal.texts();
        QCOMPARE(texts.count(QStringLiteral("[exeSVC] ~ExeSvcControl")), 1);
        QVERIFY(texts.indexOf(QStringLiteral("[exeSVC] ~SvcControl"))
            < texts.indexOf(QStringLiteral("[exeSVC] ~ExeSvcControl")));

        const QString runName
            = direct ? QStringLiteral("directStageRun") : QStringLiteral("normalStageRun");
        const int started
            = countStarting(journal, QStringLiteral("[exeSVC] exeSvcControl thread  ") + runName);
        QVERIFY2(started <= 1, qPrintable(context));
        QVERIFY2(ready + stopped == started,
            qPrintable(context
                + QStringLiteral(": ready %1, stopped %2, started %3")
                      .arg(ready.load())
                      .arg(stopped.load())
                      .arg(started)));

        const int loads = journal.count(QStringLiteral("ModuleManager::loadPlugins"))
            + journal.count(QStringLiteral("ActivityManager::loadPlugins"));
        const QString readyText = direct ? QStringLiteral("[exeSVC] emit direct stage ready  ")
                                         : QStringLiteral("[exeSVC] emit normal stage ready ");
        if (ready == 1) {
            QCOMPARE(loads, 2);
            QCOMPARE(countStarting(journal, readyText), 1);
            if (!direct)
                QCOMPARE(platformsim::propertyValue(QStringLiteral("ro.systemstartup.done")),
                    QStringLiteral("1"));
        } else {
            QVERIFY2(loads == 0, qPrintable(context));
            QCOMPARE(countStarting(journal, readyText), 0);
            QVERIFY(!platformsim::hasProperty(QStringLiteral("ro.systemstartup.done")));
        }

        // Where the stop comes before the worker goes on, the outcome is fixed.
        if (!destroyOnly && (point == DuringWait || point == LastCheckSucceeds)) {
            QVERIFY2(stopped == 1 && ready == 0, qPrintable(context));
        }
        if (point == DuringLoads)
            QVERIFY2(ready == 1 && stopped == 0, qPrintable(context));
    }
    figure(
        "stop/destruction rounds: before %d+%d, during wait %d+%d, last check %d+%d, loads %d+%d "
        "(stop+destroy + destroy)",
        rounds[0][0], rounds[0][1], rounds[1][0], rounds[1][1], rounds[2][0], rounds[2][1],
        rounds[3][0], rounds[3][1]);
}

// 10,000 queued stage requests from the host thread while three foreign
// threads deliver 10,000 service state changes. The requests are cheap: the
// high-priority stage without a record and the resume stage out of resume
// mode each write one critical line, values outside the stages write nothing.
void tst_Stress::floodOfRequestsAndStateChangesFromForeignThreads()
{
    const int kRequests = 10000;
    const int kChanges = 10000;
    const int kThreads = 3;
    std::mt19937 rng(kSeed + 1);

    Journal journal;
    Device device;
    QList<Change> perThread[kThreads];
    for (int t = 0, total = 0; t < kThreads; ++t) {
        const int share = kChanges / kThreads + (t < kChanges % kThreads ? 1 : 0);
        for (int j = 0; perThread[t].size() < share; ++j) {
            const QString name = QStringLiteral("flood%1.%2").arg(t).arg(j);
            const int modules = static_cast<int>(rng() % 3);
            QStringList list;
            for (int m = 0; m < modules; ++m)
                list << QStringLiteral("%1.m%2").arg(name).arg(m);
            device.dependents.insert(name, list);
            device.restart.insert(name, rng() % 2);
            platformsim::setDependentModules(name, list);
            platformsim::setNeedRestart(name, device.restart.value(name));
            perThread[t] << Change { name, QStringLiteral("stopped") };
            if (perThread[t].size() < share && rng() % 8 == 0)
                perThread[t] << Change { name, QStringLiteral("Running") }; // only logged
            if (perThread[t].size() < share)
                perThread[t] << Change { name, QStringLiteral("running") };
        }
        total += perThread[t].size();
        Q_UNUSED(total);
    }

    QList<int> requests;
    QString requestedOrder;
    for (int i = 0; i < kRequests; ++i) {
        const unsigned r = rng() % 10;
        // 6 and 7 are no stage; the enumeration holds no other value outside
        // the stages without undefined behaviour.
        const int stage = r == 0 ? 7
            : r == 1             ? 6
                     : (r % 2 ? int(SvcControl::HighPriorityStage) : int(SvcControl::ResumeStage));
        requests << stage;
        if (stage == SvcControl::HighPriorityStage)
            requestedOrder += QLatin1Char('H');
        else if (stage == SvcControl::ResumeStage)
            requestedOrder += QLatin1Char('R');
    }

    SvcControl control;
    ExeSvcControl* worker = SvcControlPrivate::worker(control);
    std::atomic<bool> done { false };
    QSharedPointer<vxappframework::ServiceManager> serviceManager
        = vxappframework::ServiceManager::self();
    connect(serviceManager.data(), &vxappframework::ServiceManager::serviceStateChanged, worker,
        [&done](const QString& name, const QString&) {
            if (name == QLatin1String("flood.end"))
                done = true;
        });
    control.exeStage(static_cast<SvcControl::ExeStage>(7), false); // starts the worker thread
    requests.prepend(7);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&perThread, t] { emitChanges(perThread[t]); });
    for (int i = 1; i < requests.size(); ++i)
        control.exeStage(static_cast<SvcControl::ExeStage>(requests.at(i)), false);
    for (std::thread& t : threads)
        t.join();
    platformsim::emitServiceStateChanged(QStringLiteral("flood.end"), QStringLiteral("end"));
    QTRY_VERIFY_WITH_TIMEOUT(done, 600000);

    const Qt::HANDLE workerThread = [&] {
        for (const testsupport::Message& m : journal.messages()) {
            if (m.text.startsWith(QLatin1String("[exeSVC] --------- onServiceStateChanged 79")))
                return m.thread;
        }
        return Qt::HANDLE(nullptr);
    }();
    QVERIFY(workerThread && workerThread != QThread::currentThreadId());

    // Each request ran once, in request order, in the worker thread.
    QString ranOrder;
    for (const testsupport::Message& m : journal.messages()) {
        if (m.text == QLatin1String("[exeSVC] line: 344 no high priority activity.\n")) {
            ranOrder += QLatin1Char('H');
            QCOMPARE(m.thread, workerThread);
        } else if (m.text == QLatin1String("[exeSVC] line: 430 not in resume mode\n")) {
            ranOrder += QLatin1Char('R');
            QCOMPARE(m.thread, workerThread);
        }
    }
    QCOMPARE(ranOrder.size(), requestedOrder.size());
    QVERIFY(ranOrder == requestedOrder);

    // Each change was handled once, each thread's in its own order, and the
    // recovery state was consistent after every one of them.
    QString failure;
    QList<Change> delivered
        = replaySupervision(journal.entries(Journal::Logs | Journal::Calls), device, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!delivered.isEmpty());
    QCOMPARE(delivered.last().name, QStringLiteral("flood.end"));
    delivered.removeLast();
    QCOMPARE(delivered.size(), kChanges);
    for (int t = 0; t < kThreads; ++t) {
        const QString prefix = QStringLiteral("flood%1.").arg(t);
        QList<Change> seen;
        for (const Change& c : delivered) {
            if (c.name.startsWith(prefix))
                seen << c;
        }
        QCOMPARE(seen.size(), perThread[t].size());
        for (int i = 0; i < seen.size(); ++i) {
            if (seen.at(i).name != perThread[t].at(i).name
                || seen.at(i).value != perThread[t].at(i).value)
                QFAIL(qPrintable(QStringLiteral("thread %1, change %2: %3 %4, sent %5 %6")
                                     .arg(t)
                                     .arg(i)
                                     .arg(seen.at(i).name, seen.at(i).value,
                                         perThread[t].at(i).name, perThread[t].at(i).value)));
        }
    }
    figure("flood: %d stage requests, %d state changes from %d threads", kRequests, kChanges,
        kThreads);
}

// A service stops and runs again 1,000 times; during each recovery another
// service stops (and sometimes runs), while a second thread stops and runs a
// noise service. Once the recovering service runs, none of its modules stays
// disabled, and no module is ever enabled that was not disabled.
void tst_Stress::serviceStormWhileAnotherServiceStops()
{
    const int kCycles = 1000;
    std::mt19937 rng(kSeed + 2);

    Journal journal;
    Device device;
    device.dependents.insert(QStringLiteral("storm.main"),
        { QStringLiteral("mod.display"), QStringLiteral("mod.audio") });
    device.dependents.insert(QStringLiteral("storm.other"),
        { QStringLiteral("mod.audio"), QStringLiteral("mod.radio") });
    // The noise service has no module: it is started again on its own and
    // never opens a recovery, so the storm's recoveries stay one per cycle.
    device.dependents.insert(QStringLiteral("storm.noise"), {});
    device.restart.insert(QStringLiteral("storm.noise"), true);
    for (auto it = device.dependents.cbegin(); it != device.dependents.cend(); ++it) {
        platformsim::setDependentModules(it.key(), it.value());
        platformsim::setNeedRestart(it.key(), device.restart.value(it.key()));
    }

    QList<Change> storm;
    QList<Change> noise;
    for (int i = 0; i < kCycles; ++i) {
        storm << Change { QStringLiteral("storm.main"), QStringLiteral("stopped") }
              << Change { QStringLiteral("storm.other"), QStringLiteral("stopped") };
        if (rng() % 3 == 0)
            storm << Change { QStringLiteral("storm.other"), QStringLiteral("running") };
        if (rng() % 5 == 0)
            storm << Change { QStringLiteral("storm.main"), QStringLiteral("stopped") };
        storm << Change { QStringLiteral("storm.main"), QStringLiteral("running") };
        noise << Change { QStringLiteral("storm.noise"), QStringLiteral("stopped") }
              << Change { QStringLiteral("storm.noise"), QStringLiteral("running") };
    }

    SvcControl control;
    ExeSvcControl* worker = SvcControlPrivate::worker(control);
    std::atomic<bool> done { false };
    QSharedPointer<vxappframework::ServiceManager> serviceManager
        = vxappframework::ServiceManager::self();
    connect(serviceManager.data(), &vxappframework::ServiceManager::serviceStateChanged, worker,
        [&done](const QString& name, const QString&) {
            if (name == QLatin1String("storm.end"))
                done = true;
        });
    control.exeStage(static_cast<SvcControl::ExeStage>(6), false); // starts the worker thread

    std::thread stormThread([&storm] { emitChanges(storm); });
    std::thread noiseThread([&noise] { emitChanges(noise); });
    stormThread.join();
    noiseThread.join();
    // Whatever recovery the interleaving left open ends with its service running.
    emitChanges({ { QStringLiteral("storm.noise"), QStringLiteral("running") },
        { QStringLiteral("storm.other"), QStringLiteral("running") },
        { QStringLiteral("storm.main"), QStringLiteral("running") },
        { QStringLiteral("storm.end"), QStringLiteral("end") } });
    QTRY_VERIFY_WITH_TIMEOUT(done, 600000);

    const QList<Entry> entries = journal.entries(Journal::Logs | Journal::Calls);
    QString failure;
    QStringList disabledAtEnd;
    const QList<Change> delivered = replaySupervision(entries, device, &failure, &disabledAtEnd);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(delivered.size(), storm.size() + noise.size() + 4);
    QVERIFY(disabledAtEnd.isEmpty());

    // The framework's own view: the modules disabled and not yet enabled.
    QStringList down;
    int recoveries = 0;
    QString recovering;
    for (const Entry& e : entries) {
        if (e.kind == Entry::Log) {
            const QRegularExpressionMatch m = kEntryLine.match(e.message.text);
            if (m.hasMatch()) {
                // The change before this one has been handled in full.
                if (!recovering.isEmpty() && m.captured(1).isEmpty())
                    QVERIFY2(down.isEmpty(),
                        qPrintable(recovering + QLatin1String(": ") + down.join(',')));
                recovering = m.captured(1);
            }
            continue;
        }
        const QString module = e.call.args.value(0).toString();
        if (e.call.api == QLatin1String("ModuleManager::disableModule")) {
            QVERIFY2(!down.contains(module), qPrintable(module));
            down << module;
            if (down.size() == 1)
                ++recoveries;
        } else if (e.call.api == QLatin1String("ModuleManager::enableModule")) {
            QVERIFY2(down.removeOne(module),
                qPrintable(QStringLiteral("enabled, never disabled: ") + module));
        }
    }
    QVERIFY(down.isEmpty());
    QCOMPARE(recoveries, kCycles);
    QVERIFY(journal.texts().count(
                QStringLiteral("[exeSVC] --------- onServiceStop 387 another svc recovering"))
        >= kCycles);
    figure("storm: %d state changes, %d recoveries", int(delivered.size()), recoveries);
}

QTEST_GUILESS_MAIN(tst_Stress)
#include "tst_stress.moc"
