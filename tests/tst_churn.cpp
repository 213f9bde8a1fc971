// Churn of the sequencer in one process: round after round a front end gets
// 3 to 5 queued stages, hibernation ones included, while another thread
// feeds service state changes, and the round ends in one of several ways.
// Seeded (ZUD_CHURN_SEED; ZUD_CHURN_ROUNDS sets the number of rounds), each
// round bounded by a watchdog. Checked: no front end signal arrives after the
// front end is gone, and threads, descriptors and heap in use return to
// where they were. Under the sanitizers the same rounds look for races,
// leaks and use after free.
#include "exesvc_svc_p.h"
#include "gate.h"
#include "libc_spy.h"

#include <platformsim/platformsim.h>

#include <QDir>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <thread>

using testsupport::callOf;
using testsupport::Gate;
using testsupport::HoldAt;
using testsupport::ReleaseOnLine;
using testsupport::Watchdog;

namespace {

const unsigned kDefaultSeed = 20261224;
const int kDefaultRounds = 1000;

enum class Ending {
    DestroyWhileWaiting,
    StopThenDestroy,
    StopAndWait,
    DeleteLater,
    DeleteFromStageReady,
    DestroyDuringHibernate,
    DestroyWhenIdle,
    Count
};

const char* endingName(Ending ending)
{
    switch (ending) {
    case Ending::DestroyWhileWaiting: return "destroy while waiting";
    case Ending::StopThenDestroy: return "stop(false), then destroy";
    case Ending::StopAndWait: return "stop(true)";
    case Ending::DeleteLater: return "deleteLater";
    case Ending::DeleteFromStageReady: return "delete from a stageReady slot";
    case Ending::DestroyDuringHibernate: return "destroy during a hibernate stage";
    case Ending::DestroyWhenIdle: return "destroy when idle, after the service changes";
    case Ending::Count: break;
    }
    return "?";
}

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

int entriesIn(const char* dir)
{
    return QDir(QLatin1String(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

// Bytes the heap has handed out and not got back.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks) + qint64(mallinfo2().hblkhd);
}

bool isDestructorLine(const QString& text)
{
    return text == QLatin1String("[exeSVC] ~SvcControl");
}

// Runs this thread's event loop until `done`; the round's watchdog bounds
// it. Faster than QTRY's polling, which would set the pace of the rounds.
template <typename F> void spinUntil(F done)
{
    while (!done()) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
}

// The sequencer's lines are many and say nothing here.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

const QStringList kServices = { "svc.a", "svc.b", "svc.boot" };

} // namespace

class TestChurn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rounds();

private:
    void round(std::mt19937& random, Ending ending);

    QtMessageHandler m_previous = nullptr;
    int m_lateSignals = 0;
    // Made before any worker thread, so that its own making orders nothing.
    std::atomic<int> m_drained { 0 };
};

void TestChurn::initTestCase()
{
    libcspy::setSleepForwarding(false);
    m_previous = qInstallMessageHandler(quiet);
}

void TestChurn::cleanupTestCase()
{
    qInstallMessageHandler(m_previous);
    qunsetenv("SDK_STEP1_START");
    qunsetenv("SDK_LATE_START");
    platformsim::reset();
}

void TestChurn::rounds()
{
    const unsigned seed = unsigned(envNumber("ZUD_CHURN_SEED", int(kDefaultSeed)));
    const int rounds = envNumber("ZUD_CHURN_ROUNDS", kDefaultRounds);
    std::printf("FIGURE : seed %u, %d rounds\n", seed, rounds);
    std::fflush(stdout);
    std::mt19937 random(seed);

    // A first round of each ending settles what Qt and the stand-in keep
    // for good (meta-types, thread-local data, caches).
    for (int e = 0; e < int(Ending::Count) && !QTest::currentTestFailed(); ++e)
        round(random, Ending(e));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int threads = entriesIn("/proc/self/task");
    const int descriptors = entriesIn("/proc/self/fd");
    const qint64 heap = heapInUse();

    for (int i = 0; i < rounds && !QTest::currentTestFailed(); ++i)
        round(random, Ending(std::uniform_int_distribution<int>(0, int(Ending::Count) - 1)(random)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(m_lateSignals, 0);
    // A thread that has ended may still be leaving the kernel's list, at
    // the end as when the count was taken.
    QTRY_VERIFY2(entriesIn("/proc/self/task") <= threads,
        qPrintable(QStringLiteral("%1 threads, %2 before")
                       .arg(entriesIn("/proc/self/task"))
                       .arg(threads)));
    QCOMPARE(entriesIn("/proc/self/fd"), descriptors);
    const qint64 grown = heapInUse() - heap;
    std::printf("FIGURE : heap in use grew by %lld bytes over %d rounds\n", grown, rounds);
    std::fflush(stdout);
    // Far less than one round's worth per round: a front end with its
    // worker and thread takes some tens of KiB.
    QVERIFY2(grown < 256 * 1024, qPrintable(QStringLiteral("heap grew by %1 bytes").arg(grown)));
}

void TestChurn::round(std::mt19937& random, Ending ending)
{
    auto pick = [&random](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    Watchdog watchdog(std::chrono::seconds(120), [ending] {
        std::fprintf(stderr, "tst_churn: a round ending with %s hung\n", endingName(ending));
        std::abort();
    });

    platformsim::reset();
    platformsim::setDependentModules("svc.a", { "mod.a1", "mod.a2" });
    platformsim::setNeedRestart("svc.a", false);
    platformsim::setDependentModules("svc.b", { "mod.b" });
    platformsim::setNeedRestart("svc.b", true);
    qputenv("SDK_STEP1_START", "svc.boot");
    qputenv("SDK_LATE_START", "svc.boot");
    // A waiting round waits for good; a stageReady round finds it running;
    // in the others the boot stages either wait or go through, and then the
    // worker handles the state changes while it is idle.
    const bool bootRuns = ending == Ending::DeleteFromStageReady || ending == Ending::DestroyWhenIdle
        || (ending != Ending::DestroyWhileWaiting && pick(0, 1) == 1);
    platformsim::presetProperty("svc.boot", bootRuns ? "running" : "stopped");

    QList<SvcControl::ExeStage> stages;
    if (ending == Ending::DestroyWhileWaiting || ending == Ending::DeleteFromStageReady)
        stages << (pick(0, 1) ? SvcControl::DirectStage : SvcControl::NormalStage);
    else if (ending == Ending::DestroyDuringHibernate)
        stages << SvcControl::HibernateStage;
    // After the first, any stage but a hibernate stage: the rounds end with
    // this thread blocked in a stop, and a hibernate stage that ran then
    // would wait its second for this thread to clear the pixmap cache.
    const int count = pick(3, 5);
    while (stages.size() < count) {
        const SvcControl::ExeStage stage = SvcControl::ExeStage(pick(0, 5));
        if (stage != SvcControl::HibernateStage)
            stages << stage;
    }

    auto* control = new SvcControl;
    QPointer<SvcControl> alive(control);
    std::atomic<bool> gone { false };
    connect(control, &QObject::destroyed, this, [&gone] { gone = true; });
    auto late = [this, &gone] {
        if (gone)
            ++m_lateSignals;
    };
    connect(control, &SvcControl::stageReady, this, late);
    connect(control, &SvcControl::stopped, this, late);
    connect(control, &SvcControl::finished, this, late);
    if (ending == Ending::DeleteFromStageReady) {
        connect(control, &SvcControl::stageReady, this, [&alive] { delete alive.data(); });
    }

    // The feeder: state changes of the supervised services and of the one
    // the boot stages wait for, from a thread of its own.
    const unsigned feedSeed = unsigned(random());
    const int changes = pick(4, 24);
    std::thread feeder([feedSeed, changes, bootRuns] {
        std::mt19937 feed(feedSeed);
        for (int i = 0; i < changes; ++i) {
            const QString name = kServices.at(int(feed() % unsigned(kServices.size())));
            // The service the boot stages wait for keeps its state.
            const bool running
                = name == QLatin1String("svc.boot") ? bootRuns : bool(feed() % 2);
            const QString value = QLatin1String(running ? "running" : "stopped");
            platformsim::presetProperty(name, value);
            platformsim::emitServiceStateChanged(name, value);
            if (feed() % 4 == 0)
                std::this_thread::yield();
        }
    });

    // Where a round ends with the worker at a known point, the worker is
    // held there until the front end's destructor has begun.
    Gate gate;
    std::unique_ptr<HoldAt> hold;
    if (ending == Ending::DestroyWhileWaiting)
        hold = std::make_unique<HoldAt>(gate, callOf("property_get"), pick(1, 3));
    else if (ending == Ending::DestroyDuringHibernate)
        hold = std::make_unique<HoldAt>(gate, callOf("malloc_trim"), 1);

    for (const SvcControl::ExeStage stage : qAsConst(stages))
        control->exeStage(stage, false);

    switch (ending) {
    case Ending::DestroyWhileWaiting:
    case Ending::DestroyDuringHibernate: {
        // With this thread's event loop running: a hibernate stage hands
        // the clearing of the pixmap cache to it.
        spinUntil([&gate] { return gate.isReached(); });
        ReleaseOnLine releaser(gate, isDestructorLine);
        delete control;
        break;
    }
    case Ending::StopThenDestroy:
        for (int i = pick(0, 3); i > 0; --i)
            QCoreApplication::processEvents();
        control->stop(false);
        delete control;
        break;
    case Ending::StopAndWait:
        for (int i = pick(0, 3); i > 0; --i)
            QCoreApplication::processEvents();
        control->stop(true);
        QCoreApplication::processEvents();
        delete control;
        break;
    case Ending::DeleteLater:
        control->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        break;
    case Ending::DeleteFromStageReady:
        spinUntil([&alive] { return alive.isNull(); });
        break;
    case Ending::DestroyWhenIdle: {
        // Once the worker has handled every change (a functor queued behind
        // them has run), as a host destroys a sequencer that has been
        // running for a while. The flag is relaxed on purpose: it orders
        // nothing for ThreadSanitizer, so the destruction is ordered after
        // the worker's last slot by the library alone.
        feeder.join();
        const int drained = m_drained.load(std::memory_order_relaxed) + 1;
        QMetaObject::invokeMethod(
            SvcControlPrivate::worker(*control),
            [this] { m_drained.fetch_add(1, std::memory_order_relaxed); }, Qt::QueuedConnection);
        while (m_drained.load(std::memory_order_relaxed) != drained)
            std::this_thread::yield();
        delete control;
        break;
    }
    case Ending::Count: break;
    }
    hold.reset();
    gate.release();
    if (feeder.joinable())
        feeder.join();
    QVERIFY(alive.isNull());
    // Whatever the front end's end still queued to this thread.
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestChurn)
#include "tst_churn.moc"
