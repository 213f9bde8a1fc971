// The front end: stage type, meta-object, construction, the worker thread,
// queued and direct stage requests, stopping, restarting and destruction.
//
// The direct and the normal stage serve as probes: the service named in
// SDK_STEP1_START / SDK_LATE_START is preset to "running", so they complete
// at once with stageReady (or give up with stopped() once a stop is set).
#include "exesvc_svc_p.h"
#include "gate.h"
#include "journal.h"
#include "meta_methods.h"
#include "libc_spy.h"

#include <appframework/moduleinfo.h>

#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <climits>

using testsupport::callOf;
using testsupport::Entry;
using testsupport::Gate;
using testsupport::HoldAt;
using testsupport::Journal;
using testsupport::Message;
using testsupport::Watchdog;
using vxappframework::ActivityInfo_;

namespace {

// A stage as a spy recorded it: a value of the registered stage type.
SvcControl::ExeStage stageOf(const QVariant& value)
{
    if (value.userType() != QMetaType::type("SvcControl::ExeStage"))
        return static_cast<SvcControl::ExeStage>(-100);
    return *static_cast<const SvcControl::ExeStage*>(value.constData());
}

const char DIRECT_RUN[] = "[exeSVC] exeSvcControl thread  directStageRun ";
const char NORMAL_RUN[] = "[exeSVC] exeSvcControl thread  normalStageRun ";

QList<Message> runLines(const Journal& journal, const char* run)
{
    QList<Message> out;
    for (const Message& m : journal.messages()) {
        if (m.text.startsWith(QLatin1String(run)))
            out << m;
    }
    return out;
}

QList<SvcControl::ExeStage> stagesOf(const QSignalSpy& spy)
{
    QList<SvcControl::ExeStage> out;
    for (const QList<QVariant>& args : spy)
        out << stageOf(args.first());
    return out;
}

// A front end with its spies, made after the stage type is registered.
struct Front
{
    SvcControl control;
    QSignalSpy ready { &control, &SvcControl::stageReady };
    QSignalSpy stopped { &control, &SvcControl::stopped };
    QSignalSpy finished { &control, &SvcControl::finished };
    QThread* thread() const { return SvcControlPrivate::worker(control)->thread(); }
};

const char WAITS_FOR_STOP[] = "waits for the stopping worker thread";

} // namespace

class TestFrontend : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stageType();
    void metaObject();

    void construction_data();
    void construction();
    void stateChangesWaitForTheThread();

    void stopBeforeAnyQueuedRequest_data();
    void stopBeforeAnyQueuedRequest();
    void stopAfterThreadEnded();
    void stopWithoutWaiting();
    void queuedRequestsRunInOrder();
    void directRequestRunsInCaller();
    void queuedRequestAfterStop();
    void stopReachesWaitingStage();
    void queuedRequestWhileStopping();
    void requestsWhileStoppingKeepTheirOrder();
    void requestsQueuedBeforeStop();
    void destroyWithoutThread();
    void destroyWithRunningThread();
    void outOfRangeStage_data();
    void outOfRangeStage();

private:
    void probeServices();
};

void TestFrontend::init()
{
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
    qunsetenv("SDK_STEP1_START");
    qunsetenv("SDK_LATE_START");
    libcspy::setSleepForwarding(false);
}

void TestFrontend::cleanup()
{
    init();
}

// Call after the Journal is made (it resets the property store).
void TestFrontend::probeServices()
{
    qputenv("SDK_STEP1_START", "svc.direct");
    qputenv("SDK_LATE_START", "svc.normal");
    platformsim::presetProperty("svc.direct", "running");
    platformsim::presetProperty("svc.normal", "running");
}

// Runs first: nothing has made a front end yet.
void TestFrontend::stageType()
{
    QCOMPARE(QMetaType::type("SvcControl::ExeStage"), int(QMetaType::UnknownType));
    {
        Journal journal;
        SvcControl control;
        const int id = QMetaType::type("SvcControl::ExeStage");
        QVERIFY(id != int(QMetaType::UnknownType));
        QCOMPARE(QMetaType::sizeOf(id), 4);
        QCOMPARE(QByteArray(QMetaType::typeName(id)), QByteArray("SvcControl::ExeStage"));
    }
    QCOMPARE(int(sizeof(SvcControl::ExeStage)), 4);
    QCOMPARE(int(SvcControl::ResumeStage), 0);
    QCOMPARE(int(SvcControl::DirectStage), 1);
    QCOMPARE(int(SvcControl::NormalStage), 2);
    QCOMPARE(int(SvcControl::HighPriorityStage), 3);
    QCOMPARE(int(SvcControl::HibernateStage), 4);
    QCOMPARE(int(SvcControl::HibernateResumeStage), 5);
}

