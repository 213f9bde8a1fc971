#include "run/summary.h"

#include "run/criticalchain.h"
#include "run/texttable.h"

#include <QLocale>
#include <QTextStream>

#include <algorithm>

namespace zudhost {

namespace {

QString times(const QList<double>& list, bool known)
{
    if (list.isEmpty())
        return known ? QStringLiteral("-") : QStringLiteral("unknown");
    QStringList texts;
    for (double t : list)
        texts.append(formatMs(t));
    return texts.join(QLatin1String(", "));
}

// "none" where the records would tell it, else "unknown".
const char* noneOr(bool known)
{
    return known ? "none" : "unknown";
}

QString cell(double t, bool known = true)
{
    if (t >= 0)
        return formatMs(t);
    return known ? QStringLiteral("-") : QStringLiteral("unknown");
}

// When the service last ran at or before the check that saw it running.
double runningBefore(const RunModel& run, const QString& name, double seenAt)
{
    const ServiceRun* service = run.service(name);
    double at = -1;
    if (service) {
        for (double t : service->running) {
            if (t <= seenAt)
                at = t;
        }
    }
    return at;
}

// A list of times and what happened then: "    306 ms  1. libvehicledata.so".
QList<TextTable::Column> timedList()
{
    return { { TextTable::Right, 13 }, { TextTable::Left, 0, 2 } };
}

bool neverRequested(const RunModel& run, const ServiceRun& service)
{
    if (!service.listed || !service.startRequests.isEmpty() || !service.running.isEmpty())
        return false;
    return !run.awaited(service.name);
}

} // namespace

QString truncation(const RunModel& run, bool preparing)
{
    if (preparing)
        return QStringLiteral("it ends during resume preparation");
    // Stages run one at a time: only the last can still run. (A stage that
    // writes no line at its end, like the hibernate stage, ends when the
    // next begins.)
    const StageRun* last = run.runningStage();
    if (last && last->stage != stages::HibernateStage)
        return QStringLiteral("it ends while %1 runs").arg(last->name);
    if (const Recovery* recovery = run.openRecovery())
        return QStringLiteral("it ends while %1 recovers").arg(recovery->service);
    if (run.stages.isEmpty())
        return QStringLiteral("it ends before the first stage");
    return QString();
}

QString stillWaitingFor(const StageRun& stage)
{
    const QStringList waiting = stage.stillWaiting();
    return waiting.isEmpty() ? QStringLiteral("services the log does not name")
                             : quotedList(waiting);
}

QString runningText(const RunModel& run, const ServiceRun& service)
{
    if (run.knows.serviceStates)
        return times(service.running, true);
    // Its runs in time order: a late line's run by its line.
    QList<QPair<double, bool>> runs;
    for (double t : service.running)
        runs.append({ t, false });
    for (double t : service.runningBy)
        runs.append({ t, true });
    std::stable_sort(runs.begin(), runs.end(),
        [](const QPair<double, bool>& a, const QPair<double, bool>& b) { return a.first < b.first; });
    if (service.firstRunUntimed || service.running.isEmpty()) {
        // A first run without its time: by the check that saw it running,
        // where that is earlier than its late line.
        const QList<double> seen = run.seenRunning(service.name);
        if (!runs.isEmpty() && runs.first().second) {
            if (!seen.isEmpty() && seen.first() < runs.first().first)
                runs.first().first = seen.first();
        } else if (!seen.isEmpty()) {
            runs.prepend({ seen.first(), true });
        } else {
            runs.prepend({ -1, true });
        }
    }
    QStringList parts;
    for (const auto& r : qAsConst(runs))
        parts.append(r.first < 0 ? QStringLiteral("unknown")
                : r.second       ? QStringLiteral("by ") + formatMs(r.first)
                                 : formatMs(r.first));
    return parts.join(QLatin1String(", "));
}

QString restartText(const RunModel& run, const ServiceStart& restart)
{
    QString text = QStringLiteral("requested at %1, ").arg(formatMs(restart.requestedAt));
    if (restart.took() >= 0)
        return text
            + QStringLiteral("running at %1, %2")
                  .arg(formatMs(restart.runningAt), formatMs(restart.took()));
    if (restart.tookAtMost() >= 0)
        return text
            + QStringLiteral("running by %1, at most %2")
                  .arg(formatMs(restart.runningAt), formatMs(restart.tookAtMost()));
    // Whether a log's service ran after its request, the state change's line
    // tells; one taken back, or still queued at the end, is unknown.
    if (restart.unknown || !run.knows.serviceStates)
        return text + QStringLiteral("running unknown");
    return text + QStringLiteral("not running");
}

QString gaveUpText(const StageRun& stage)
{
    if (!stage.isBootStage() || stage.startedAt < 0 || stage.gaveUpAt < 0)
        return QString();
    return QStringLiteral("gave up waiting at %1, still waiting for %2")
        .arg(formatMs(stage.gaveUpAt), stillWaitingFor(stage));
}

QString expectedCriticalReason()
{
    return QStringLiteral("the resume stage had already set the read-only property");
}

QString heldByText(const RunModel& run, const StageRun& stage)
{
    if (!stage.isBootStage() || stage.startedAt < 0)
        return QString();
    const QStringList waiting = stage.stillWaiting();
    const QString waitingFor = stillWaitingFor(stage);
    if (stage.gaveUpAt >= 0)
        return stage.name + QLatin1Char(' ') + gaveUpText(stage)
            + (stage.readyAt >= 0
                    ? QStringLiteral("; ready without them at %1").arg(formatMs(stage.readyAt))
                    : QString());
    QString text;
    if (stage.readyAt >= 0)
        text = QStringLiteral("%1 ready at %2").arg(stage.name, formatMs(stage.readyAt));
    else if (stage.stoppedAt >= 0 && !waiting.isEmpty())
        return QStringLiteral("%1 stopped at %2 while still waiting for %3")
            .arg(stage.name, formatMs(stage.stoppedAt), quotedList(waiting));
    else if (stage.stoppedAt >= 0)
        text = QStringLiteral("%1 stopped at %2").arg(stage.name, formatMs(stage.stoppedAt));
    else if (stage.running())
        return QStringLiteral("%1 still waiting for %2")
            .arg(stage.name, run.knows.calls ? quotedList(waiting) : waitingFor);
    else
        text = QStringLiteral("%1 done at %2").arg(stage.name, cell(stage.finishedAt, false));
    if (stage.checkCut) // the service seen running last may be the one its cut line named
        return text + QStringLiteral(", held by unknown (a readiness check's line is cut)");
    const StageWait* held = stage.heldBy();
    bool waited = false;
    for (const StageWait& wait : stage.waits)
        waited = waited || wait.firstCheckAt >= 0;
    if (!held) {
        if (!stage.waits.isEmpty() || !run.knows.calls)
            return text;
        return text + QStringLiteral(", waited for no service");
    }
    if (!waited && run.knows.calls)
        return text + QStringLiteral(", its services were running at once");
    const double ranAt = runningBefore(run, held->service, held->seenRunningAt);
    // Where the records do not tell when it ran, the check that saw it
    // running is what is known (the services table says "by" that time).
    if (ranAt < 0 && !run.knows.serviceStates)
        return text
            + QStringLiteral(", held by %1 (seen running at %2)")
                  .arg(held->service, formatMs(held->seenRunningAt));
    return text
        + QStringLiteral(", held by %1 (running at %2)")
              .arg(held->service, cell(ranAt, run.knows.serviceStates));
}

namespace {

// The line of a hibernation stage's refusal or failure, with its critical line's number.
QString refusalText(const RunModel& s, const StageRun& stage, const QString& label)
{
    int line = -1;
    for (int c : stage.criticals)
        line = s.criticals.at(c).line;
    const QString number = line >= 0 ? QStringLiteral(" (line %1)").arg(line) : QString();
    if (stage.refused)
        return QStringLiteral("%1 at %2: refused%3, a hibernate-resume stage has already begun")
            .arg(label, cell(stage.startedAt), number);
    return QStringLiteral("%1 at %2: failed%3").arg(label, cell(stage.startedAt), number);
}

// An early stage's line of what held it: from its request to its launch.
QString earlyText(const RunModel& s, const StageRun& stage, const QString& label)
{
    QString line;
    if (stage.launchedAt >= 0 && stage.requestedAt >= 0)
        line = QStringLiteral("%1: %2 from request to launch (%3)")
                   .arg(label, formatMs(stage.launchedAt - stage.requestedAt),
                       stage.launched.join(QLatin1String(", ")));
    else if (stage.launchedAt >= 0 || !s.knows.calls)
        line = QStringLiteral("%1: request to launch unknown").arg(label);
    else
        line = QStringLiteral("%1: launched nothing").arg(label);
    QStringList numbers;
    for (int c : stage.criticals) {
        if (s.criticals.at(c).line >= 0)
            numbers.append(QString::number(s.criticals.at(c).line));
    }
    if (stage.launchedAt < 0 && !numbers.isEmpty())
        line += QStringLiteral(" (critical line %1)").arg(numbers.join(QLatin1String(", ")));
    return line;
}

// What held a stage, as "What held each stage" says it, under its label;
// empty for a stage it says nothing of.
QString heldLine(const RunModel& s, const StageRun& stage, const QString& label)
{
    QString line = heldByText(s, stage);
    if (line.isEmpty() && stage.isEarly() && stage.startedAt >= 0)
        line = earlyText(s, stage, label);
    if (label != stage.name && line.startsWith(stage.name + QLatin1Char(' ')))
        line.replace(0, stage.name.size(), label);
    return line;
}

} // namespace

QString stageOutcome(const RunModel& run, int index)
{
    const StageRun& stage = run.stages.at(index);
    const QString label = run.stageLabels().at(index);
    if (stage.refused || stage.failed)
        return refusalText(run, stage, label);
    const QString held = heldLine(run, stage, label);
    if (!held.isEmpty())
        return held;
    if (stage.hibernated)
        return label + QLatin1String(" hibernated the modules");
    if (stage.finishedAt >= 0)
        return QStringLiteral("%1 done at %2").arg(label, formatMs(stage.finishedAt));
    return label + QLatin1String(" ended");
}

namespace {

// The stage table: when each stage was requested, started, finished and was ready.
void printStages(const RunModel& s, const QStringList& labels, QTextStream& out)
{
    out << "Start-up summary\n";
    TextTable table({ { TextTable::Left, 26 }, { TextTable::Right, 11 }, { TextTable::Right, 11 },
        { TextTable::Right, 11 }, { TextTable::Right, 11 } });
    table.addRow(QStringLiteral("  "),
        { QStringLiteral("Stages"), QStringLiteral("requested"), QStringLiteral("started"),
            QStringLiteral("finished"), QStringLiteral("ready") });
    for (int i = 0; i < s.stages.size(); ++i) {
        const StageRun& stage = s.stages.at(i);
        table.addRow(QStringLiteral("    "),
            { labels.at(i), cell(stage.requestedAt, s.knows.requests), cell(stage.startedAt),
                // Ended with no time: a log's stage that writes no line at its end.
                cell(stage.finishedAt, !stage.ended), cell(stage.readyAt) });
    }
    table.write(out);
    if (s.stages.isEmpty() && !s.tellsStages())
        out << "    unknown\n";
}

// What held each stage: the service a boot stage waited for last, an early stage's launch.
void printHeld(const RunModel& s, const QStringList& labels, QTextStream& out)
{
    out << "  What held each stage\n";
    int held = 0;
    for (int i = 0; i < s.stages.size(); ++i) {
        const QString line = heldLine(s, s.stages.at(i), labels.at(i));
        if (line.isEmpty())
            continue;
        out << "    " << line << '\n';
        ++held;
    }
    if (held == 0)
        out << "    " << noneOr(s.tellsStages()) << '\n';
}

// The modules, activities and plug-in directories loaded, in order.
void printLoads(const RunModel& s, QTextStream& out)
{
    out << "  Modules loaded, in order\n";
    if (s.modules.isEmpty())
        out << "    " << noneOr(s.tellsWork()) << '\n';
    TextTable modules(timedList());
    for (int i = 0; i < s.modules.size(); ++i)
        modules.addRow(QStringLiteral("    "),
            { formatMs(s.modules[i].at), QStringLiteral("%1. %2").arg(i + 1).arg(s.modules[i].name) });
    modules.write(out);
    // What only the platform's calls tell: a log has none of them.
    const char* const noneOrUnknown = s.knows.calls ? "none" : "unknown";
    out << "  Activities launched\n";
    if (s.launches.isEmpty())
        out << "    " << noneOrUnknown << '\n';
    TextTable launches(timedList());
    for (const TimedName& launch : s.launches)
        launches.addRow(QStringLiteral("    "), { formatMs(launch.at), launch.name });
    launches.write(out);
    out << "  Plug-in directories loaded\n";
    if (s.plugins.isEmpty())
        out << "    " << noneOrUnknown << '\n';
    TextTable plugins(timedList());
    for (const TimedName& plugin : s.plugins)
        plugins.addRow(QStringLiteral("    "),
            { formatMs(plugin.at), QStringLiteral("%1 (%2)").arg(plugin.name, plugin.detail) });
    plugins.write(out);
}

// The services the chart shows (its rows, the same services): start requests, running, stops.
void printServices(const RunModel& s, const QList<const ServiceRun*>& seen, QTextStream& out)
{
    TextTable table({ { TextTable::Left, 29 }, { TextTable::Left, 21 }, { TextTable::Left, 0 } });
    table.addRow(QStringLiteral("  "),
        { QStringLiteral("Services"), QStringLiteral("start requested"), QStringLiteral("running") });
    for (const ServiceRun* service : qAsConst(seen)) {
        QString running = runningText(s, *service);
        if (!service->stopped.isEmpty())
            running += QStringLiteral("  (stopped: %1)").arg(times(service->stopped, true));
        if (service->timesNotKept > 0)
            running += QStringLiteral("  (and %1 more times, not shown)")
                           .arg(QLocale(QLocale::English).toString(service->timesNotKept));
        table.addRow(QStringLiteral("    "),
            { service->name, times(service->startRequests, s.knows.calls), running });
    }
    table.write(out);
    if (seen.isEmpty())
        out << "    " << noneOr(s.tellsWork() || s.knows.serviceStates) << '\n';
}

// The services by time from start request to running, slowest first, as a user hunting a slow start-up reads them.
void printServiceTimes(const RunModel& s, const QList<const ServiceRun*>& seen, QTextStream& out)
{
    struct Timed
    {
        const ServiceRun* service;
        double took;
    };
    QList<Timed> timed;
    for (const ServiceRun* service : qAsConst(seen)) {
        // Without a start request, from the host's start: which a log,
        // which has no record of the host's requests, does not tell.
        if (!service->firstStart() && !s.knows.requests)
            continue;
        const double took = service->startToRunning(0); // the host's start
        if (took >= 0)
            timed.append({ service, took });
    }
    std::stable_sort(
        timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.took > b.took; });
    // A log has no host: its times count from the start-up's first line.
    const char* const origin = s.knows.requests ? "the host's start" : "the start-up's first line";
    out << "  Services by time from start request (or " << origin << ") to running\n";
    if (timed.isEmpty())
        out << "    " << (s.knows.serviceStates ? "none" : "unknown") << '\n';
    TextTable table(timedList());
    for (const Timed& t : qAsConst(timed))
        table.addRow(QStringLiteral("    "),
            { formatMs(t.took),
                t.service->name
                    + (!t.service->firstStart()
                            ? QStringLiteral("  (from %1)").arg(QLatin1String(origin))
                            : QString()) });
    table.write(out);
}

// The restarts, in time order: each request after a stop, to the running it led to.
void printRestarts(const RunModel& s, const QList<const ServiceRun*>& seen, QTextStream& out)
{
    out << "  Restarts, from restart request to running\n";
    int restarts = 0;
    for (const ServiceRun* service : qAsConst(seen)) {
        for (const ServiceStart& restart : service->restarts()) {
            out << "    " << service->name << ": " << restartText(s, restart) << '\n';
            ++restarts;
        }
    }
    if (restarts == 0)
        out << "    " << noneOr(s.tellsWork()) << '\n';
}

// The stage requests refused.
void printRefused(const RunModel& s, const QStringList& labels, QTextStream& out)
{
    out << "  Refused requests\n";
    int refused = 0;
    for (int i = 0; i < s.stages.size(); ++i) {
        const StageRun& stage = s.stages.at(i);
        if (!stage.refused)
            continue;
        ++refused;
        out << "    " << refusalText(s, stage, labels.at(i)) << '\n';
    }
    if (refused == 0)
        out << "    none\n";
}

// The stage requests that never started.
void printUnstarted(const RunModel& s, const QStringList& labels, QTextStream& out)
{
    out << "  Stage requests never started\n";
    int unstarted = 0;
    for (int i = 0; i < s.stages.size(); ++i) {
        const StageRun& stage = s.stages.at(i);
        if (stage.startedAt >= 0)
            continue;
        ++unstarted;
        out << "    " << labels.at(i) << ", requested at " << cell(stage.requestedAt) << '\n';
    }
    if (unstarted == 0) // a log tells no request
        out << "    " << (s.knows.requests ? "none" : "unknown") << '\n';
}

// The services listed but never requested.
void printNeverRequested(const RunModel& s, QTextStream& out)
{
    out << "  Services listed but never requested\n";
    QStringList never;
    for (const ServiceRun& service : s.services) {
        if (neverRequested(s, service))
            never.append(service.name);
    }
    // Which services are listed, only the device description tells.
    out << "    "
        << (!never.isEmpty()       ? never.join(QLatin1String(", "))
               : s.knows.calls ? QStringLiteral("none")
                               : QStringLiteral("unknown"))
        << '\n';
}

// The recoveries.
void printRecoveries(const RunModel& s, QTextStream& out)
{
    out << "  Recoveries\n";
    if (s.recoveries.isEmpty())
        out << "    " << noneOr(s.tellsWork()) << '\n';
    for (const Recovery& r : s.recoveries) {
        out << "    " << r.service << ": ";
        if (r.stoppedAt >= 0)
            out << "stopped at " << formatMs(r.stoppedAt) << "; ";
        out << "disabled " << r.disabled().join(QLatin1String(", "));
        if (r.restartAt >= 0)
            out << "; restart requested at " << formatMs(r.restartAt);
        if (r.runningAt >= 0)
            out << "; running at " << formatMs(r.runningAt);
        for (const QString& other : r.stopsIgnored)
            out << "; stop of " << other << " ignored (another svc recovering)";
        if (r.open())
            out << "; still open";
        else
            out << "; enabled " << r.enabled().join(QLatin1String(", ")) << " at "
                << formatMs(r.endedAt);
        out << '\n';
    }
    for (const auto& counted : s.recoveriesNotKept)
        out << "    ... and " << QLocale(QLocale::English).toString(counted.second)
            << " more recoveries of \"" << counted.first << "\"\n";
}

// The critical lines, counted per stage (or place).
void printCriticals(const RunModel& s, const QStringList& labels, QTextStream& out)
{
    out << "  Critical lines\n";
    if (s.criticals.isEmpty())
        out << "    none\n";
    // Counted per stage (or place), in order of the first line.
    struct Count
    {
        QString where;
        int count = 0;
        int expected = 0;
        QList<int> lines;
    };
    QList<Count> counts;
    for (const CriticalLine& c : s.criticals) {
        QString where;
        switch (c.place) {
        case CriticalLine::Construction: where = QStringLiteral("construction"); break;
        case CriticalLine::Stage: where = labels.value(c.index); break;
        case CriticalLine::Recovery:
            where = QStringLiteral("recovery of ") + s.recoveries.value(c.index).service;
            break;
        case CriticalLine::Elsewhere: where = QStringLiteral("outside any stage"); break;
        }
        auto it = std::find_if(
            counts.begin(), counts.end(), [&where](const Count& n) { return n.where == where; });
        if (it == counts.end()) {
            counts.append(Count { where, 0, 0, {} });
            it = counts.end() - 1;
        }
        ++it->count;
        if (c.expected)
            ++it->expected;
        if (c.line >= 0 && !it->lines.contains(c.line))
            it->lines.append(c.line);
    }
    for (const Count& n : qAsConst(counts)) {
        QStringList lines;
        for (int line : n.lines)
            lines.append(QString::number(line));
        out << "    " << n.where << ": " << n.count;
        if (!lines.isEmpty())
            out << " (line" << (lines.size() == 1 ? " " : "s ") << lines.join(QLatin1String(", "))
                << ')';
        if (n.expected > 0)
            out << (n.expected == n.count ? ", expected" : ", of them expected: ");
        if (n.expected > 0 && n.expected != n.count)
            out << n.expected;
        if (n.expected > 0)
            out << ": " << expectedCriticalReason();
        out << '\n';
    }
    if (s.criticalsNotKept > 0)
        out << "    ... and " << QLocale(QLocale::English).toString(s.criticalsNotKept)
            << " more critical lines, counted only\n";
}

} // namespace

