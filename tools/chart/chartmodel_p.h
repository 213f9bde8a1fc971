// The start-up chart's model: what the chart draws of a run, as groups of
// rows of bars and marks, and the critical lines listed below them. The
// chart (chart.cpp) lays it out and paints it; only it and its tests see it.
#pragma once

#include "chart/chart.h"
#include "run/runmodel.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace zudhost {
namespace chartmodel {

enum class Bar {
    StageQueued, // requested, waiting behind earlier requests
    StageRunning, // the stage run (or the front end's construction)
    ServiceAwaited, // a stage reads the service's property and it is not running
    ServiceHolding, // the wait of the service that held its stage: seen running last
    ServiceStarting, // asked to start, not running yet
    ServiceUp, // running
    Recovery, // from the stop to the last module enabled again
    ModuleDisabled, // one module of a recovery, disabled
    Hibernated, // hibernate stage start to hibernate-resume stage end
    ChainLink, // a link of the critical chain: what the start-up's ready waited on
};

enum class Mark {
    Ready, // stageReady received
    Stopped, // stopped() received
    ModuleLoad, // loadModule returned 0
    ModuleFailed, // loadModule returned another value
    StartRequest, // startService
    SeenRunning, // a stage's check saw the service running (from a log: it ran by then)
    ServiceStop, // the service stopped
    Critical, // a critical log line, numbered
    ExpectedCritical, // one the device writes on every such boot (line 482 after a resume)
};

struct Segment
{
    double from = 0;
    double to = 0;
    Bar kind = Bar::StageRunning;
};

struct RowMark
{
    double at = 0;
    Mark kind = Mark::Ready;
    int number = 0; // critical lines only
};

struct Row
{
    QString label;
    QString prefix; // load order number of a module row
    int indent = 0;
    QList<Segment> segments;
    QList<RowMark> marks;
    QString note;
    double anchor = -1; // where the note may go when it fits neither right nor left
    // Where the note goes first when the row is free after it: the mark it
    // speaks of (a log's "by T"), not the far end of the row.
    double noteAfter = -1;
};

struct Group
{
    QString title;
    QList<Row> rows;
};

struct Critical
{
    double at = 0;
    int number = 0;
    QString row;
    QString text;
    bool expected = false;
};

struct Model
{
    QList<Group> groups;
    QList<Critical> criticals;
    double end = 0; // the last record's time
    QString subtitle;
    QString origin = QStringLiteral("the host started"); // what the axis counts from

    int lines() const
    {
        int n = 0;
        for (const Group& group : groups)
            n += 1 + group.rows.size();
        if (!criticals.isEmpty()) {
            n += 1 + std::min<int>(criticals.size(), kChartMaxListedCriticals);
            if (criticals.size() > kChartMaxListedCriticals)
                ++n;
        }
        return n;
    }
};

// What the chart draws of the run.
Model buildModel(const RunModel& run);

} // namespace chartmodel
} // namespace zudhost