void TestFrontend::metaObject()
{
    const QMetaObject& mo = SvcControl::staticMetaObject;
    QCOMPARE(mo.className(), "SvcControl");
    QCOMPARE(mo.superClass(), &QObject::staticMetaObject);
    QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    QCOMPARE(mo.enumeratorCount(), mo.enumeratorOffset()); // the stage is no Q_ENUM
    QCOMPARE(mo.classInfoCount(), mo.classInfoOffset());

    testsupport::verifyOwnMethods(mo,
        {
            { QMetaMethod::Signal, "stageReady(SvcControl::ExeStage)", { "stage" } },
            { QMetaMethod::Signal, "stopped()", {} },
            { QMetaMethod::Signal, "runStage(SvcControl::ExeStage)", { "stage" } },
            { QMetaMethod::Signal, "finished()", {} },
            { QMetaMethod::Slot, "suspend()", {} },
            { QMetaMethod::Slot, "resume()", {} },
        });
    if (QTest::currentTestFailed())
        return;

    Journal journal;
    SvcControl control;
    QVERIFY(control.qt_metacast("SvcControl"));
    QVERIFY(!control.qt_metacast("ExeSvcControl"));
    QCOMPARE(control.metaObject(), &SvcControl::staticMetaObject);
}

// ---- construction ----------------------------------------------------------

void TestFrontend::construction_data()
{
    QTest::addColumn<QString>("resume");
    QTest::addColumn<bool>("resumeMode");
    QTest::addColumn<int>("clears");

    QTest::newRow("activity to resume") << "Act" << true << 0;
    QTest::newRow("nothing to resume") << QString() << false << 0;
    QTest::newRow("stale resume record") << "Gone" << false << 1;
}

void TestFrontend::construction()
{
    QFETCH(QString, resume);
    QFETCH(bool, resumeMode);
    QFETCH(int, clears);

    QStringList workerLines;
    {
        Journal journal;
        platformsim::setResumeActivity(resume);
        platformsim::setActivities({ ActivityInfo_ { "Act", "launch.Act", {} } });
        ExeSvcControl worker;
        workerLines = journal.lines(Journal::Everything);
    }

    Journal journal;
    platformsim::setResumeActivity(resume);
    platformsim::setActivities({ ActivityInfo_ { "Act", "launch.Act", {} } });
    QObject parent;
    auto* control = new SvcControl(&parent);
    QCOMPARE(control->parent(), &parent);

    // The worker's construction ran in full, in this thread, and the front
    // end adds nothing of its own.
    QCOMPARE(journal.lines(Journal::Everything), workerLines);
    for (const Message& m : journal.messages())
        QCOMPARE(m.thread, QThread::currentThreadId());
    QCOMPARE(control->isResumeMode(), resumeMode);
    QCOMPARE(journal.count("ActivityManager::clearResumeActivity"), clears);

    // The worker sits in a thread of its own, owned by the front end and not
    // yet started.
    ExeSvcControl* worker = SvcControlPrivate::worker(*control);
    QVERIFY(worker);
    QVERIFY(worker->parent() == nullptr);
    QThread* thread = worker->thread();
    QVERIFY(thread != QThread::currentThread());
    QCOMPARE(thread->parent(), control);
    QVERIFY(!thread->isRunning());
    QVERIFY(!thread->isFinished());
    QVERIFY(thread->objectName().isEmpty());

    // The thread object dies with the front end.
    QPointer<QThread> guard(thread);
    journal.clear();
    delete control;
    QVERIFY(guard.isNull());
    QCOMPARE(
        journal.lines(), (QStringList { "D [exeSVC] ~SvcControl", "D [exeSVC] ~ExeSvcControl" }));
}

