//
//  W A R N I N G
//  -------------
//
// This file is not part of the installed API. It is the worker behind
// SvcControl, for the library itself and for the project's tests, tools,
// benchmarks and fuzzers, and it may change from one build to the next.
//
#pragma once

#include "activity_outcome_p.h"
#include "exesvc_svc.h"
#include "resume_info.h"

// The platform's own headers, so that its records and managers may be
// structs, classes or aliases of them, as the framework chooses.
#include "platform_p.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <atomic>

class ZUDURERED_EXPORT ExeSvcControl : public QObject
{
    Q_OBJECT
public:
    explicit ExeSvcControl(QObject* parent = nullptr);
    ~ExeSvcControl() override;

    void stop();
    bool isResumeMode();
    // Called in the worker thread as it ends, and by the front end once it
    // has waited for that end: every slot the thread ran is then ordered
    // before what the front end does next, deleting the worker included, in
    // a way that ThreadSanitizer sees too (it does not see the order that
    // Qt's wait for a thread gives).
    void threadEnding();
    void threadEnded();
    void appReady();
    void loadModulePlugins(const QString& dir, bool flag);
    void loadActivityPlugins(const QString& dir, bool flag);

    // Stage runs, dispatched by runStage().
    void directStageRun();
    void normalStageRun();
    void highPriorityStageRun();
    void resumeStageRun();
    void hibernateStageRun();
    void hibernateResumeStageRun();

    // Resume preparation. checkActivityInfo and prepare4ActivityResume return
    // one of these; the values are the device's and read back from its logs.
    enum ActivityCheck : int {
        ActivityPrepared = 0, // the record is built (its dependencies resolved)
        ActivityUnreadable = -1, // no activity named, or a framework manager missing
        ActivityUnresolved = -2, // the activity, its modules or a dependency not found
    };
    int prepare4ActivityResume();
    int checkActivityInfo(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info);
    int parseDependences(const QString& module,
        const QList<vxappframework::_ModuleInfo>& moduleList, QStringList& parsed,
        QSharedPointer<_ResumeActivityInfo>& info);

    // Service supervision.
    bool _checkServiceState(QStringList& services);
    void startDependService(QSharedPointer<_DependModuleInfo> info);
    void onServiceStop(QString& name);
    void onServiceStart(QString& name);

    // State, for diagnostics; read it in the thread the worker lives in.
    QString recoveringService() const { return m_recoverSvc; }
    QStringList disabledModules() const { return m_disabledModules; }
    QSharedPointer<_ResumeActivityInfo> resumeInfo() const { return m_resumeInfo; }
    QSharedPointer<_ResumeActivityInfo> highPriorityInfo() const { return m_highPriorityInfo; }
    // What resume preparation decided for the resume and the high-priority
    // activity as the worker was built (stop NotChecked: not checked), and
    // for the last call of checkActivityInfo.
    const ActivityOutcome& resumeOutcome() const { return m_resumeOutcome; }
    const ActivityOutcome& highPriorityOutcome() const { return m_highPriorityOutcome; }
    const ActivityOutcome& lastOutcome() const { return m_lastOutcome; }
    bool hibernateState() const { return m_hibernateState; }

signals:
    void stageReady(SvcControl::ExeStage stage);
    void stopped();

public slots:
    void onServiceStateChanged(QString name, QString value);
    void runStage(SvcControl::ExeStage stage);

private:
    enum class ServiceWait { AllRunning, GaveUp, Stopped };
    // Polls the services until all of them run, a stop is requested or the
    // attempts run out.
    ServiceWait waitForServices(QStringList& services);
    // Emits stopped() when a stop has been requested.
    bool endIfStopped();
    // The early stages' common part: each module's services, then the
    // module, in load order; then the activity.
    void launchWithModules(const _ResumeActivityInfo& record,
        vxappframework::ModuleManager& moduleManager,
        vxappframework::ActivityManager& activityManager);
    void resolveHighPriorityActivity();

    std::atomic<bool> m_stop { false };
    bool m_resumeMode = false;
    QString m_recoverSvc;
    QStringList m_disabledModules;
    QSharedPointer<_ResumeActivityInfo> m_resumeInfo;
    QSharedPointer<_ResumeActivityInfo> m_highPriorityInfo;
    ActivityOutcome m_resumeOutcome;
    ActivityOutcome m_highPriorityOutcome;
    ActivityOutcome m_lastOutcome;
    bool m_hibernateState = false;
    std::atomic<unsigned> m_threadEnds { 0 };
};

// What the project's tests and desk host reach inside a SvcControl.
struct SvcControlPrivate
{
    // The worker; it lives in the worker thread once the first queued stage
    // has started it.
    static ExeSvcControl* worker(const SvcControl& control) { return control.m_exe; }
};