QString formatSummary(const RunModel& s)
{
    const QStringList labels = s.stageLabels();
    // The chart's rows, the same services.
    const QList<const ServiceRun*> seen = s.shownServices();
    QString text;
    QTextStream out(&text);
    printStages(s, labels, out);
    printHeld(s, labels, out);
    out << formatCriticalChain(s);
    printLoads(s, out);
    printServices(s, seen, out);
    printServiceTimes(s, seen, out);
    printRestarts(s, seen, out);
    printRefused(s, labels, out);
    printUnstarted(s, labels, out);
    printNeverRequested(s, out);
    printRecoveries(s, out);
    printCriticals(s, labels, out);
    out.flush();
    return text;
}

QString summaryChanges(const QString& before, const QString& after)
{
    // Each section's header (indented by two) and its items (by four).
    auto sections = [](const QString& text) {
        QList<QPair<QString, QStringList>> list;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("    ")) || list.isEmpty())
                list.append({ line, {} });
            else
                list.last().second.append(line);
        }
        return list;
    };
    const auto old = sections(before);
    QString text;
    for (const auto& section : sections(after)) {
        QStringList had;
        for (const auto& was : old) {
            if (was.first == section.first)
                had = was.second;
        }
        QStringList added;
        for (const QString& item : section.second) {
            if (!had.contains(item))
                added.append(item);
        }
        if (added.isEmpty())
            continue;
        text += section.first + QLatin1Char('\n');
        for (const QString& item : qAsConst(added))
            text += item + QLatin1Char('\n');
    }
    return text;
}

} // namespace zudhost
