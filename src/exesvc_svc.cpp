#include "exesvc_svc_p.h"

#include "platform_p.h"
#include <utils/clog>

#include "boot_wait_p.h"
#include "line_writer_p.h"
#include "pending_stages_p.h"
#include "resume_preparation_p.h"
#include "vocabulary_p.h"

#include <QCoreApplication>
#include <QPixmapCache>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QThread>
#include <QTime>

#include <malloc.h>
#include <mutex>
#include <unistd.h>
#include <vector>

using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using vxappframework::ActivityManager;
using vxappframework::ModuleManager;
using vxappframework::ServiceManager;
using vxplfctrl::VXPlatformControl;

namespace {

using vocabulary::Id;

const char PROPKEY_SDK_STEP0_START[] = "ro.sdkstep0.start";
const char PROPKEY_SDK_STEP1_START[] = "ro.sdkstep1.start";
const char PROPKEY_SDK_LATE_START[] = "ro.sdklate.start";
const char PROPKEY_SDK_SYSTEM_STARTUP_DONE[] = "ro.systemstartup.done";
const char* const HIGH_PRIORITY_ACTIVITY_ENV = vocabulary::kHighPriorityVariable;

const int HEAP_PAD_BYTES = 131072;

QString environmentValue(const char* name)
{
    return QProcessEnvironment::systemEnvironment().value(QLatin1String(name), QString());
}

// A start-up stage marks its progress with "1"; false when the write failed.
bool setProgressProperty(const char* key)
{
    return property_set(key, "1") >= 0;
}

// The services named in a variable, ";"-separated; empty names are kept.
QStringList servicesToWaitFor(const char* variable)
{
    return environmentValue(variable).split(
        QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// Qt only clears its pixmap cache from the application's main thread and
// silently ignores the call elsewhere. From another thread, hand the
// clearing over and wait a bounded time, so a main thread that is itself
// blocked (for instance waiting for this worker) cannot hang the stage.
void clearPixmapCacheInMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        QPixmapCache::clear();
        return;
    }
    // Qt hands the functor over under a lock of its own, inside its library,
    // where ThreadSanitizer does not see it. The functor reads what it holds
    // only after it has taken this lock, which the posting thread holds until
    // the functor is posted: the hand-over is then ordered for the sanitizer
    // too, and for every host built with it.
    static std::mutex handOver;
    const auto done = QSharedPointer<QSemaphore>::create();
    {
        const std::lock_guard<std::mutex> posting(handOver);
        QMetaObject::invokeMethod(
            app,
            [done] {
                handOver.lock();
                handOver.unlock();
                QPixmapCache::clear();
                done->release();
            },
            Qt::QueuedConnection);
    }
    done->tryAcquire(1, 1000);
}

} // namespace

// ---- SvcControl -------------------------------------------------------------

SvcControl::SvcControl(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<SvcControl::ExeStage>("SvcControl::ExeStage");
    m_thread = new QThread(this);
    m_exe = new ExeSvcControl(nullptr);
    m_exe->moveToThread(m_thread);
    connect(m_exe, &ExeSvcControl::stageReady, this, &SvcControl::stageReady);
    connect(this, &SvcControl::runStage, m_exe, &ExeSvcControl::runStage);
    connect(m_thread, &QThread::finished, this, &SvcControl::finished);
    // A host that stops the sequencer learns that a waiting stage gave up.
    connect(m_exe, &ExeSvcControl::stopped, this, &SvcControl::stopped);
    ExeSvcControl* exe = m_exe;
    connect(m_thread, &QThread::finished, this, [exe] { exe->threadEnding(); },
        Qt::DirectConnection);
}

SvcControl::~SvcControl()
{
    EXE_LINE(Id::SvcControlDestroyed);
    stop(true);
    // To stop() a thread past its finished() but not yet out is not
    // running: the worker goes only once the thread is out.
    m_thread->wait();
    if (m_exe) {
        m_exe->threadEnded();
        delete m_exe;
        m_exe = nullptr;
    }
}

