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
    void status(const QString& text); // empty: clear; cut to the terminal's width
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

// How long a boot stage's readiness check can go on before it gives up: a
// log quiet for longer while the stage still waits has stalled.
double longestBootWaitMs();

// The stage running and what it waits for, and the stages that gave up
// waiting: "DirectStage waiting for audio, vehicle (storage running)"; empty
// when no stage runs or gave up. quietMs: how long the log has written no
// line (a followed log; -1 for a run, whose clock moves with its records):
// after a second it is told, and past a boot stage's longest wait, that the
// stage stalls. A log names a service only once the check sees it running:
// `before`, the start-up before from the same log, names those its stage
// of the same name waited for, as what this one likely waits for
// ("DirectStage waiting, likely for vehicle, camera (audio running)").
QString liveStatus(const RunModel& run, double quietMs = -1, const RunModel* before = nullptr);

} // namespace zudhost
