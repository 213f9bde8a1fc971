// The live status of a start-up as it runs or as its log is followed: the
// one line kept under the output on a terminal (Console), and what it says
// of a run model (liveStatus()).
#pragma once

#include "run/runmodel.h"

#include <QMutex>
#include <QString>

namespace zudhost {

// Console output shared by the threads: lines as they come and, on a
// terminal, a one-line live status kept under them.
class Console
{
public:
    Console(bool quiet, bool liveStatus) : m_quiet(quiet), m_live(liveStatus) { }
    void line(const QString& text); // dropped when quiet
    void status(const QString& text); // empty: clear
    void out(const QString& text); // always printed
    // Why standard output could not take everything, or empty.
    QString writeError();
private:
    void writeLocked(const QString& text);
    QMutex m_mutex;
    bool m_quiet;
    bool m_live;
    QString m_status;
    QString m_writeError;
};

// The stage running and what it waits for, and the stages that gave up
// waiting: "DirectStage running, waiting for "audio""; empty when no stage
// runs or gave up.
QString liveStatus(const RunModel& run);

} // namespace zudhost