void SvcControl::exeStage(ExeStage stage, bool direct)
{
    if (direct) {
        if (m_exe)
            m_exe->runStage(stage);
        return;
    }
    // A stop winds the thread down: its loop takes no new request, and
    // start() does nothing until the thread has ended. The request is kept
    // until then, behind any kept before it, and the caller goes on.
    PendingStages* pending = PendingStages::of(*this);
    if (!pending && m_thread->isInterruptionRequested())
        pending = new PendingStages(*this, *m_thread);
    if (pending) {
        pending->append(stage);
        // Asked after the hand-over is connected to finished(): a thread
        // that still winds down emits it later, one that has ended meanwhile
        // may have emitted it before, so its requests go now.
        if (m_thread->isInterruptionRequested())
            EXE_LINE(Id::ExeStageWaitsForThread, static_cast<int>(stage));
        else
            pending->handOver();
        return;
    }
    m_thread->start(QThread::InheritPriority);
    emit runStage(stage);
}

void SvcControl::stop(bool waitForThread)
{
    if (!m_thread->isRunning()) {
        emit finished();
        return;
    }
    m_exe->stop();
    m_thread->requestInterruption(); // tells exeStage() that the thread is ending
    m_thread->quit();
    if (waitForThread) {
        m_thread->wait();
        m_exe->threadEnded();
    }
}

bool SvcControl::isResumeMode()
{
    return m_exe->isResumeMode();
}

void SvcControl::suspend()
{
#ifdef HIBERNATION_ENABLE
    EXE_LINE(Id::SuspendRequested);
    exeStage(HibernateStage, false);
#else
    EXE_LINE(Id::SuspendWithoutHibernation);
#endif
}

void SvcControl::resume()
{
    EXE_LINE(Id::ResumeRequested, static_cast<int>(gettid()));
#ifdef HIBERNATION_ENABLE
    exeStage(HibernateResumeStage, false);
#else
    EXE_LINE(Id::ResumeWithoutHibernation);
#endif
}

// ---- ExeSvcControl: core ----------------------------------------------------

ExeSvcControl::ExeSvcControl(QObject* parent) : QObject(parent)
{
    QSharedPointer<ServiceManager> serviceManager = ServiceManager::self();

    const int resume = prepare4ActivityResume();
    if (resume == ActivityPrepared) {
        m_resumeMode = true;
    } else if (resume == ActivityUnresolved) {
        EXE_LINE(Id::ClearResumeFile, m_resumeMode);
        QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
        if (activityManager)
            activityManager->clearResumeActivity();
    }

    appReady();
    connect(serviceManager.data(), &ServiceManager::serviceStateChanged, this,
        &ExeSvcControl::onServiceStateChanged);
    // After the report, so that the platform does not wait for a second
    // read of the framework's lists.
    resolveHighPriorityActivity();
}

// The record the high-priority stage brings up, resolved as the resume
// activity is; no record when the variable is unset or the activity cannot
// be resolved.
void ExeSvcControl::resolveHighPriorityActivity()
{
    const QString activity = environmentValue(HIGH_PRIORITY_ACTIVITY_ENV);
    if (activity.isEmpty())
        return;
    EXE_LINE(Id::HighPriorityNamed, activity);
    const int result = checkActivityInfo(activity, m_highPriorityInfo);
    m_highPriorityOutcome = m_lastOutcome;
    // Unresolved and no record: the list is empty (line 177 said so) or
    // lacks the activity, which nothing else logs; 931 names the variable's
    // value.
    if (result == ActivityUnresolved && !m_highPriorityInfo)
        EXE_LINE(Id::HighPriorityUnknown, activity);
    if (result != ActivityPrepared)
        m_highPriorityInfo.reset();
}

ExeSvcControl::~ExeSvcControl()
{
    EXE_LINE(Id::ExeSvcControlDestroyed);
    QSharedPointer<ServiceManager> serviceManager = ServiceManager::self();
    disconnect(serviceManager.data(), &ServiceManager::serviceStateChanged, this,
        &ExeSvcControl::onServiceStateChanged);
}

