// Queued stage requests that a SvcControl takes while a stop winds its
// worker thread down. That thread's event loop takes no new request then,
// and the thread cannot be started again before it has ended; waiting for
// it would block the caller for as long as the running stage takes. The
// requests are kept here instead, in request order, and handed to the
// thread when its finished() reaches the front end's thread.
#pragma once

#include "exesvc_svc.h"

#include <QList>
#include <QObject>

class QThread;

class PendingStages : public QObject
{
    Q_OBJECT
public:
    // The requests kept for `control`, or null when there are none.
    static PendingStages* of(const SvcControl& control);

    // A child of `control`, handing its requests to `thread` at its end.
    PendingStages(SvcControl& control, QThread& thread);

    void append(SvcControl::ExeStage stage);
    // Starts the thread again and queues the requests to it, in order; the
    // object then leaves its control and deletes itself. Does nothing the
    // second time.
    void handOver();

private:
    SvcControl& m_control;
    QThread& m_thread;
    QList<SvcControl::ExeStage> m_stages;
};
