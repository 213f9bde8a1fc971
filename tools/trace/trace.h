// A run, simulated or read back from a device's log, in the Trace Event
// Format that Perfetto's UI and Chromium's trace viewer open: an object with
// "traceEvents". Stages, the waits inside them, each service's window from
// its start request to running ("NAME starting"; a restart's, a request
// after it stopped, "NAME restarting"), recoveries and hibernation periods are
// complete events ("ph":"X", ts and dur in microseconds from the run's
// start; a service's window ends where it ran, stopped or a stage's check
// saw it running, or a late line told it ran by then, "running_by"; a log's waits run from their stage's start to the check
// that saw the service running); module loads, the stages' signals and critical lines are instant
// events ("ph":"i"); metadata events ("ph":"M") name the process and one
// track for each row of the chart: stages, modules, recoveries, hibernation
// and one per service. Only the run model is read.
#pragma once

#include "run/runmodel.h"

#include <QJsonObject>
#include <QString>

namespace zudhost {

// The tracks, as "tid" values.
enum TraceTrack {
    kStagesTrack = 1,
    kModulesTrack = 2,
    kRecoveriesTrack = 3,
    kHibernationTrack = 4,
    kFirstServiceTrack = 10, // then one per service, in the model's order
};

// Every complete event lasts at least the run's time resolution (a log's
// time prefix: resolutionMs; 1 µs at least), so that nothing is drawn as
// nothing; events on one track stay nested or disjoint.
QJsonObject traceOf(const RunModel& run, const QString& processName, double resolutionMs = 0);

// Writes traceOf() to file; false with *error when it cannot be written.
bool writeTrace(const RunModel& run, const QString& file, const QString& processName,
    QString* error, double resolutionMs = 0);

} // namespace zudhost