void ExeSvcControl::runStage(SvcControl::ExeStage stage)
{
    switch (stage) {
    case SvcControl::ResumeStage: resumeStageRun(); break;
    case SvcControl::DirectStage: directStageRun(); break;
    case SvcControl::NormalStage: normalStageRun(); break;
    case SvcControl::HighPriorityStage: highPriorityStageRun(); break;
    case SvcControl::HibernateStage: hibernateStageRun(); break;
    case SvcControl::HibernateResumeStage: hibernateResumeStageRun(); break;
    default: break;
    }
}

void ExeSvcControl::stop()
{
    m_stop = true;
}

bool ExeSvcControl::isResumeMode()
{
    return m_resumeMode;
}

void ExeSvcControl::threadEnding()
{
    m_threadEnds.fetch_add(1, std::memory_order_acq_rel);
}

void ExeSvcControl::threadEnded()
{
    m_threadEnds.load(std::memory_order_acquire);
}

void ExeSvcControl::appReady()
{
    VXPlatformControl* control = VXPlatformControl::GetInstance();
    if (!control)
        return;
    const int result = control->PFC_AppReady2CtrlReverse(0);
    if (result != 0) {
        EXE_LINE(Id::AppReadyFailed, result);
    } else {
        EXE_LINE(Id::AppReadySucceeded);
    }
    VXPlatformControl::ReleaseInstance(control);
}

void ExeSvcControl::loadModulePlugins(const QString& dir, bool)
{
    QSharedPointer<ModuleManager> manager = ModuleManager::self();
    if (manager)
        manager->loadPlugins(dir);
}

void ExeSvcControl::loadActivityPlugins(const QString& dir, bool)
{
    QSharedPointer<ActivityManager> manager = ActivityManager::self();
    if (manager)
        manager->loadPlugins(dir);
}

// ---- boot stages ------------------------------------------------------------

void ExeSvcControl::directStageRun()
{
    EXE_LINE(Id::DirectEntry, QThread::currentThreadId(), QTime::currentTime());
    if (!setProgressProperty(PROPKEY_SDK_STEP1_START))
        EXE_LINE(Id::DirectPropertyFailed);
    QStringList services = servicesToWaitFor(bootwait::kDirectStageVariable);

    if (waitForServices(services) == ServiceWait::GaveUp)
        EXE_LINE(Id::DirectGaveUp);
    if (endIfStopped())
        return;

    loadActivityPlugins(QStringLiteral("/application/lib/activity/directstage"), true);
    loadModulePlugins(QStringLiteral("/application/lib/module/directstage"), true);
    EXE_LINE(Id::DirectReady, QTime::currentTime());
    emit stageReady(SvcControl::DirectStage);
}

void ExeSvcControl::normalStageRun()
{
    EXE_LINE(Id::NormalEntry, QThread::currentThreadId(), QTime::currentTime());
    QStringList services = servicesToWaitFor(bootwait::kNormalStageVariable);
    if (!setProgressProperty(PROPKEY_SDK_LATE_START))
        EXE_LINE(Id::NormalPropertyFailed);

    if (waitForServices(services) == ServiceWait::GaveUp)
        EXE_LINE(Id::NormalGaveUp);
    if (endIfStopped())
        return;

    loadModulePlugins(QStringLiteral("/application/lib/module"), true);
    loadActivityPlugins(QStringLiteral("/application/lib/activity"), true);
    EXE_LINE(Id::NormalReady, QTime::currentTime());
    emit stageReady(SvcControl::NormalStage);

    if (!setProgressProperty(PROPKEY_SDK_SYSTEM_STARTUP_DONE))
        EXE_LINE(Id::StartupDonePropertyFailed);
}

ExeSvcControl::ServiceWait ExeSvcControl::waitForServices(QStringList& services)
{
    for (int attempt = 1; attempt <= bootwait::kAttempts; ++attempt) {
        if (m_stop)
            return ServiceWait::Stopped;
        if (_checkServiceState(services))
            return ServiceWait::AllRunning;
        QThread::msleep(bootwait::kPollMs);
    }
    return ServiceWait::GaveUp;
}

bool ExeSvcControl::endIfStopped()
{
    if (!m_stop)
        return false;
    emit stopped();
    return true;
}

