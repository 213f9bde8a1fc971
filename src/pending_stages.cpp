#include "pending_stages_p.h"

#include <QThread>

PendingStages* PendingStages::of(const SvcControl& control)
{
    return control.findChild<PendingStages*>(QString(), Qt::FindDirectChildrenOnly);
}

PendingStages::PendingStages(SvcControl& control, QThread& thread)
    : QObject(&control),
      m_control(control),
      m_thread(thread)
{
    // After the front end's own forwarding of finished(), which was made
    // first: the host learns that the thread ended before it runs again.
    connect(&thread, &QThread::finished, this, &PendingStages::handOver);
}

void PendingStages::append(SvcControl::ExeStage stage)
{
    m_stages.append(stage);
}

void PendingStages::handOver()
{
    if (!parent())
        return;
    setParent(nullptr);
    deleteLater();
    // start() returns at once once the thread has ended; while it is still
    // in its last steps after finished() it waits for those alone.
    m_thread.start(QThread::InheritPriority);
    for (const SvcControl::ExeStage stage : qAsConst(m_stages))
        emit m_control.runStage(stage);
    m_stages.clear();
}
