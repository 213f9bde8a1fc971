// 4. A boot stage from a queued exeStage() to stageReady, beside the bare
// calls that it makes and one queued signal round trip, with every thread on
// one CPU and again with the host thread and the others on two; and the
// delay from a service turning "running" to the stage going on.
#include "bench_common.h"
#include "paired.h"

#include <appframework/activitymanager.h>
#include <appframework/modulemanager.h>
#include <cutils/properties.h>
#include <exesvc_svc_p.h>
#include <platformsim/platformsim.h>

#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <chrono>
#include <random>
#include <sched.h>
#include <thread>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

const char STEP1_KEY[] = "ro.sdkstep1.start";
const QStringList RUNNING = { QStringLiteral("vx.service.a"), QStringLiteral("vx.service.b"),
    QStringLiteral("vx.service.c") };

// The device's start property is read-only once set: clear it before each
// stage, so every run writes it as on a fresh boot (both sides do this).
void freshBoot()
{
    platformsim::presetProperty(QLatin1String(STEP1_KEY), QString());
}

void presetRunning()
{
    platformsim::resetProperties();
    for (const QString& s : RUNNING)
        platformsim::presetProperty(s, QStringLiteral("running"));
    qputenv("SDK_STEP1_START", RUNNING.join(QLatin1Char(';')).toUtf8());
}

struct StageRig
{
    SvcControl* control;
    QEventLoop loop;

    StageRig()
    {
        platformsim::resetFramework(); // no resume activity: a plain front end
        control = new SvcControl;
        QObject::connect(control, &SvcControl::stageReady, &loop, &QEventLoop::quit);
    }
    ~StageRig() { delete control; }
};

// What the direct stage asks of the platform when its services run: the
// start property, one read per service, two plug-in directories.
void bareCalls()
{
    static const QString activityDir = QStringLiteral("/application/lib/activity/directstage");
    static const QString moduleDir = QStringLiteral("/application/lib/module/directstage");
    benchmark::DoNotOptimize(property_set(STEP1_KEY, "1"));
    for (const QString& s : RUNNING) {
        char value[PROPERTY_VALUE_MAX] = {};
        property_get(s.toUtf8().constData(), value, "stopped");
        benchmark::DoNotOptimize(value);
    }
    vxappframework::ActivityManager::self()->loadPlugins(activityDir);
    vxappframework::ModuleManager::self()->loadPlugins(moduleDir);
}

// TZ set or not: unset, the C library looks at /etc/localtime again for each
// time of day that a debug line prints.
class TzSwitch
{
public:
    TzSwitch() : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) { }
    ~TzSwitch() { set(m_had); }
    void set(bool on)
    {
        if (on)
            qputenv("TZ", m_had ? m_old : QByteArray(":/etc/localtime"));
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace

// A request that crosses to a worker thread and a reply that crosses back,
// connected the way SvcControl connects its worker.
class Echo : public QObject
{
    Q_OBJECT
signals:
    void done(SvcControl::ExeStage stage);
public slots:
    void run(SvcControl::ExeStage stage) { emit done(stage); }
};

class Front : public QObject
{
    Q_OBJECT
signals:
    void request(SvcControl::ExeStage stage);
    void done(SvcControl::ExeStage stage);
};

namespace {

// Where the benchmark's threads run. The stage's worker thread and the
// round trip's thread are placed alike, so that the stage is compared with
// a floor that pays the same wake-ups: every thread on one CPU, or the host
// thread on one CPU and the other thread on another, where each crossing
// wakes a thread on the other CPU.
enum class Placement { OneCpu, AcrossCpus };

// The first two CPUs this process may run on; false when it has only one.
bool twoCpus(int* a, int* b)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            *(found++ ? b : a) = cpu;
    }
    return found == 2;
}