bool ExeSvcControl::_checkServiceState(QStringList& services)
{
    const QStringList snapshot = services;
    for (const QString& service : snapshot) {
        char value[PROPERTY_VALUE_MAX] = {};
        property_get(service.toUtf8().constData(), value, "stopped");
        if (qstrcmp(value, "running") != 0)
            continue;
        EXE_LINE(Id::ServiceIsRunning, service);
        services.removeOne(service);
    }
    return services.isEmpty();
}

// ---- early activity stages --------------------------------------------------

void ExeSvcControl::highPriorityStageRun()
{
    AutoPrint trace(vocabulary::kTag, vocabulary::kHighPriorityRun);
    if (!m_highPriorityInfo) {
        EXE_LINE(Id::HighPriorityNone);
        return;
    }
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager) {
        EXE_LINE(Id::HighPriorityNoModuleManager);
        return;
    }
    QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
    if (!activityManager) {
        EXE_LINE(Id::HighPriorityNoActivityManager);
        return;
    }
    if (!setProgressProperty(PROPKEY_SDK_STEP0_START))
        EXE_LINE(Id::HighPriorityPropertyFailed);
    launchWithModules(*m_highPriorityInfo, *moduleManager, *activityManager);
}

void ExeSvcControl::resumeStageRun()
{
    AutoPrint trace(vocabulary::kTag, vocabulary::kResumeRun);
    if (!m_resumeInfo || !m_resumeMode) {
        EXE_LINE(Id::ResumeNotInResumeMode);
        return;
    }
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager) {
        EXE_LINE(Id::ResumeNoModuleManager);
        return;
    }
    QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
    if (!activityManager) {
        EXE_LINE(Id::ResumeNoActivityManager);
        return;
    }
    if (!setProgressProperty(PROPKEY_SDK_STEP1_START))
        EXE_LINE(Id::ResumePropertyFailed);
    launchWithModules(*m_resumeInfo, *moduleManager, *activityManager);
    activityManager->resumeStageDone(true);
}

void ExeSvcControl::launchWithModules(const _ResumeActivityInfo& record,
    ModuleManager& moduleManager, ActivityManager& activityManager)
{
    for (const QString& name : record.modules) {
        const QSharedPointer<_DependModuleInfo> module = record.dModuleInfos.value(name);
        if (!module)
            continue;
        startDependService(module);
        moduleManager.loadModule(module->loadName, true);
    }
    activityManager.launchActivity(record.launchName);
    moduleManager.earlyStageDone(false);
}

void ExeSvcControl::startDependService(QSharedPointer<_DependModuleInfo> info)
{
    AutoPrint trace(vocabulary::kTag, vocabulary::kStartServicesRun);
    if (!info)
        return;
    EXE_LINE(Id::ModuleServicesStart, info->loadName);
    QSharedPointer<ServiceManager> serviceManager = ServiceManager::self();
    if (!serviceManager) {
        if (!info->dependServices.isEmpty()) {
            EXE_LINE(Id::ModuleServicesNoServiceManager, info->loadName);
        }
        return;
    }
    for (int i = 0; i < info->dependServices.size(); ++i) {
        const QString service = info->dependServices.at(i);
        EXE_LINE(Id::ModuleServiceStart, service);
        serviceManager->startService(service.toUtf8().constData());
    }
}

// ---- hibernation stages -----------------------------------------------------

void ExeSvcControl::hibernateStageRun()
{
    EXE_LINE(Id::HibernateEntry, QThread::currentThreadId(), QTime::currentTime());
    if (m_hibernateState) {
        EXE_LINE(Id::HibernateRefused);
        return;
    }
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager || moduleManager->hibernateModules() != 0) {
        EXE_LINE(Id::HibernateFailed);
        return;
    }
    sleep(1);
    {
        QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
        if (activityManager) {
            activityManager->hibernateActivities(false);
        } else {
            // The modules are hibernated already: go on with the rest.
            EXE_LINE(Id::HibernateNoActivityManager);
        }
    }
    sleep(1);
    clearPixmapCacheInMainThread();
    malloc_trim(0);
}

