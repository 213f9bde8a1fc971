/*
 * Folds a timeline's records into one Summary and prints it as a text table. summarize() makes a
 * single pass in record order, and later records fill in entries that earlier ones opened: a
 * stage's request comes before its other phases, and a recovery's opening before its restart and
 * its end. A time of -1 marks what has not happened, and the matching rules rely on it to tell
 * which step comes next. formatSummary() only reads the result.
 */
#include "summary.h"

#include <QHash>
#include <QTextStream>

namespace zudhost {

namespace {

// Finds the service by name or appends a new entry, which gives the order of first appearance. The
// reference points into s.services, so use it before another entry is added.
ServiceSummary& serviceEntry(Summary& s, const QString& name)
{
    for (ServiceSummary& service : s.services) {
        if (service.name == name)
            return service;
    }
    ServiceSummary service;
    service.name = name;
    s.services.append(service);
    return s.services.last();
}

// A recovery is appended only while none is open, so at most one can be found here. Searching from
// the end reaches it first, as it is the newest.
RecoverySummary* openRecovery(Summary& s)
{
    for (int i = s.recoveries.size() - 1; i >= 0; --i) {
        if (s.recoveries[i].open())
            return &s.recoveries[i];
    }
    return nullptr;
}

QString times(const QList<double>& list)
{
    if (list.isEmpty())
        return QStringLiteral("-");
    QStringList texts;
    for (double t : list)
        texts.append(formatMs(t));
    return texts.join(QLatin1String(", "));
}

QString cell(double t)
{
    // Negative stands for "did not happen"; 0 is a real time and is printed.
    return t < 0 ? QStringLiteral("-") : formatMs(t);
}

} // namespace

QString formatMs(double ms)
{
    return QString::number(qRound64(ms)) + QLatin1String(" ms");
}

// The first match in request order; null when no stage is between its start and its finish.
const StageSummary* Summary::runningStage() const
{
    for (const StageSummary& stage : stages) {
        if (stage.startedAt >= 0 && stage.finishedAt < 0)
            return &stage;
    }
    return nullptr;
}

const RecoverySummary* Summary::openRecovery() const
{
    for (int i = recoveries.size() - 1; i >= 0; --i) {
        if (recoveries[i].open())
            return &recoveries[i];
    }
    return nullptr;
}

Summary summarize(const QList<Record>& records)
{
    Summary s;
    // The latest stop of each service, kept because the stop comes before the recovery that it is
    // reported with.
    QHash<QString, double> lastStop;
    for (const Record& r : records) {
        switch (r.kind) {
        case Record::Stage: {
            // Each request gets a row of its own, even for a stage requested before.
            if (r.phase == QLatin1String("requested")) {
                StageSummary stage;
                stage.request = r.request;
                stage.stage = r.stage;
                stage.name = r.name;
                stage.requestedAt = r.t;
                s.stages.append(stage);
                break;
            }
            for (StageSummary& stage : s.stages) {
                // Matched by request rather than by stage, so two runs of one stage keep separate
                // times. A phase whose request has no row is dropped.
                if (stage.request != r.request)
                    continue;
                if (r.phase == QLatin1String("started"))
                    stage.startedAt = r.t;
                else if (r.phase == QLatin1String("finished"))
                    stage.finishedAt = r.t;
            }
            break;
        }
        case Record::Signal:
            if (r.name == QLatin1String("stageReady")) {
                for (StageSummary& stage : s.stages) {
                    // The match here is by stage alone, so the signal goes to the earliest started
                    // row still without a ready time. If a stage runs twice, the first signal
                    // fills the first row and the second signal the next.
                    if (stage.stage == r.stage && stage.startedAt >= 0 && stage.readyAt < 0) {
                        stage.readyAt = r.t;
                        break;
                    }
                }
            }
            break;
        case Record::Service: {
            ServiceSummary& service = serviceEntry(s, r.name);
            if (r.state == QLatin1String("running")) {
                service.running.append(r.t);
                RecoverySummary* recovery = openRecovery(s);
                // Only the first running after the restart request belongs to the recovery; before
                // that request, the state is recorded for the service alone.
                if (recovery && recovery->service == r.name && recovery->restartAt >= 0
                    && recovery->runningAt < 0)
                    recovery->runningAt = r.t;
            } else if (r.state == QLatin1String("stopped")) {
                service.stopped.append(r.t);
                lastStop.insert(r.name, r.t);
            }
            break;
        }
        case Record::Call: {
            // The first argument names the service, module, activity or directory, depending on
            // the call; a call without arguments gives an empty name.
            const QString first = r.args.isEmpty() ? QString() : r.args.first().toString();
            if (r.api == QLatin1String("ServiceManager::startService")) {
                serviceEntry(s, first).startRequests.append(r.t);
                RecoverySummary* recovery = openRecovery(s);
                // Only the first start request for the recovering service counts as its restart.
                // Later ones still appear among the service's start requests.
                if (recovery && recovery->service == first && recovery->restartAt < 0)
                    recovery->restartAt = r.t;
            } else if (r.api == QLatin1String("ServiceManager::dependentModules")) {
                // Asked only while no recovery is open: modules mean one begins.
                if (!r.result.toStringList().isEmpty() && !openRecovery(s)) {
                    RecoverySummary recovery;
                    recovery.service = first;
                    // -1 when no stop of this service was recorded earlier; the summary then
                    // leaves out the "stopped at" part.
                    recovery.stoppedAt = lastStop.value(first, -1);
                    recovery.beganAt = r.t;
                    s.recoveries.append(recovery);
                }
            } else if (r.api == QLatin1String("ModuleManager::disableModule")) {
                RecoverySummary* recovery = openRecovery(s);
                // Once the restart is requested the disabled list is closed, which fixes how many
                // modules must come back.
                if (recovery && recovery->restartAt < 0)
                    recovery->disabled.append(first);
            } else if (r.api == QLatin1String("ModuleManager::enableModule")) {
                RecoverySummary* recovery = openRecovery(s);
                if (recovery) {
                    recovery->enabled.append(first);
                    // Counts are compared, not names: with two modules disabled, the second
                    // enableModule call ends the recovery. With none disabled, the first one does.
                    if (recovery->enabled.size() >= recovery->disabled.size())
                        recovery->endedAt = r.t;
                }
            } else if (r.api == QLatin1String("ModuleManager::loadModule")) {
                s.modules.append({ r.t, first, QString() });
            } else if (r.api == QLatin1String("ActivityManager::launchActivity")) {
                s.launches.append({ r.t, first, QString() });
            } else if (r.api == QLatin1String("ModuleManager::loadPlugins")) {
                s.plugins.append({ r.t, first, QStringLiteral("modules") });
            } else if (r.api == QLatin1String("ActivityManager::loadPlugins")) {
                s.plugins.append({ r.t, first, QStringLiteral("activities") });
            }
            break;
        }
        case Record::Log: break;
        }
    }
    return s;
}

QString formatSummary(const Summary& s)
{
    QString text;
    QTextStream out(&text);
    out << "Start-up summary\n";
    // Heading and rows share column edges: 2 + 24 characters here match 4 + 22 below, so change
    // both together. A name longer than its width is not cut and pushes its row to the right.
    out << "  " << QStringLiteral("Stages").leftJustified(24)
        << QStringLiteral("requested").rightJustified(11)
        << QStringLiteral("started").rightJustified(11)
        << QStringLiteral("finished").rightJustified(11)
        << QStringLiteral("ready").rightJustified(11) << '\n';
    for (const StageSummary& stage : s.stages) {
        out << "    " << stage.name.leftJustified(22) << cell(stage.requestedAt).rightJustified(11)
            << cell(stage.startedAt).rightJustified(11) << cell(stage.finishedAt).rightJustified(11)
            << cell(stage.readyAt).rightJustified(11) << '\n';
    }
    out << "  Modules loaded, in order\n";
    if (s.modules.isEmpty())
        out << "    none\n";
    // The number shows the load order and counts from 1.
    for (int i = 0; i < s.modules.size(); ++i)
        out << "    " << formatMs(s.modules[i].at).rightJustified(9) << "  " << (i + 1) << ". "
            << s.modules[i].name << '\n';
    out << "  Activities launched\n";
    if (s.launches.isEmpty())
        out << "    none\n";
    for (const TimedName& launch : s.launches)
        out << "    " << formatMs(launch.at).rightJustified(9) << "  " << launch.name << '\n';
    out << "  Plug-in directories loaded\n";
    if (s.plugins.isEmpty())
        out << "    none\n";
    for (const TimedName& plugin : s.plugins)
        out << "    " << formatMs(plugin.at).rightJustified(9) << "  " << plugin.name << " ("
            << plugin.detail << ")\n";
    // The same alignment: 2 + 27 matches 4 + 24 and a space, and 21 matches 20 and a space.
    out << "  " << QStringLiteral("Services").leftJustified(27)
        << QStringLiteral("start requested").leftJustified(21) << "running\n";
    if (s.services.isEmpty())
        out << "    none\n";
    for (const ServiceSummary& service : s.services) {
        out << "    " << service.name.leftJustified(24) << ' '
            << times(service.startRequests).leftJustified(20) << ' ' << times(service.running);
        if (!service.stopped.isEmpty())
            out << "  (stopped: " << times(service.stopped) << ')';
        out << '\n';
    }
    out << "  Recoveries\n";
    if (s.recoveries.isEmpty())
        out << "    none\n";
    for (const RecoverySummary& r : s.recoveries) {
        out << "    " << r.service << ": ";
        // Steps that did not happen are left out here instead of being shown as "-".
        if (r.stoppedAt >= 0)
            out << "stopped at " << formatMs(r.stoppedAt) << "; ";
        out << "disabled " << r.disabled.join(QLatin1String(", "));
        if (r.restartAt >= 0)
            out << "; restart requested at " << formatMs(r.restartAt);
        if (r.runningAt >= 0)
            out << "; running at " << formatMs(r.runningAt);
        // While a recovery is open there is no end time to print, and modules already enabled
        // again are not listed.
        if (r.open())
            out << "; still open";
        else
            out << "; enabled " << r.enabled.join(QLatin1String(", ")) << " at "
                << formatMs(r.endedAt);
        out << '\n';
    }
    out.flush();
    return text;
}

} // namespace zudhost