void TestFrontend::stateChangesWaitForTheThread()
{
    Journal journal;
    Front front;
    journal.clear();

    // Subscribed at construction; the change waits in the worker's queue
    // while its thread has not started.
    platformsim::emitServiceStateChanged("svc.a", "idle");
    QCoreApplication::processEvents();
    QVERIFY(journal.lines().isEmpty());

    front.control.exeStage(static_cast<SvcControl::ExeStage>(7), false);
    QTRY_COMPARE(journal.messages().size(), 1);
    const Message changed = journal.messages().first();
    QCOMPARE(changed.line, 79);
    QVERIFY2(changed.text.startsWith(QLatin1String(
                 "[exeSVC] --------- onServiceStateChanged 79 resumeSvc: \"\" cursvc: \"svc.a\" "
                 "\"idle\" thread  0x")),
        qPrintable(changed.text));
    QVERIFY(changed.thread != QThread::currentThreadId());

    // Once running, later changes arrive on the worker thread as well.
    platformsim::emitServiceStateChanged("svc.b", "idle");
    QTRY_COMPARE(journal.messages().size(), 2);
    QCOMPARE(journal.messages().at(1).thread, changed.thread);
    front.control.stop(true);
}

// ---- stopping and the thread's life ------------------------------------------

void TestFrontend::stopBeforeAnyQueuedRequest_data()
{
    QTest::addColumn<bool>("waitForThread");
    QTest::newRow("stop(false)") << false;
    QTest::newRow("stop(true)") << true;
}

void TestFrontend::stopBeforeAnyQueuedRequest()
{
    QFETCH(bool, waitForThread);
    Journal journal;
    probeServices();
    Front front;
    journal.clear();

    front.control.stop(waitForThread);
    QCOMPARE(front.finished.count(), 1); // emitted inside stop
    QVERIFY(!front.thread()->isRunning());
    QVERIFY(journal.lines(Journal::Everything).isEmpty());

    // The worker's stop request was not set: a boot stage still completes.
    front.control.exeStage(SvcControl::DirectStage, true);
    QCOMPARE(stagesOf(front.ready), QList<SvcControl::ExeStage> { SvcControl::DirectStage });
    QCOMPARE(front.stopped.count(), 0);
    QCOMPARE(front.finished.count(), 1);
}

void TestFrontend::stopAfterThreadEnded()
{
    Journal journal;
    Front front;
    QSignalSpy started(front.thread(), &QThread::started);

    front.control.exeStage(static_cast<SvcControl::ExeStage>(7), false);
    QVERIFY(front.thread()->isRunning()); // started inside exeStage
    QCOMPARE(front.thread()->priority(), QThread::InheritPriority);
    QTRY_COMPARE(started.count(), 1);
    front.control.stop(true);
    QVERIFY(front.thread()->isFinished());
    // The thread's own finished() comes through the host's event loop.
    QTRY_COMPARE(front.finished.count(), 1);

    front.control.stop(true);
    QCOMPARE(front.finished.count(), 2);
    front.control.stop(false);
    QCOMPARE(front.finished.count(), 3);
    QCoreApplication::processEvents();
    QCOMPARE(front.finished.count(), 3);
}

void TestFrontend::stopWithoutWaiting()
{
    Journal journal;
    Front front;
    journal.clear();
    front.control.exeStage(static_cast<SvcControl::ExeStage>(7), false);
    QVERIFY(front.thread()->isRunning());

    front.control.stop(false);
    // Returns at once; the thread's end reaches the host through its loop.
    QCOMPARE(front.finished.count(), 0);
    QTRY_COMPARE(front.finished.count(), 1);
    QVERIFY(front.thread()->isFinished());
    QVERIFY(journal.lines().isEmpty());
}

// ---- stage requests ----------------------------------------------------------