// Holds the calling thread on one CPU; threads it starts inherit that.
bool pinCurrentThread(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Pins the thread an object lives in, from inside that thread.
bool pinThreadOf(QObject* object, int cpu)
{
    bool pinned = false;
    QMetaObject::invokeMethod(
        object, [&pinned, cpu] { pinned = pinCurrentThread(cpu); }, Qt::BlockingQueuedConnection);
    return pinned;
}

// The host thread's CPUs, given back when the benchmark ends.
class Affinity
{
public:
    Affinity() { m_saved = sched_getaffinity(0, sizeof m_set, &m_set) == 0; }
    ~Affinity()
    {
        if (m_saved)
            sched_setaffinity(0, sizeof m_set, &m_set);
    }

private:
    cpu_set_t m_set;
    bool m_saved = false;
};

// The stage with debug output off and on, its bare calls, and a queued
// round trip connected as SvcControl connects its worker, side by side,
// every thread placed as `placement` says.
void sideBySide(benchmark::State& state, Placement placement)
{
    qRegisterMetaType<SvcControl::ExeStage>("SvcControl::ExeStage");
    const Affinity affinity;
    int host = 0;
    int other = 0;
    if (!twoCpus(&host, &other)) {
        state.SkipWithError("this process may run on one CPU only");
        return;
    }
    if (!pinCurrentThread(host)) {
        state.SkipWithError("cannot hold the host thread on one CPU");
        return;
    }
    presetRunning();
    TzSwitch tz;
    StageRig rig;
    QThread thread;
    Echo echo;
    Front front;
    echo.moveToThread(&thread);
    QObject::connect(&front, &Front::request, &echo, &Echo::run);
    QObject::connect(&echo, &Echo::done, &front, &Front::done);
    QObject::connect(&front, &Front::done, &rig.loop, &QEventLoop::quit);
    thread.start();
    // One stage starts the worker thread, which then takes its place.
    freshBoot();
    rig.control->exeStage(SvcControl::DirectStage, false);
    rig.loop.exec();
    if (placement == Placement::AcrossCpus
        && (!pinThreadOf(SvcControlPrivate::worker(*rig.control), other)
            || !pinThreadOf(&echo, other))) {
        state.SkipWithError("cannot hold the worker threads on another CPU");
        thread.quit();
        thread.wait();
        return;
    }

    auto stage = [&rig] {
        rig.control->exeStage(SvcControl::DirectStage, false);
        rig.loop.exec();
    };
    auto trip = [&thread, &front, &rig] {
        thread.start(QThread::InheritPriority); // as exeStage() does; running already
        emit front.request(SvcControl::DirectStage);
        rig.loop.exec();
    };
    runPaired(state,
        { { "debug_off", stage,
              [&tz] {
                  freshBoot();
                  setDebugOutput(false);
                  tz.set(false);
              } },
            { "debug_on", stage,
                [&tz] {
                    freshBoot();
                    setDebugOutput(true);
                    tz.set(false);
                } },
            { "debug_on_tz_set", stage,
                [&tz] {
                    freshBoot();
                    setDebugOutput(true);
                    tz.set(true);
                } },
            { "bare_calls", bareCalls, [] { freshBoot(); } }, { "round_trip", trip, nullptr } },
        1);
    thread.quit();
    thread.wait();
    setDebugOutput(true);
}

double percentile(std::vector<double> sorted, double p)
{
    const size_t i
        = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[i];
}

// The awaited service turns "running" at a random moment while the stage
// polls; measured from that moment to the stage's first plug-in load.
void pollDelay(benchmark::State& state, int samples)
{
    const QString late = QStringLiteral("vx.service.late");
    platformsim::resetProperties();
    qputenv("SDK_STEP1_START", late.toUtf8());
    setDebugOutput(false);
    StageRig rig;
    std::atomic<Clock::rep> goTime { 0 };
    const int observer = platformsim::addCallObserver([&goTime](const platformsim::Call& call) {
        if (call.api == QLatin1String("ActivityManager::loadPlugins"))
            goTime.store(Clock::now().time_since_epoch().count());
    });
    std::mt19937 random(8);
    std::uniform_int_distribution<int> wait(0, 30000); // microseconds
    std::vector<double> delays;
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            freshBoot();
            platformsim::presetProperty(late, QString());
            goTime.store(0);
            rig.control->exeStage(SvcControl::DirectStage, false);
            std::this_thread::sleep_for(std::chrono::microseconds(wait(random)));
            platformsim::presetProperty(late, QStringLiteral("running"));
            const Clock::time_point set = Clock::now();
            rig.loop.exec();
            const Clock::time_point go { Clock::duration(goTime.load()) };
            delays.push_back(std::chrono::duration<double, std::milli>(go - set).count());
        }
    }
    platformsim::removeCallObserver(observer);
    setDebugOutput(true);
    std::sort(delays.begin(), delays.end());
    double sum = 0;
    for (double d : delays)
        sum += d;
    state.counters["samples"] = static_cast<double>(delays.size());
    state.counters["mean_ms"] = sum / delays.size();
    state.counters["p50_ms"] = percentile(delays, 0.50);
    state.counters["p90_ms"] = percentile(delays, 0.90);
    state.counters["p99_ms"] = percentile(delays, 0.99);
    state.counters["max_ms"] = delays.back();
    state.counters["poll_ms"] = 10;
}

} // namespace

void registerStageBenchmarks()
{
    for (auto [name, placement] : { std::make_pair("stage/direct/one_cpu", Placement::OneCpu),
             std::make_pair("stage/direct/across_cpus", Placement::AcrossCpus) }) {
        benchmark::RegisterBenchmark(name, sideBySide, placement)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(2.0);
    }
    benchmark::RegisterBenchmark("stage/direct/poll_delay", pollDelay, 150)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace bench

#include "bench_stage.moc"
