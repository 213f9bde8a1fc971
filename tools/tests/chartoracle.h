// The read-back oracle's look at the chart: a start-up read back from a log
// as the desk host reads it for --log --boot NAME --chart, and the chart's
// model (what it draws: stage and service bars, marks) compared with what
// happened. A bar's end or mark the log does not give is drawn as unknown
// (a thin bar, a bar to the run's end); what is drawn must hold in the
// truth within the tolerance, or be a bound ("ran by then") it satisfies.
#pragma once

#include "devicelife.h"

#include <QList>
#include <QString>

namespace zudtest {

struct ChartFinding
{
    // "chart stages", "chart services", "chart marks"; "late state change"
    // and "clock step not found" for the read-back's known faults.
    QString kind;
    QString detail;
};

// Start-up `boot` (as --boot takes it) of the log at path. tolerance: the
// form's resolution and a line's lag, in ms; steps: the wall clock's steps
// the log's times may hold unfound (ms, empty: none). False with *error
// when the log does not give that start-up.
bool checkChart(const QString& path, const QString& boot, const TrueStartup& truth,
    double tolerance, const QList<double>& steps, QList<ChartFinding>* findings, QString* error);

} // namespace zudtest
