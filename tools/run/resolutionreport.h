// Resume preparation's resolution of an activity in the words of a report:
// --check writes it for a device description, --log and --log --follow for
// a device's log, both from a ResolvedOrder. What only --check knows (the
// result of checkActivityInfo, the worker's resume info with the launch name and
// each module's load name and services) is left out where a log does not
// tell it.
#pragma once

#include "run/runmodel.h"

#include <QString>
#include <QStringList>

class QTextStream;
struct _ResumeActivityInfo;

namespace zudhost {

// A cycle of more than kWholeCycle modules is named by its ends: its first
// kCycleEnds modules, "... (N more)", its last, then the first again. On a
// graph whose modules mostly reach each other, the cycles' full texts would
// grow with the square of the modules.
constexpr int kWholeCycle = 10;
constexpr int kCycleEnds = 4;

// The cycle of the `length` modules nameAt(0) ... nameAt(length - 1) as a
// report names it, back to nameAt(0) at its end.
template <typename NameAt> QStringList shownCycle(int length, NameAt nameAt)
{
    QStringList names;
    const bool ends = length > kWholeCycle;
    names.reserve((ends ? kCycleEnds + 2 : length) + 1);
    for (int i = 0; i < length; ++i) {
        if (ends && i == kCycleEnds) {
            // Composed by appending: a large device's graph has tens of
            // thousands of cycles.
            names.append(QLatin1String("... (") + QString::number(length - kCycleEnds - 1)
                + QLatin1String(" more)"));
            i = length - 1;
        }
        names.append(nameAt(i));
    }
    names.append(nameAt(0));
    return names;
}

struct ActivityResolution
{
    QString title; // "Resume activity", "High-priority activity"
    QString activity; // null: not known (a log does not name the high-priority activity)
    bool checked = false; // the result of checkActivityInfo is known (--check)
    int check = 0; // that result: 0 resolved
    QString reason; // why not, when it is not 0
    QString missingDependency; // the direct dependency that stopped it, or null
    const ResolvedOrder* resolved = nullptr; // when it resolved
    const _ResumeActivityInfo* resumeInfo = nullptr; // the worker's, when known
    bool sizesDiffer = false; // line 218 followed the load order
    const RunModel* run = nullptr; // a log's: what an early stage loaded, for a cut order
};

// One activity's block: "<title> "<activity>": resolved (checkActivityInfo
// 0), launch name ..." and its load order, missing modules and cycles cut,
// each line after `indent`. When `warnings` is given, appends one (without
// "warning: ") per missing module and per cycle cut.
void printActivityResolution(QTextStream& out, const ActivityResolution& activity,
    QStringList* warnings = nullptr, const char* indent = "");

// Resume preparation as a device's log tells it, under "Resume
// preparation": nothing when the log holds none of its lines.
void printResolution(const RunModel& run, QTextStream& out);

} // namespace zudhost