void TestFrontend::queuedRequestsRunInOrder()
{
    Journal journal;
    probeServices();
    Front front;
    QSignalSpy started(front.thread(), &QThread::started);
    QList<QThread*> deliveredIn;
    connect(&front.control, &SvcControl::stageReady, this,
        [&deliveredIn] { deliveredIn << QThread::currentThread(); });
    journal.clear();

    front.control.exeStage(SvcControl::DirectStage, false);
    front.control.exeStage(SvcControl::NormalStage, false);
    QTRY_COMPARE(front.ready.count(), 2);
    QCOMPARE(stagesOf(front.ready),
        (QList<SvcControl::ExeStage> { SvcControl::DirectStage, SvcControl::NormalStage }));
    QCOMPARE(started.count(), 1);
    QCOMPARE(deliveredIn, (QList<QThread*> { QThread::currentThread(), QThread::currentThread() }));

    // Each ran once, in request order, on one thread that is not this one.
    const QList<Message> direct = runLines(journal, DIRECT_RUN);
    const QList<Message> normal = runLines(journal, NORMAL_RUN);
    QCOMPARE(direct.size(), 1);
    QCOMPARE(normal.size(), 1);
    QVERIFY(direct.first().thread != QThread::currentThreadId());
    QCOMPARE(normal.first().thread, direct.first().thread);
    const QStringList texts = journal.texts();
    QVERIFY(texts.indexOf(direct.first().text) < texts.indexOf(normal.first().text));
    for (const platformsim::Call& call : journal.calls()) {
        if (call.api.endsWith(QLatin1String("::loadPlugins")))
            QCOMPARE(call.thread, direct.first().thread);
    }
    QCOMPARE(front.stopped.count(), 0);
    front.control.stop(true);
}

void TestFrontend::directRequestRunsInCaller()
{
    Journal journal;
    probeServices();
    Front front;
    journal.clear();

    front.control.exeStage(SvcControl::DirectStage, true);
    // Delivered before exeStage returned, and the thread stays idle.
    QCOMPARE(stagesOf(front.ready), QList<SvcControl::ExeStage> { SvcControl::DirectStage });
    QVERIFY(!front.thread()->isRunning());
    const QList<Message> direct = runLines(journal, DIRECT_RUN);
    QCOMPARE(direct.size(), 1);
    QCOMPARE(direct.first().thread, QThread::currentThreadId());
    for (const Entry& e : journal.entries(Journal::Everything)) {
        const Qt::HANDLE thread = e.kind == Entry::Log ? e.message.thread : e.call.thread;
        QCOMPARE(thread, QThread::currentThreadId());
    }

    front.control.exeStage(SvcControl::NormalStage, true);
    QCOMPARE(stagesOf(front.ready),
        (QList<SvcControl::ExeStage> { SvcControl::DirectStage, SvcControl::NormalStage }));
    QCOMPARE(front.stopped.count(), 0);
}

void TestFrontend::queuedRequestAfterStop()
{
    Journal journal;
    probeServices();
    Front front;
    QSignalSpy started(front.thread(), &QThread::started);

    front.control.exeStage(static_cast<SvcControl::ExeStage>(7), false);
    front.control.stop(true);
    QTRY_COMPARE(front.finished.count(), 1);
    QVERIFY(!front.thread()->isRunning());
    journal.clear();

    // The thread starts again; the stage finds the stop request still set,
    // gives up, and the front end forwards that.
    front.control.exeStage(SvcControl::DirectStage, false);
    QVERIFY(front.thread()->isRunning());
    QVERIFY(front.stopped.wait());
    QCOMPARE(started.count(), 2);
    QCOMPARE(front.stopped.count(), 1);
    QCOMPARE(front.ready.count(), 0);
    const QList<Message> direct = runLines(journal, DIRECT_RUN);
    QCOMPARE(direct.size(), 1);
    QVERIFY(direct.first().thread != QThread::currentThreadId());
    QCOMPARE(journal.count("ModuleManager::loadPlugins"), 0);
    QCOMPARE(journal.count("ActivityManager::loadPlugins"), 0);

    // A direct request sees the flag too; stopped() arrives at once.
    front.control.exeStage(SvcControl::NormalStage, true);
    QCOMPARE(front.stopped.count(), 2);
    QCOMPARE(front.ready.count(), 0);
    QCOMPARE(runLines(journal, NORMAL_RUN).first().thread, QThread::currentThreadId());
    front.control.stop(true);
    QTRY_COMPARE(front.finished.count(), 2);
}

// A request made while a stop still winds the thread down waits for the
// thread to end and starts it again: it runs as a request after a stop does.
// The stop request crosses from this thread to a stage polling it in the
// worker thread with nothing else between them: after the stage has been
// seen waiting, this thread touches nothing the worker reads before the
// request. Under ThreadSanitizer this is where a request that is not atomic
// shows as a race.
void TestFrontend::stopReachesWaitingStage()
{
    Journal journal;
    qputenv("SDK_STEP1_START", "svc.never");
    Front front;
    front.control.exeStage(SvcControl::DirectStage, false);
    QTRY_VERIFY(journal.count("property_get") > 0);

    front.control.stop(true);

    QVERIFY(!front.thread()->isRunning());
    QTRY_COMPARE(front.stopped.count(), 1);
    QCOMPARE(front.ready.count(), 0);
    QCOMPARE(journal.count("ModuleManager::loadPlugins"), 0);
}