void ExeSvcControl::hibernateResumeStageRun()
{
    if (m_hibernateState) {
        EXE_LINE(Id::HibernateResumeRefused);
        return;
    }
    m_hibernateState = true;
    mallopt(M_TRIM_THRESHOLD, HEAP_PAD_BYTES);
    mallopt(M_TOP_PAD, HEAP_PAD_BYTES);
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager || moduleManager->hibernateResumeModules() != 0) {
        EXE_LINE(Id::HibernateResumeFailed);
        return;
    }
    appReady();
    EXE_LINE(Id::HibernateResumeDone, QThread::currentThreadId(), QTime::currentTime());
}

// ---- resume preparation -----------------------------------------------------

int ExeSvcControl::prepare4ActivityResume()
{
    AutoPrint trace(vocabulary::kTag, vocabulary::kPrepareRun);
    QString name;
    {
        QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
        if (activityManager)
            activityManager->readResumeActivity(name);
    }
    EXE_LINE(Id::ResumeActivity, name);
    const int result = checkActivityInfo(name, m_resumeInfo);
    m_resumeOutcome = m_lastOutcome;
    return result;
}

// The steps are written once, in resume_preparation.cpp; the lines they
// write name these two functions, as they always have.
int ExeSvcControl::checkActivityInfo(
    const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    return resumepreparation::checkActivityInfo(activity, info, Q_FUNC_INFO,
        [this](const QString& module, const QList<_ModuleInfo>& moduleList, QStringList& parsed,
            QSharedPointer<_ResumeActivityInfo>& record) {
            return parseDependences(module, moduleList, parsed, record);
        },
        &m_lastOutcome);
}

int ExeSvcControl::parseDependences(const QString& module, const QList<_ModuleInfo>& moduleList,
    QStringList& parsed, QSharedPointer<_ResumeActivityInfo>& info)
{
    return resumepreparation::parseDependences(module, moduleList, parsed, info, Q_FUNC_INFO);
}

// ---- service supervision ----------------------------------------------------

void ExeSvcControl::onServiceStateChanged(QString name, QString value)
{
    EXE_LINE(Id::StateChanged, m_recoverSvc, name, value, QThread::currentThreadId());
    if (value == QLatin1String("stopped"))
        onServiceStop(name);
    else if (value == QLatin1String("running"))
        onServiceStart(name);
}

void ExeSvcControl::onServiceStop(QString& name)
{
    QSharedPointer<ServiceManager> serviceManager = ServiceManager::self();
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!m_recoverSvc.isNull()) {
        EXE_LINE(Id::StopWhileRecovering);
        return;
    }
    if (!serviceManager || !moduleManager) {
        // Nothing is disabled and no recovery is recorded without its modules.
        if (serviceManager)
            EXE_LINE(Id::StopNoModuleManager, name);
        else
            EXE_LINE(Id::StopNoServiceManager, name);
        return;
    }

    m_disabledModules = serviceManager->dependentModules(name);
    const bool restart = serviceManager->needRestart(name);
    for (const QString& module : m_disabledModules) {
        EXE_LINE(Id::DisableModule, module);
        moduleManager->disableModule(module, 0);
    }
    if (!m_disabledModules.isEmpty()) {
        // A null name would leave the recovery unrecorded: keep it non-null.
        m_recoverSvc = name.isNull() ? QStringLiteral("") : name;
    }
    if (restart || !m_recoverSvc.isNull()) {
        EXE_LINE(Id::RestartService, name);
        serviceManager->startService(name.toUtf8().constData());
    } else {
        EXE_LINE(Id::NoRestart, name);
    }
}

void ExeSvcControl::onServiceStart(QString& name)
{
    if (m_recoverSvc.isNull() || name != m_recoverSvc)
        return;
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager) {
        EXE_LINE(Id::StartNoModuleManager, name);
        return;
    }
    for (const QString& module : m_disabledModules) {
        EXE_LINE(Id::EnableModule, module);
        moduleManager->enableModule(module, 0);
    }
    m_recoverSvc = QString();
    m_disabledModules.clear();
}
