// Start-up sequencer of the device's application platform.
//
// A host creates one SvcControl and asks it, stage by stage, to bring the
// system up:
//
//   SvcControl control;
//   connect(&control, &SvcControl::stageReady, ...);
//   control.exeStage(control.isResumeMode() ? SvcControl::ResumeStage
//                                           : SvcControl::HighPriorityStage, false);
//   control.exeStage(SvcControl::DirectStage, false);
//   control.exeStage(SvcControl::NormalStage, false);
//
// Environment read by the sequencer:
//   SDK_STEP1_START             services the direct stage waits for, ";"-separated
//   SDK_LATE_START              services the normal stage waits for, ";"-separated
//   SDK_HIGH_PRIORITY_ACTIVITY  activity that the high-priority stage brings up;
//                               resolved when SvcControl is constructed
//
// System properties written, each "1": ro.sdkstep0.start, ro.sdkstep1.start,
// ro.sdklate.start, ro.systemstartup.done. A service runs when the property
// named after it holds "running".
#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <atomic>

#include "resume_info.h"

namespace vxappframework {
struct _ModuleInfo;
}

#if defined(ZUDURERED_LIBRARY)
#define ZUDURERED_EXPORT Q_DECL_EXPORT
#else
#define ZUDURERED_EXPORT Q_DECL_IMPORT
#endif

class ExeSvcControl;
class QThread;

class ZUDURERED_EXPORT SvcControl : public QObject
{
    Q_OBJECT
public:
    // Registered with the meta-type system as "SvcControl::ExeStage". Any
    // int travels; values outside 0 to 5 run nothing.
    enum ExeStage : int {
        ResumeStage = 0,
        DirectStage = 1,
        NormalStage = 2,
        HighPriorityStage = 3,
        HibernateStage = 4,
        HibernateResumeStage = 5,
    };

    // Runs resume preparation in the calling thread before it returns.
    explicit SvcControl(QObject* parent = nullptr);
    ~SvcControl() override;

    // direct == false: queue the stage to the worker thread (started on
    // demand); queued stages run one after another in request order.
    // direct == true: run the stage now, in the caller's thread.
    // Nothing serialises a direct request against a queued stage that is
    // still running: make direct requests only while no queued stage is in
    // progress.
    void exeStage(ExeStage stage, bool direct);

    // Requests the waiting stages to give up and the worker thread to end;
    // blocks until it has ended when waitForThread is true.
    void stop(bool waitForThread);

    bool isResumeMode();

    // The worker, for diagnostics. It lives in the worker thread once the
    // first queued stage has started it.
    ExeSvcControl* worker() const { return m_exe; }

signals:
    void stageReady(SvcControl::ExeStage stage);
    // A waiting boot stage gave up on a stop request.
    void stopped();
    void runStage(SvcControl::ExeStage stage);
    void finished();

public slots:
    void suspend();
    void resume();

private:
    QThread* m_thread = nullptr;
    ExeSvcControl* m_exe = nullptr;
};

class ZUDURERED_EXPORT ExeSvcControl : public QObject
{
    Q_OBJECT
public:
    explicit ExeSvcControl(QObject* parent = nullptr);
    ~ExeSvcControl() override;

    void stop();
    bool isResumeMode();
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

    // Resume preparation.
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
    bool hibernateState() const { return m_hibernateState; }

signals:
    void stageReady(SvcControl::ExeStage stage);
    void stopped();

public slots:
    void onServiceStateChanged(QString name, QString value);
    void runStage(SvcControl::ExeStage stage);

private:
    struct BootStage;
    struct EarlyStage;
    void bootStageRun(const BootStage& stage);
    void earlyStageRun(const EarlyStage& stage);

    std::atomic<bool> m_stop { false };
    bool m_resumeMode = false;
    QString m_recoverSvc;
    QStringList m_disabledModules;
    QSharedPointer<_ResumeActivityInfo> m_resumeInfo;
    QSharedPointer<_ResumeActivityInfo> m_highPriorityInfo;
    bool m_hibernateState = false;
};
