// The critical chain of a start-up: the waits that set the time it was
// ready, from its first record to the normal stage's ready. Stages run one
// at a time, so the chain is the front end's construction, each stage in
// turn, and in each boot stage the service that held it (seen running
// last); its slack is how much earlier the next-latest service it waited
// for was seen running, the time the stage would have been ready without
// the holder. From a log, only what the log tells: when a service was seen
// running, not when it was asked to start.
#pragma once

#include "run/runmodel.h"

#include <QList>
#include <QString>

namespace zudhost {

struct ChainLink
{
    QString what; // "SvcControl construction", "DirectStage", "DirectStage #2"
    int stageIndex = -1; // into RunModel::stages; -1: the construction
    double from = -1;
    double to = -1; // -1: still running
    QString heldBy; // the service that held a boot stage; empty: none
    bool heldByUnknown = false; // a readiness check's line is cut
    double heldFrom = -1; // when it was asked to start, where the records tell
    double heldRunning = -1; // when the check saw it running
    QString next; // the service seen running before the holder
    double slack = -1; // heldRunning minus the next's; -1: no other service
    QString end; // "ready", "gave up", "still waiting", "done"
};

// Up to the first normal stage's ready (or the end of the records, when
// the start-up did not get there); empty when no stage started.
QList<ChainLink> criticalChain(const RunModel& run);

// The chain as the summary's section: a link a line, its start, its length
// and what held it, with the slack; "none" when no stage ran.
QString formatCriticalChain(const RunModel& run);

} // namespace zudhost
