// The start-up summary: what the run model says about the stages, what held
// each of them, the modules, the services, the refused and missing requests,
// the recoveries and the critical lines of one run. Times are milliseconds
// since the host started (or since the log's first line).
#pragma once

#include "run/format.h"
#include "run/runmodel.h"

#include <QString>
#include <QStringList>

namespace zudhost {

QString formatSummary(const RunModel& run);
// What a later summary of the same start-up adds to an earlier one: each
// section's lines that are new or changed, under the section's header;
// empty when nothing changed. A followed log's start-up is summarized once,
// and what happens after is told this way.
QString summaryChanges(const QString& before, const QString& after);
// Where a run (read from a log) stops short of a whole start-up, or empty.
QString truncation(const RunModel& run, bool preparing);

// One line about a boot stage's wait: "DirectStage ready at 306 ms, held by
// vehicle (running at 301 ms)" (from a log that does not tell when it ran:
// "(seen running at 306 ms)"), "DirectStage gave up waiting at 10012 ms,
// still waiting for "ghost"; ready without them at 10012 ms", or empty for
// another stage.
QString heldByText(const RunModel& run, const StageRun& stage);

// How a stage ended, in the summary's words, under its label ("DirectStage
// #2"): what held a boot or early stage, a hibernation stage's refusal or
// failure (as "Refused requests" says it), "HibernateStage hibernated the
// modules", "... done at T" or "... ended". The live lines of a followed log
// say this as each stage ends, so that they and the summary agree.
QString stageOutcome(const RunModel& run, int index);

// A boot stage's wait that ran out, without the stage's name: "gave up
// waiting at 10012 ms, still waiting for "ghost"" (or "for services the log
// does not name", where a log does not tell). Empty when the stage did not give up.
QString gaveUpText(const StageRun& stage);

// What a boot stage still waited for: the services' names, or "services the
// log does not name" where a log does not tell.
QString stillWaitingFor(const StageRun& stage);

// When a service ran: its times, or from a log "unknown" where it saw a run
// without its time, and "by 310 ms" where only a stage's check saw it
// running (it ran by then).
QString runningText(const RunModel& run, const ServiceRun& service);

// A restart in the summary's words: "requested at 905 ms, running at 1105
// ms, 200 ms", "... running by 1400 ms, at most 100 ms" (a late line, or a
// stage's check, tells only that it ran by then), "... running unknown",
// "... not running".
QString restartText(const RunModel& run, const ServiceStart& restart);

// Why a critical line marked expected is no fault, in the summary's words.
QString expectedCriticalReason();

} // namespace zudhost
