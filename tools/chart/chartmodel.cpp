#include "chart/chartmodel_p.h"

#include "run/criticalchain.h"
#include "run/summary.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zudhost {
namespace chartmodel {

namespace {

// A name as the chart prints it: bare, or "" for none.
QString shownName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("\"\"") : name;
}

QString plural(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// ---- From the run to rows -----------------------------------------------------

// One service's row events in time order.
struct ServiceEvent
{
    enum Kind { StartRequest, Running, Stopped };
    double t = 0;
    Kind kind = Running;
};

QList<ServiceEvent> eventsOf(const ServiceRun& service)
{
    QList<ServiceEvent> events;
    for (double t : service.startRequests)
        events.append({ t, ServiceEvent::StartRequest });
    for (double t : service.running)
        events.append({ t, ServiceEvent::Running });
    for (double t : service.stopped)
        events.append({ t, ServiceEvent::Stopped });
    std::stable_sort(events.begin(), events.end(),
        [](const ServiceEvent& a, const ServiceEvent& b) { return a.t < b.t; });
    return events;
}

Row stageRow(const RunModel& run, const StageRun& stage, const QString& label)
{
    const double end = run.end;
    Row row;
    row.label = label;
    QStringList note;
    if (stage.startedAt < 0) {
        row.segments.append(
            { stage.requestedAt >= 0 ? stage.requestedAt : end, end, Bar::StageQueued });
        note.append(QStringLiteral("not started"));
    } else {
        if (stage.requestedAt >= 0)
            row.segments.append({ stage.requestedAt, stage.startedAt, Bar::StageQueued });
        // An end that a log does not give is drawn as a thin bar at the start.
        const double to
            = stage.finishedAt >= 0 ? stage.finishedAt : (stage.ended ? stage.startedAt : end);
        row.segments.append({ stage.startedAt, to, Bar::StageRunning });
        if (!stage.waits.isEmpty()) {
            QStringList names;
            for (const StageWait& wait : stage.waits)
                names.append(shownName(wait.service));
            // In the summary's words: the service seen running last held it.
            const StageWait* held = stage.checkCut ? nullptr : stage.heldBy();
            note.append(QStringLiteral("waited for ") + names.join(QLatin1String(", "))
                + (held && stage.gaveUpAt < 0 ? QStringLiteral(", held by ") + shownName(held->service)
                                              : QString()));
        }
        if (!stage.launched.isEmpty())
            note.append(QStringLiteral("launched ") + stage.launched.join(QLatin1String(", ")));
        if (stage.hibernated)
            note.append(QStringLiteral("hibernated"));
        if (stage.refused)
            note.append(QStringLiteral("refused"));
        // In the summary's words.
        const QString gaveUp = gaveUpText(stage);
        if (!gaveUp.isEmpty())
            note.append(gaveUp);
        if (stage.running())
            note.append(QStringLiteral("still running"));
    }
    if (stage.readyAt >= 0) {
        row.marks.append({ stage.readyAt, Mark::Ready, 0 });
        // Ready after a wait that ran out: without what it waited for.
        note.append((stage.gaveUpAt >= 0 ? QStringLiteral("ready without them ")
                                         : QStringLiteral("ready "))
            + formatMsFine(stage.readyAt));
    }
    if (stage.stoppedAt >= 0) {
        row.marks.append({ stage.stoppedAt, Mark::Stopped, 0 });
        note.append(QStringLiteral("stopped ") + formatMsFine(stage.stoppedAt));
    }
    if (stage.finishedAt >= 0 && stage.readyAt < 0 && stage.stoppedAt < 0)
        note.append(QStringLiteral("done ") + formatMsFine(stage.finishedAt));
    row.note = note.join(QStringLiteral(" · "));
    return row;
}

Row serviceRow(const RunModel& run, const ServiceRun& service)
{
    const double end = run.end;
    Row row;
    row.label = shownName(service.name);
    bool up = false;
    double upSince = 0;
    double startingSince = -1;
    QStringList runs;
    // A log that saw the first run without its time tells no window before it.
    bool untimedRun = service.firstRunUntimed;
    for (const ServiceEvent& e : eventsOf(service)) {
        switch (e.kind) {
        case ServiceEvent::StartRequest:
            row.marks.append({ e.t, Mark::StartRequest, 0 });
            if (!up && startingSince < 0 && !untimedRun)
                startingSince = e.t;
            break;
        case ServiceEvent::Running:
            untimedRun = false;
            if (startingSince >= 0) {
                row.segments.append({ startingSince, e.t, Bar::ServiceStarting });
                startingSince = -1;
            }
            if (!up) {
                up = true;
                upSince = e.t;
                runs.append(formatMsFine(e.t));
            }
            break;
        case ServiceEvent::Stopped:
            untimedRun = false;
            if (up)
                row.segments.append({ upSince, e.t, Bar::ServiceUp });
            up = false;
            row.marks.append({ e.t, Mark::ServiceStop, 0 });
            break;
        }
    }
    if (startingSince >= 0 && run.knows.serviceStates)
        row.segments.append({ startingSince, end, Bar::ServiceStarting });
    if (up)
        row.segments.append({ upSince, end, Bar::ServiceUp });

    // Waits: per stage run, from a check that did not find it running to
    // the check that did (or the stage's last check of it); the wait of the
    // service that held the stage marked as such. A log writes no line for
    // a check that finds a service not running: its wait is drawn from the
    // stage's start, where its check begins, to the check that saw it
    // running, as the summary says it ("by T"), which is a mark at T. Drawn
    // first, under the other bars.
    QList<Segment> waits;
    for (const StageRun& stage : run.stages) {
        const StageWait* held = stage.checkCut ? nullptr : stage.heldBy();
        for (const StageWait& wait : stage.waits) {
            if (wait.service != service.name)
                continue;
            const bool fromLog = !run.knows.calls;
            if (fromLog && wait.seenRunningAt >= 0)
                row.marks.append({ wait.seenRunningAt, Mark::SeenRunning, 0 });
            const double from = wait.firstCheckAt >= 0 ? wait.firstCheckAt
                : fromLog                             ? stage.startedAt
                                                      : -1;
            if (from < 0 || wait.endAt() < 0)
                continue;
            const bool holding = &wait == held && wait.endAt() > from;
            waits.append({ from, std::max(wait.endAt(), from),
                holding ? Bar::ServiceHolding : Bar::ServiceAwaited });
        }
    }
    row.segments = waits + row.segments;

    for (const Segment& s : row.segments) {
        if (s.kind == Bar::ServiceUp) {
            row.anchor = s.from;
            break;
        }
    }
    if (!run.knows.serviceStates) { // a log: in the summary's words, by the first "by T"
        row.note = QStringLiteral("running: ") + runningText(run, service);
        for (const RowMark& mark : qAsConst(row.marks)) {
            if (mark.kind == Mark::SeenRunning
                && (row.noteAfter < 0 || mark.at < row.noteAfter))
                row.noteAfter = mark.at;
        }
    }
    else if (!runs.isEmpty())
        row.note = QStringLiteral("running ") + runs.join(QLatin1String(", "));
    else
        row.note = QStringLiteral("never running");
    // Each restart apart, in the summary's words.
    for (const ServiceStart& restart : service.restarts())
        row.note += QStringLiteral(" · restart ") + restartText(run, restart);
    return row;
}

// The critical chain, a link a row: its bar from the link's start to its
// end, the note what held it and its slack.
Group chainGroup(const RunModel& run)
{
    Group group;
    const QList<ChainLink> chain = criticalChain(run);
    double readyAt = -1;
    for (const ChainLink& link : chain) {
        if (link.stageIndex >= 0 && run.stages.at(link.stageIndex).stage == stages::NormalStage)
            readyAt = run.stages.at(link.stageIndex).readyAt;
    }
    group.title = readyAt >= 0
        ? QStringLiteral("Critical chain: what set the ready at %1").arg(formatMsFine(readyAt))
        : QStringLiteral("Critical chain: the start-up was not ready");
    for (const ChainLink& link : chain) {
        // Named by what it waited on, apart from the stage rows above.
        Row row;
        row.label = link.stageIndex < 0 ? QStringLiteral("resume preparation")
            : link.heldBy.isEmpty() ? link.what + QStringLiteral(" run")
                                    : link.what + QStringLiteral(" \u2190 ") + shownName(link.heldBy);
        const double to = link.to >= 0 ? link.to : run.end;
        row.segments.append({ link.from, std::max(to, link.from), Bar::ChainLink });
        QString note = QStringLiteral("+") + formatMsFine(to - link.from);
        if (link.heldByUnknown)
            note += QStringLiteral(" · held by unknown");
        else if (!link.heldBy.isEmpty())
            note += QStringLiteral(" · held by ") + shownName(link.heldBy)
                + (link.slack >= 0 ? QStringLiteral(" · slack %1 (%2)")
                                         .arg(formatMsFine(link.slack), shownName(link.next))
                                   : QString());
        else if (link.stageIndex >= 0)
            note += QStringLiteral(" · ") + link.end;
        row.note = note;
        group.rows.append(row);
    }
    return group;
}

// The stages, with the front end's construction first.
Group stageGroup(const RunModel& run)
{
    const double first = run.start >= 0 ? run.start : 0;
    Group group;
    group.title = QStringLiteral("Stages");
    Row construction;
    construction.label = QStringLiteral("SvcControl construction");
    const double to = run.constructionEnd >= 0 ? run.constructionEnd : run.end;
    construction.segments.append({ first, to, Bar::StageRunning });
    construction.note = QStringLiteral("resume preparation, %1").arg(formatMsFine(to - first));
    group.rows.append(construction);
    const QStringList labels = run.stageLabels();
    for (int i = 0; i < run.stages.size(); ++i)
        group.rows.append(stageRow(run, run.stages.at(i), labels.at(i)));
    return group;
}

// The module loads in load order; the title names the stage that loaded
// them when there is one alone.
Group moduleGroup(const RunModel& run)
{
    Group group;
    QStringList by;
    for (const ModuleLoad& load : run.modules) {
        const QString name = load.stageIndex >= 0 ? run.stages.at(load.stageIndex).name : QString();
        if (!by.contains(name))
            by.append(name);
    }
    if (by.size() == 1 && !by.first().isEmpty())
        group.title = QStringLiteral("Modules loaded by %1, in load order").arg(by.first());
    else
        group.title = QStringLiteral("Modules loaded, in load order");
    for (int i = 0; i < run.modules.size(); ++i) {
        const ModuleLoad& load = run.modules.at(i);
        Row row;
        row.prefix = QString::number(i + 1);
        row.label = shownName(load.name);
        row.marks.append({ load.at, load.result == 0 ? Mark::ModuleLoad : Mark::ModuleFailed, 0 });
        row.note = formatMsFine(load.at);
        if (load.result != 0)
            row.note += QStringLiteral(" · failed (%1)").arg(load.result);
        if (load.stageIndex >= 0 && !run.stages.at(load.stageIndex).isEarly())
            row.note += QStringLiteral(" · in ") + run.stages.at(load.stageIndex).name;
        group.rows.append(row);
    }
    return group;
}

// The services in order of first appearance; those only listed are left out.
Group serviceGroup(const RunModel& run)
{
    Group group;
    group.title = QStringLiteral("Services");
    for (const ServiceRun* service : run.shownServices())
        group.rows.append(serviceRow(run, *service));
    return group;
}

// The recoveries, each with the modules it disabled under it; *rows gets
// each recovery's row in the group, for its critical lines.
Group recoveryGroup(const RunModel& run, QList<int>* rows)
{
    const double end = run.end;
    Group group;
    group.title = QStringLiteral("Recoveries");
    for (const Recovery& recovery : run.recoveries) {
        rows->append(group.rows.size());
        Row row;
        row.label = QStringLiteral("Recovery of %1").arg(shownName(recovery.service));
        const double from = recovery.from();
        row.segments.append({ from, recovery.open() ? end : recovery.endedAt, Bar::Recovery });
        QStringList names;
        for (const DisabledModule& module : recovery.modules)
            names.append(shownName(module.name));
        row.note = QStringLiteral("disabled %1 · %2")
                       .arg(names.join(QLatin1String(", ")),
                           recovery.open() ? QStringLiteral("still open")
                                           : formatMsFine(recovery.endedAt - from));
        group.rows.append(row);
        for (const DisabledModule& module : recovery.modules) {
            Row sub;
            sub.indent = 1;
            sub.label = shownName(module.name);
            sub.segments.append({ module.disabledAt, module.enabledAt >= 0 ? module.enabledAt : end,
                Bar::ModuleDisabled });
            sub.note = module.enabledAt >= 0
                ? QStringLiteral("enabled again ") + formatMsFine(module.enabledAt)
                : QStringLiteral("still disabled");
            group.rows.append(sub);
        }
    }
    return group;
}

Group hibernationGroup(const RunModel& run)
{
    Group group;
    group.title = QStringLiteral("Hibernation");
    for (const Hibernation& period : run.hibernations) {
        Row row;
        row.label = group.rows.isEmpty()
            ? QStringLiteral("Hibernated")
            : QStringLiteral("Hibernated #%1").arg(group.rows.size() + 1);
        const bool resumed = period.to >= 0;
        row.segments.append({ period.from, resumed ? period.to : run.end, Bar::Hibernated });
        row.note = resumed ? formatMsFine(period.to - period.from) : QStringLiteral("not resumed");
        group.rows.append(row);
    }
    return group;
}

// The critical lines, numbered in time order, each marked on the row it
// belongs to (a stage's, the construction's or a recovery's, else a row
// "Outside any stage" added to the stages) and listed in model->criticals.
// recoveries: the recoveries' group in model->groups (-1: none) and each
// recovery's row in it.
void placeCriticals(
    const RunModel& run, int recoveries, const QList<int>& recoveryRows, Model* model)
{
    Row* elsewhere = nullptr;
    for (int i = 0; i < run.criticals.size(); ++i) {
        const CriticalLine& critical = run.criticals.at(i);
        Row* row = nullptr;
        Group& stagesGroup = model->groups.first();
        switch (critical.place) {
        case CriticalLine::Construction: row = &stagesGroup.rows.first(); break;
        case CriticalLine::Stage: row = &stagesGroup.rows[1 + critical.index]; break;
        case CriticalLine::Recovery:
            if (recoveries >= 0 && critical.index >= 0 && critical.index < recoveryRows.size())
                row = &model->groups[recoveries].rows[recoveryRows.at(critical.index)];
            break;
        case CriticalLine::Elsewhere: break;
        }
        if (!row) {
            if (!elsewhere) {
                Row other;
                other.label = QStringLiteral("Outside any stage");
                stagesGroup.rows.append(other);
                elsewhere = &stagesGroup.rows.last();
            }
            row = elsewhere;
        }
        row->marks.append(
            { critical.at, critical.expected ? Mark::ExpectedCritical : Mark::Critical, i + 1 });
        model->criticals.append(
            { critical.at, i + 1, row->label, critical.text, critical.expected });
    }
}

// One line about the whole run; services: the rows of the services' group.
QString subtitle(const RunModel& run, int services)
{
    QStringList summary;
    for (const StageRun& stage : run.stages) {
        if (stage.stage == stages::NormalStage && stage.readyAt >= 0) {
            summary.append(QStringLiteral("NormalStage ready at ") + formatMsFine(stage.readyAt));
            break;
        }
    }
    // A log without the sequencer's debug lines tells none of these.
    const auto count = [](bool known, int n, const char* one, const char* many) {
        return known ? plural(n, one, many) : QLatin1String(many) + QLatin1String(" unknown");
    };
    summary.append(count(run.tellsStages(), run.stages.size(), "stage request", "stage requests"));
    summary.append(count(run.tellsWork(), run.modules.size(), "module loaded", "modules loaded"));
    summary.append(count(run.tellsWork(), services, "service", "services"));
    summary.append(count(run.tellsWork(), run.recoveries.size(), "recovery", "recoveries"));
    summary.append(plural(run.criticals.size(), "critical line", "critical lines"));
    summary.append(QStringLiteral("run of ") + formatMsFine(run.end));
    return summary.join(QStringLiteral("  ·  "));
}

} // namespace

Model buildModel(const RunModel& run)
{
    Model model;
    model.end = run.end;
    model.groups.append(stageGroup(run));
    if (!run.modules.isEmpty())
        model.groups.append(moduleGroup(run));
    const Group services = serviceGroup(run);
    if (!services.rows.isEmpty())
        model.groups.append(services);
    int recoveries = -1; // the recoveries' group in model.groups
    QList<int> recoveryRows;
    if (!run.recoveries.isEmpty()) {
        recoveries = model.groups.size();
        model.groups.append(recoveryGroup(run, &recoveryRows));
    }
    if (!run.hibernations.isEmpty())
        model.groups.append(hibernationGroup(run));
    placeCriticals(run, recoveries, recoveryRows, &model);
    // Under the stages: the chain that set the ready, a row a link, in the
    // summary's words.
    const Group chain = chainGroup(run);
    if (!chain.rows.isEmpty())
        model.groups.insert(1, chain);
    model.subtitle = subtitle(run, services.rows.size());
    if (!run.knows.requests && run.start >= 0) // records, but not the host's: a log
        model.origin = QStringLiteral("the log's first sequencer line");
    return model;
}

} // namespace chartmodel
} // namespace zudhost
