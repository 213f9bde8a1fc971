// Start-up sequencer of the device's application platform.
//
// A host creates one SvcControl, in a thread that runs a Qt event loop, and
// asks it, stage by stage, to bring the system up:
//
//   #include <exesvc_svc.h>
//
//   SvcControl control;
//   QObject::connect(&control, &SvcControl::stageReady, [&](SvcControl::ExeStage stage) {
//       if (stage == SvcControl::NormalStage)
//           startTheRestOfTheHost();
//   });
//   control.exeStage(control.isResumeMode() ? SvcControl::ResumeStage
//                                           : SvcControl::HighPriorityStage, false);
//   control.exeStage(SvcControl::DirectStage, false);
//   control.exeStage(SvcControl::NormalStage, false);
//
// The stages run one after another on the sequencer's own worker thread;
// signals reach the host through its event loop.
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

#include <QObject>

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
    // Stops and waits for the worker thread (see stop()).
    ~SvcControl() override;

    // direct == false: queue the stage to the worker thread (started on
    // demand); queued stages run one after another in request order. A
    // request made while a stop is still winding the thread down does not
    // block the caller: it is kept, behind any other kept so far, and when
    // the thread has ended (its finished(), delivered to this object's
    // thread, which must run its event loop for it) the thread is started
    // again and the kept requests run in request order, after finished()
    // and as any request after a stop does. Requests still kept when the
    // SvcControl is destroyed do not run.
    // direct == true: run the stage now, in the caller's thread.
    // Nothing serialises a direct request against a queued stage that is
    // still running: make direct requests only while no queued stage is in
    // progress.
    void exeStage(ExeStage stage, bool direct);

    // Requests the waiting stages to give up and the worker thread to end;
    // blocks until it has ended when waitForThread is true. The request is
    // never withdrawn: every boot stage that runs afterwards gives up at once.
    //
    // The stage that runs finishes first: a direct or normal stage gives up
    // at its next check with stopped(), a resume, high-priority or hibernation
    // stage runs in full (a hibernate stage takes some two seconds, and
    // stop(true) blocks behind it). Of the requests still queued, Qt delivers
    // those that the worker's event loop has already taken up before the
    // thread ends; the others stay queued and run, in request order, ahead
    // of the next queued request, which starts the thread again. A
    // direct or normal stage run that way writes its start property, then
    // gives up with stopped().
    void stop(bool waitForThread);

    bool isResumeMode();

signals:
    // The direct or the normal stage is done.
    void stageReady(SvcControl::ExeStage stage);
    // A waiting boot stage gave up on a stop request.
    void stopped();
    // Carries a queued request to the worker thread.
    void runStage(SvcControl::ExeStage stage);
    // The worker thread has ended (or stop() found it not running).
    void finished();

public slots:
    void suspend();
    void resume();

private:
    // The project's tests and desk host reach the worker through it.
    friend struct SvcControlPrivate;

    QThread* m_thread = nullptr;
    ExeSvcControl* m_exe = nullptr;
};
