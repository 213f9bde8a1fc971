// A platform's host process as a platform writes it: Qt's default message
// handler (the sequencer's lines go to standard error as they are), the
// system's services brought up by threads of their own, which set their
// property and signal the state change as the platform's service manager
// does, and one service that stops after the boot and is started again.
//
//   platform_host TRUTH [--stall|--late]
//
// TRUTH receives, a line at a time and flushed at once, what the host knows
// happened, on the monotonic clock in microseconds (the clock of the
// journal's __MONOTONIC_TIMESTAMP):
//
//   run PID T                  the host began, before SvcControl exists
//   request STAGE T            exeStage(STAGE) was called
//   running SERVICE T          SERVICE's thread set it running
//   ready STAGE T              stageReady(STAGE) reached the host
//   stopped SERVICE T          SERVICE's thread stopped it
//   restart SERVICE T          the sequencer asked SERVICE to start
//   recovered SERVICE T        the sequencer enabled SERVICE's modules again
//   waiting STAGE T            STAGE waits for a service (--stall only)
//   exit T                     the host is about to return from main
//
// With --stall the normal stage's last service never comes up: the host
// writes "waiting NormalStage" once the stage waits and the test kills it.
// With --late it comes up only after the normal stage has given up waiting
// for it (some 10 s) and reported ready all the same.
#include <exesvc_svc.h>
#include <platformsim/platformsim.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

long long monotonicMicroseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The truth file, written from every thread.
class Truth
{
public:
    explicit Truth(const char* path) : m_file(std::fopen(path, "a")) { }
    ~Truth()
    {
        if (m_file)
            std::fclose(m_file);
    }
    bool isOpen() const { return m_file != nullptr; }
    void write(const char* what, const char* name = nullptr)
    {
        const long long now = monotonicMicroseconds();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (name)
            std::fprintf(m_file, "%s %s %lld\n", what, name, now);
        else
            std::fprintf(m_file, "%s %lld\n", what, now);
        std::fflush(m_file);
    }

private:
    std::FILE* m_file;
    std::mutex m_mutex;
};

const char* stageName(SvcControl::ExeStage stage)
{
    switch (stage) {
    case SvcControl::DirectStage: return "DirectStage";
    case SvcControl::NormalStage: return "NormalStage";
    default: return "OtherStage";
    }
}

// Waits, in a service's thread, for a flag that a call observer raises.
class Latch
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

void sleepMilliseconds(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: platform_host TRUTH [--stall|--late]\n");
        return 2;
    }
    const bool stall = argc > 2 && std::strcmp(argv[2], "--stall") == 0;
    const bool late = argc > 2 && std::strcmp(argv[2], "--late") == 0;
    Truth truth(argv[1]);
    if (!truth.isOpen()) {
        std::perror(argv[1]);
        return 2;
    }
    truth.write("run", QByteArray::number(qint64(getpid())).constData());

    // The device: two services for the direct stage, two for the normal
    // stage; the network's module is disabled while the network is down.
    qputenv("SDK_STEP1_START", "svc.display;svc.input");
    qputenv("SDK_LATE_START", "svc.net;svc.media");
    platformsim::setDependentModules("svc.net", { "libnet.so" });
    // The end of the start-up cannot be marked: a critical line on the normal
    // stage, which the journal's stream transport gives no priority of its own.
    platformsim::failPropertySets("ro.systemstartup.done");

    Latch restartRequested;
    std::atomic<bool> quitting { false };
    const int observer = platformsim::addCallObserver([&](const platformsim::Call& call) {
        if (call.args.isEmpty())
            return;
        const QString arg = call.args.first().toString();
        if (call.api == QLatin1String("ServiceManager::startService") && arg == QLatin1String("svc.net")) {
            truth.write("restart", "svc.net");
            restartRequested.open();
        } else if (call.api == QLatin1String("ModuleManager::enableModule")
                   && arg == QLatin1String("libnet.so") && !quitting.exchange(true)) {
            truth.write("recovered", "svc.net");
            QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
        }
    });
    if (stall) {
        platformsim::addPropertyWatcher([&](const QString& key, const QString&) {
            // The normal stage sets its start mark just before it waits.
            if (key == QLatin1String("ro.sdklate.start"))
                truth.write("waiting", "NormalStage");
        });
    }

    auto bringUp = [&](const char* service) {
        platformsim::presetProperty(QString::fromLatin1(service), QStringLiteral("running"));
        truth.write("running", service);
        platformsim::emitServiceStateChanged(QString::fromLatin1(service), QStringLiteral("running"));
    };
    Latch normalReady;
    std::vector<std::thread> services;
    services.emplace_back([&] { sleepMilliseconds(60); bringUp("svc.display"); });
    services.emplace_back([&] { sleepMilliseconds(140); bringUp("svc.input"); });
    services.emplace_back([&] {
        sleepMilliseconds(300);
        bringUp("svc.net");
        // After the boot the network drops and comes back once the
        // sequencer has asked for it.
        normalReady.wait();
        sleepMilliseconds(200);
        platformsim::presetProperty(QStringLiteral("svc.net"), QStringLiteral("stopped"));
        truth.write("stopped", "svc.net");
        platformsim::emitServiceStateChanged(QStringLiteral("svc.net"), QStringLiteral("stopped"));
        restartRequested.wait();
        sleepMilliseconds(250);
        bringUp("svc.net");
    });
    if (late) {
        services.emplace_back([&] {
            normalReady.wait();
            sleepMilliseconds(100);
            bringUp("svc.media");
        });
    } else if (!stall) {
        services.emplace_back([&] { sleepMilliseconds(420); bringUp("svc.media"); });
    }

    int status = 0;
    {
        SvcControl control;
        QObject::connect(&control, &SvcControl::stageReady, &app, [&](SvcControl::ExeStage stage) {
            truth.write("ready", stageName(stage));
            if (stage == SvcControl::NormalStage)
                normalReady.open();
        });
        truth.write("request", "DirectStage");
        control.exeStage(SvcControl::DirectStage, false);
        truth.write("request", "NormalStage");
        control.exeStage(SvcControl::NormalStage, false);

        // A recovery that never ends would otherwise keep the host for ever.
        QTimer::singleShot(30000, &app, [&] {
            std::fprintf(stderr, "platform host: the recovery of svc.net did not end\n");
            app.exit(1);
        });
        status = app.exec();
    }
    platformsim::removeCallObserver(observer);
    if (status != 0) {
        // The service threads may still wait for what never came.
        std::fflush(nullptr);
        _exit(status);
    }
    for (std::thread& service : services)
        service.join();
    truth.write("exit");
    return 0;
}