// A request made while the worker thread winds down returns at once: the
// worker is still held in the stopped stage when it does. Once the thread
// has ended the request starts it again and runs there, after finished().
void TestFrontend::queuedRequestWhileStopping()
{
    Journal journal;
    probeServices();
    Front front;
    connect(&front.control, &SvcControl::finished, this, [] { qDebug("host: finished"); });
    QSignalSpy started(front.thread(), &QThread::started);
    Gate gate;
    {
        HoldAt hold(gate, callOf("property_get"), 1);
        front.control.exeStage(SvcControl::DirectStage, false);
        QVERIFY(gate.waitReached()); // in the direct stage's first readiness check
        front.control.stop(false);
        {
            // A request that waited for the thread would wait for good.
            Watchdog watchdog(std::chrono::seconds(30), [&gate] { gate.release(); });
            front.control.exeStage(SvcControl::NormalStage, false);
        }
        QVERIFY2(!journal.texts().contains(QStringLiteral("[exeSVC] \"svc.direct\" is running")),
            "exeStage waited for the stopping thread");
        QVERIFY(front.thread()->isRunning());
        QCOMPARE(started.count(), 1);
        gate.release();
    }
    QTRY_COMPARE(front.stopped.count(), 2);
    QCOMPARE(started.count(), 2);
    QCOMPARE(front.ready.count(), 0);

    const QStringList lines = journal.lines();
    const int waits = lines.indexOf(QStringLiteral("D [exeSVC] exeStage 2 ") + WAITS_FOR_STOP);
    const QList<Message> normal = runLines(journal, NORMAL_RUN);
    QCOMPARE(normal.size(), 1);
    QVERIFY(waits >= 0);
    const int normalAt = lines.indexOf(QStringLiteral("D ") + normal.first().text);
    QVERIFY(lines.indexOf(QStringLiteral("D host: finished")) > waits);
    QVERIFY(normalAt > lines.indexOf(QStringLiteral("D host: finished")));
    QVERIFY(normal.first().thread != QThread::currentThreadId());
    QCOMPARE(journal.count("property_set"), 2); // each stage's start property
    QCOMPARE(journal.count("ModuleManager::loadPlugins"), 0);
    front.control.stop(true);
}

// Requests kept during a stop run in request order, and so does one made
// after the thread has ended but before its finished() has reached this
// thread: it goes behind the kept ones, not ahead of them.
void TestFrontend::requestsWhileStoppingKeepTheirOrder()
{
    Journal journal;
    probeServices();
    Front front;
    Gate gate;
    {
        HoldAt hold(gate, callOf("property_get"), 1);
        front.control.exeStage(SvcControl::DirectStage, false);
        QVERIFY(gate.waitReached());
        front.control.stop(false);
        {
            Watchdog watchdog(std::chrono::seconds(30), [&gate] { gate.release(); });
            front.control.exeStage(SvcControl::NormalStage, false);
            front.control.exeStage(SvcControl::DirectStage, false);
        }
        gate.release();
        // Ended, and this thread has not run its event loop since.
        QVERIFY(front.thread()->wait(60000));
    }
    front.control.exeStage(SvcControl::NormalStage, false);
    QTRY_COMPARE(front.stopped.count(), 4);
    front.control.stop(true);

    QStringList runs;
    for (const QString& text : journal.texts()) {
        if (text.startsWith(QLatin1String(DIRECT_RUN)))
            runs << QStringLiteral("direct");
        else if (text.startsWith(QLatin1String(NORMAL_RUN)))
            runs << QStringLiteral("normal");
    }
    QCOMPARE(runs, (QStringList { "direct", "normal", "direct", "normal" }));
    QCOMPARE(front.finished.count(), 1); // stop(true) above has not been delivered yet
    QCOMPARE(front.ready.count(), 0);
}

// A request queued behind a running stage and then stopped runs exactly
// once: before the thread ends, or when the next queued request starts the
// thread again, ahead of that request. Either way a boot stage gives up
// after writing its start property.
void TestFrontend::requestsQueuedBeforeStop()
{
    Journal journal;
    probeServices();
    Front front;
    Gate gate;
    {
        HoldAt hold(gate, callOf("property_get"), 1);
        front.control.exeStage(SvcControl::DirectStage, false);
        QVERIFY(gate.waitReached());
        front.control.exeStage(SvcControl::NormalStage, false);
        front.control.stop(false);
        gate.release();
        QTRY_COMPARE(front.finished.count(), 1);
    }
    front.control.exeStage(SvcControl::DirectStage, false);
    QTRY_COMPARE(front.stopped.count(), 3);
    front.control.stop(true);

    const QList<Message> direct = runLines(journal, DIRECT_RUN);
    const QList<Message> normal = runLines(journal, NORMAL_RUN);
    QCOMPARE(direct.size(), 2);
    QCOMPARE(normal.size(), 1);
    const QStringList texts = journal.texts();
    QVERIFY(texts.indexOf(normal.first().text) < texts.lastIndexOf(direct.last().text));
    QCOMPARE(journal.calls("property_set").size(), 3);
    QCOMPARE(journal.calls("property_set").at(1).args.value(0).toString(),
        QStringLiteral("ro.sdklate.start"));
    QCOMPARE(front.ready.count(), 0);
    QCOMPARE(journal.count("ModuleManager::loadPlugins"), 0);
}

void TestFrontend::destroyWithoutThread()
{
    Journal journal;
    auto* control = new SvcControl;
    QSignalSpy finished(control, &SvcControl::finished);
    connect(control, &SvcControl::finished, this, [] { qDebug("host: finished"); });
    journal.clear();

    delete control;
    QCOMPARE(finished.count(), 1);
    QCOMPARE(journal.lines(),
        (QStringList {
            "D [exeSVC] ~SvcControl", "D host: finished", "D [exeSVC] ~ExeSvcControl" }));
    QCOMPARE(journal.count("ServiceManager::self"), 1); // the worker unsubscribes
}

void TestFrontend::destroyWithRunningThread()
{
    Journal journal;
    probeServices();
    auto* control = new SvcControl;
    QSignalSpy ready(control, &SvcControl::stageReady);
    control->exeStage(SvcControl::DirectStage, false);
    QVERIFY(ready.wait());
    QPointer<QThread> thread(SvcControlPrivate::worker(*control)->thread());
    journal.clear();

    // Stops and waits for the thread, then deletes the worker in this thread.
    delete control;
    QVERIFY(thread.isNull());
    QCOMPARE(
        journal.lines(), (QStringList { "D [exeSVC] ~SvcControl", "D [exeSVC] ~ExeSvcControl" }));
    for (const Message& m : journal.messages())
        QCOMPARE(m.thread, QThread::currentThreadId());
}

void TestFrontend::outOfRangeStage_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("direct");
    for (int stage : { 7, -1, 6, INT_MIN }) {
        QTest::newRow(qPrintable(QStringLiteral("%1 queued").arg(stage))) << stage << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 direct").arg(stage))) << stage << true;
    }
}

void TestFrontend::outOfRangeStage()
{
    QFETCH(int, stage);
    QFETCH(bool, direct);
    Journal journal;
    probeServices();
    Front front;
    journal.clear();

    front.control.exeStage(static_cast<SvcControl::ExeStage>(stage), direct);
    if (direct) {
        QVERIFY(journal.lines(Journal::Everything).isEmpty());
        QVERIFY(!front.thread()->isRunning());
    } else {
        // A probe queued behind it: the request has been handled once the
        // probe has run, and it left no trace before the probe's lines.
        front.control.exeStage(SvcControl::DirectStage, false);
        QVERIFY(front.ready.wait());
        const QList<Message> probe = runLines(journal, DIRECT_RUN);
        QCOMPARE(probe.size(), 1);
        const QStringList texts = journal.texts();
        QCOMPARE(texts.first(), probe.first().text);
        QCOMPARE(journal.entries(Journal::Everything).first().kind, Entry::Log);
    }
    QCOMPARE(stagesOf(front.ready),
        direct ? QList<SvcControl::ExeStage>()
               : QList<SvcControl::ExeStage> { SvcControl::DirectStage });
    QCOMPARE(front.stopped.count(), 0);
    front.control.stop(true);
}

QTEST_GUILESS_MAIN(TestFrontend)
#include "tst_frontend.moc"
