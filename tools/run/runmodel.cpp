#include "runmodel.h"
#include "format.h"

#include "linereader.h"
#include "timeline.h"

#include <algorithm>

namespace zudhost {

namespace {

using stages::DirectStage;
using stages::HibernateResumeStage;
using stages::HibernateStage;
using stages::HighPriorityStage;
using stages::NormalStage;
using stages::ResumeStage;

// The direct stage's property write that fails when the resume stage has
// already set the read-only property: expected on a resume boot.
constexpr int kStep1PropertyLine = 482;
constexpr int kResumePreconditionLine = 430; // "not in resume mode"
// How long after a stage's end the state changes queued behind it are still
// being delivered: the worker takes them up at once, one after another.
constexpr double kQueuedDeliveryMs = 5;
// The hibernation stages' refusals (the flag is set) and failures.
constexpr int kHibernateRefusedLine = 614;
constexpr int kHibernateFailedLine = 631;
constexpr int kHibernateResumeRefusedLine = 638;
constexpr int kHibernateResumeFailedLine = 656;

using vocabulary::Id;

// Where the line tells of a stage: its entry, tracer or done line.
int stageOfLine(Id id, bool* begins)
{
    *begins = true;
    switch (id) {
    case Id::DirectEntry: return DirectStage;
    case Id::NormalEntry: return NormalStage;
    case Id::HibernateEntry: return HibernateStage;
    case Id::ResumeRunIn: return ResumeStage;
    case Id::HighPriorityRunIn: return HighPriorityStage;
    default: break;
    }
    *begins = false;
    switch (id) {
    case Id::ResumeRunOut: return ResumeStage;
    case Id::HighPriorityRunOut: return HighPriorityStage;
    case Id::HibernateResumeDone: return HibernateResumeStage;
    default: return -1;
    }
}

// What a cut line would have told, for the warning that names it.
QString lostFact(Id id)
{
    switch (id) {
    case Id::Final: return QStringLiteral("the load order it gives is unknown");
    case Id::StateChanged: return QStringLiteral("the service state change it gives is unknown");
    case Id::ServiceIsRunning:
        return QStringLiteral("which service the stage saw running is unknown");
    case Id::ModuleServicesStart: return QStringLiteral("the module loaded is unknown");
    case Id::ModuleServiceStart:
    case Id::RestartService: return QStringLiteral("the service asked to start is unknown");
    case Id::DisableModule:
    case Id::EnableModule: return QStringLiteral("the module it names is unknown");
    case Id::ResumeActivity: return QStringLiteral("the resume activity is unknown");
    case Id::VisitModule:
    case Id::ModuleMissing: return QStringLiteral("the module it names is unknown");
    default: return QStringLiteral("what its items tell is unknown");
    }
}

} // namespace

// ---- The model ------------------------------------------------------------

QStringList StageRun::stillWaiting() const
{
    QStringList names;
    for (const StageWait& w : waits) {
        if (w.seenRunningAt < 0)
            names.append(w.service);
    }
    return names;
}

const StageWait* StageRun::heldBy() const
{
    const StageWait* last = nullptr;
    for (const StageWait& w : waits) {
        if (w.seenRunningAt >= 0 && (!last || w.seenRunningAt >= last->seenRunningAt))
            last = &w;
    }
    return last;
}

double ServiceRun::startToRunning(double runStart) const
{
    if (running.isEmpty() || firstRunUntimed)
        return -1;
    const double from = startRequests.isEmpty() ? runStart : startRequests.first();
    if (from < 0)
        return -1;
    return std::max(0.0, running.first() - from);
}

QStringList Recovery::disabled() const
{
    QStringList names;
    for (const DisabledModule& m : modules)
        names.append(m.name);
    return names;
}

QStringList Recovery::enabled() const
{
    QStringList names;
    for (const DisabledModule& m : modules) {
        if (m.enabledAt >= 0)
            names.append(m.name);
    }
    return names;
}

const StageRun* RunModel::runningStage() const
{
    for (const StageRun& stage : stages) {
        if (stage.running())
            return &stage;
    }
    return nullptr;
}

const Recovery* RunModel::openRecovery() const
{
    if (!recoveries.isEmpty() && recoveries.last().open())
        return &recoveries.last();
    return nullptr;
}

Recovery* RunModel::openRecovery()
{
    // Non-const last(): detaches from a model() copy before it is written.
    if (!recoveries.isEmpty() && recoveries.last().open())
        return &recoveries.last();
    return nullptr;
}

const ServiceRun* RunModel::service(const QString& name) const
{
    for (const ServiceRun& s : services) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

bool RunModel::awaited(const QString& name) const
{
    for (const StageRun& stage : stages) {
        for (const StageWait& wait : stage.waits) {
            if (wait.service == name)
                return true;
        }
    }
    return false;
}

QList<const ServiceRun*> RunModel::shownServices() const
{
    QList<const ServiceRun*> shown;
    for (const ServiceRun& service : services) {
        if (!service.startRequests.isEmpty() || !service.running.isEmpty()
            || !service.stopped.isEmpty() || awaited(service.name))
            shown.append(&service);
    }
    return shown;
}

QList<double> RunModel::seenRunning(const QString& name) const
{
    QList<double> times;
    for (const StageRun& stage : stages) {
        for (const StageWait& wait : stage.waits) {
            if (wait.service == name && wait.seenRunningAt >= 0)
                times.append(wait.seenRunningAt);
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

QStringList RunModel::stageLabels() const
{
    QStringList labels;
    QHash<QString, int> seen;
    for (const StageRun& stage : stages) {
        const int n = ++seen[stage.name];
        labels.append(n == 1 ? stage.name : QStringLiteral("%1 #%2").arg(stage.name).arg(n));
    }
    return labels;
}

// ---- The builder ----------------------------------------------------------

ServiceRun& RunBuilder::serviceEntry(const QString& name)
{
    auto it = m_serviceIndex.constFind(name);
    if (it != m_serviceIndex.constEnd())
        return m_model.services[it.value()];
    m_serviceIndex.insert(name, m_model.services.size());
    ServiceRun service;
    service.name = name;
    m_model.services.append(service);
    return m_model.services.last();
}

void RunBuilder::listService(const QString& name)
{
    serviceEntry(name).listed = true;
}

// The recovering service seen running after its restart request.
void RunBuilder::noteRunning(ServiceRun& service, double t)
{
    service.running.append(t);
    Recovery* recovery = m_model.openRecovery();
    if (recovery && recovery->service == service.name && recovery->restartAt >= 0
        && recovery->runningAt < 0)
        recovery->runningAt = t;
}

Recovery& RunBuilder::beginRecovery(const QString& service, double t)
{
    Recovery recovery;
    recovery.service = service;
    recovery.stoppedAt = m_lastStop.value(service, -1);
    recovery.beganAt = t;
    m_model.recoveries.append(recovery);
    return m_model.recoveries.last();
}

// The recovery ends with the last of its modules enabled again.
void RunBuilder::enableModule(const QString& name, double t)
{
    Recovery* recovery = m_model.openRecovery();
    if (!recovery)
        return;
    for (DisabledModule& module : recovery->modules) {
        if (module.enabledAt < 0 && module.name == name) {
            module.enabledAt = t;
            break;
        }
    }
    const bool all = std::all_of(recovery->modules.cbegin(), recovery->modules.cend(),
        [](const DisabledModule& module) { return module.enabledAt >= 0; });
    if (all)
        recovery->endedAt = t;
}

StageRun* RunBuilder::stageOfRequest(int request)
{
    const int index = m_stageOfRequest.value(request, -1);
    return index < 0 ? nullptr : &m_model.stages[index];
}

StageWait& RunBuilder::wait(StageRun& stage, const QString& service)
{
    for (StageWait& w : stage.waits) {
        if (w.service == service)
            return w;
    }
    serviceEntry(service); // in order of first appearance, waits included
    StageWait w;
    w.service = service;
    stage.waits.append(w);
    return stage.waits.last();
}

RunModel RunBuilder::model() const
{
    RunModel model = m_model;
    // Hibernation periods: from a hibernate stage that hibernated the modules
    // to the end of the next hibernate-resume stage, in start order.
    QList<int> order;
    for (int i = 0; i < model.stages.size(); ++i) {
        if (model.stages.at(i).startedAt >= 0)
            order.append(i);
    }
    std::stable_sort(order.begin(), order.end(), [&model](int a, int b) {
        return model.stages.at(a).startedAt < model.stages.at(b).startedAt;
    });
    Hibernation open;
    for (int i : order) {
        const StageRun& run = model.stages.at(i);
        if (run.stage == HibernateStage && run.hibernated && open.from < 0) {
            open.from = run.startedAt;
        } else if (run.stage == HibernateResumeStage && open.from >= 0) {
            open.to = run.finishedAt;
            model.hibernations.append(open);
            open = Hibernation();
        }
    }
    if (open.from >= 0)
        model.hibernations.append(open);
    return model;
}

void RunBuilder::add(const Record& r)
{
    if (m_model.start < 0)
        m_model.start = r.t;
    m_model.end = std::max(m_model.end, r.t);

    switch (r.kind) {
    case Record::Stage: {
        m_model.knows.requests = true;
        if (r.phase == QLatin1String("requested")) {
            if (m_model.constructionEnd < 0)
                m_model.constructionEnd = r.t;
            StageRun run;
            run.request = r.request;
            run.stage = r.stage;
            run.name = r.name.isEmpty() ? stageName(r.stage) : r.name;
            run.requestedAt = r.t;
            m_stageOfRequest.insert(r.request, m_model.stages.size());
            m_model.stages.append(run);
            break;
        }
        StageRun* run = stageOfRequest(r.request);
        if (!run)
            break;
        if (r.phase == QLatin1String("started")) {
            run->startedAt = r.t;
            m_open = m_stageOfRequest.value(r.request);
        } else if (r.phase == QLatin1String("finished")) {
            run->finishedAt = r.t;
            run->ended = true;
            if (m_open == m_stageOfRequest.value(r.request))
                m_open = -1;
        }
        break;
    }
    case Record::Signal:
        m_model.knows.requests = true;
        if (r.name == QLatin1String("stageReady")) {
            for (StageRun& run : m_model.stages) {
                if (run.stage == r.stage && run.startedAt >= 0 && run.readyAt < 0
                    && run.stoppedAt < 0) {
                    run.readyAt = r.t;
                    break;
                }
            }
        } else if (r.name == QLatin1String("stopped")) {
            // The boot stage that was waiting when the stop came.
            for (int i = m_model.stages.size() - 1; i >= 0; --i) {
                StageRun& run = m_model.stages[i];
                if (run.isBoot() && run.startedAt >= 0 && run.startedAt <= r.t && run.readyAt < 0
                    && run.stoppedAt < 0) {
                    run.stoppedAt = r.t;
                    break;
                }
            }
        } else if (r.name == QLatin1String("finished")) {
            // The worker thread has ended: a stage it took up after a stop
            // and never returned from was cut off by that stop.
            for (StageRun& run : m_model.stages) {
                if (!run.running())
                    continue;
                run.ended = true;
                if (run.isBoot() && run.readyAt < 0 && run.stoppedAt < 0)
                    run.stoppedAt = r.t;
            }
            m_open = -1;
        }
        break;
    case Record::Service: {
        m_model.knows.serviceStates = true;
        ServiceRun& service = serviceEntry(r.name);
        if (r.state == QLatin1String("running")) {
            noteRunning(service, r.t);
        } else if (r.state == QLatin1String("stopped")) {
            service.stopped.append(r.t);
            m_lastStop.insert(r.name, r.t);
        }
        break;
    }
    case Record::Call:
        m_model.knows.calls = true;
        addCall(r);
        break;
    case Record::Log: addLog(r); break;
    }
}

void RunBuilder::addCall(const Record& r)
{
    const QString first = r.args.isEmpty() ? QString() : r.args.first().toString();
    StageRun* open = m_open >= 0 ? &m_model.stages[m_open] : nullptr;
    if (r.api == QLatin1String("property_get")) {
        // The readiness check reads one property per service it waits for.
        if (!open || !open->isBoot() || r.thread != ThreadLabel::Worker)
            return;
        StageWait& w = wait(*open, first);
        const bool running = r.result.toString() == QLatin1String("running");
        if (!running && w.firstCheckAt < 0 && w.seenRunningAt < 0)
            w.firstCheckAt = r.t;
        if (running && w.seenRunningAt < 0)
            w.seenRunningAt = r.t;
        w.lastCheckAt = r.t;
    } else if (r.api == QLatin1String("ServiceManager::startService")) {
        serviceEntry(first).startRequests.append(r.t);
        Recovery* recovery = m_model.openRecovery();
        if (recovery && recovery->service == first && recovery->restartAt < 0)
            recovery->restartAt = r.t;
    } else if (r.api == QLatin1String("ServiceManager::dependentModules")) {
        // Asked only while no recovery is open: modules mean one begins.
        if (!r.result.toStringList().isEmpty() && !m_model.openRecovery())
            beginRecovery(first, r.t);
    } else if (r.api == QLatin1String("ModuleManager::disableModule")) {
        Recovery* recovery = m_model.openRecovery();
        if (recovery && recovery->restartAt < 0)
            recovery->modules.append({ first, r.t, -1 });
    } else if (r.api == QLatin1String("ModuleManager::enableModule")) {
        enableModule(first, r.t);
    } else if (r.api == QLatin1String("ModuleManager::loadModule")) {
        m_model.modules.append({ r.t, first, r.result.toInt(), m_open });
    } else if (r.api == QLatin1String("ActivityManager::launchActivity")) {
        m_model.launches.append({ r.t, first, QString() });
        if (open) {
            open->launched.append(first);
            if (open->launchedAt < 0)
                open->launchedAt = r.t;
        }
    } else if (r.api == QLatin1String("ModuleManager::loadPlugins")) {
        m_model.plugins.append({ r.t, first, QStringLiteral("modules") });
    } else if (r.api == QLatin1String("ActivityManager::loadPlugins")) {
        m_model.plugins.append({ r.t, first, QStringLiteral("activities") });
    } else if (r.api == QLatin1String("ModuleManager::hibernateModules")) {
        if (open && open->stage == HibernateStage)
            open->hibernated = true;
    }
}

// A stage begun by its own line: the host's stage marks have already opened
// it; a device's log has nothing else. Stages run one at a time, so a new
// one means the one before has ended.
int RunBuilder::startFromLog(int stage, double t)
{
    if (m_open >= 0 && m_model.stages.at(m_open).stage == stage
        && m_model.stages.at(m_open).request >= 0)
        return m_open; // opened by the host's mark
    if (m_model.knows.requests) {
        // The host marks every stage it runs; a line without a mark comes
        // from a direct request in another thread: leave it.
        return m_open;
    }
    if (m_open >= 0) {
        m_model.stages[m_open].ended = true; // when, the log does not say
        m_open = -1;
    }
    if (m_model.constructionEnd < 0)
        m_model.constructionEnd = t;
    StageRun run;
    run.stage = stage;
    run.name = stageName(stage);
    run.startedAt = t;
    m_model.stages.append(run);
    m_open = m_model.stages.size() - 1;
    return m_open;
}

void RunBuilder::finishFromLog(int stage, double t)
{
    if (m_model.knows.requests || m_open < 0)
        return;
    StageRun& run = m_model.stages[m_open];
    if (run.stage != stage)
        return;
    run.finishedAt = t;
    run.ended = true;
    m_open = -1;
    m_delivering = true;
    m_deliveringFrom = t;
}

void RunBuilder::addLog(const Record& r)
{
    if (r.level == QtCriticalMsg || r.level == QtFatalMsg)
        addCritical(r);
    // Of the lists, only the load order line's is read here.
    static const ListsKept lists = ListsKept().set(size_t(Id::Final));
    const ReadLine line = readLine(r.text, &lists);
    if (line.state == ReadLine::NotSequencer)
        return;
    const bool whole = line.state == ReadLine::Whole;
    if (!whole && m_model.unread.size() >= RunModel::kNamedUnread) {
        ++m_model.unreadOthers; // a log of another version: its lines are not all named
        if (!line.entry)
            return;
    } else if (!whole) {
        UnreadLine unread;
        unread.logLine = r.logLine;
        unread.cut = line.state == ReadLine::Cut;
        unread.bytes = r.text.toUtf8().size();
        if (line.entry) {
            unread.entry = lineName(*line.entry);
            unread.lost = lostFact(line.entry->id);
        } else {
            unread.lost = unread.cut ? QStringLiteral("what it tells is unknown")
                                     : QStringLiteral("ignored");
        }
        m_model.unread.append(unread);
        // A cut line whose entry is known still tells what its fixed text
        // does (a stage's entry, a ready line); its items are unknown.
        if (!line.entry)
            return;
    }
    const Id id = line.entry->id;
    const bool fromLog = !m_model.knows.requests;
    if (id == Id::StateChanged) {
        if (!whole)
            m_lastStopped = QStringLiteral("unknown");
        else if (line.string(2) == QLatin1String("stopped"))
            m_lastStopped = line.string(1);
    }
    addResolutionLog(line, r);
    if (id == Id::StopWhileRecovering) {
        // Not acted on while another service recovers; the state change
        // line just before it names the service.
        if (Recovery* recovery = m_model.openRecovery())
            recovery->stopsIgnored.append(m_lastStopped);
    }
    if (fromLog)
        addSupervisionLog(line, r.t);

    bool begins = false;
    const int stage = stageOfLine(id, &begins);
    StageRun* open = m_open >= 0 ? &m_model.stages[m_open] : nullptr;
    if (stage == HibernateResumeStage) {
        if (fromLog) {
            if (!open || open->stage != HibernateResumeStage)
                startFromLog(HibernateResumeStage, r.t);
            finishFromLog(HibernateResumeStage, r.t);
        }
    } else if (stage >= 0 && begins) {
        const int index = startFromLog(stage, r.t);
        if (fromLog && index >= 0 && stage == HibernateStage)
            m_model.stages[index].hibernated = true; // until a refusal or failure says not
    } else if (stage >= 0) {
        finishFromLog(stage, r.t);
    } else if (id == Id::DirectReady || id == Id::NormalReady) {
        if (fromLog && open && open->isBoot()) {
            open->readyAt = r.t;
            finishFromLog(open->stage, r.t);
        }
    } else if (id == Id::DirectGaveUp || id == Id::NormalGaveUp) {
        if (open && open->isBoot())
            open->gaveUpAt = r.t;
    } else if (id == Id::ServiceIsRunning && !whole) {
        if (open && open->isBoot())
            open->checkCut = true;
    } else if (id == Id::ServiceIsRunning) {
        // The readiness check saw the service running.
        if (open && open->isBoot()) {
            StageWait& w = wait(*open, line.string(0));
            if (w.seenRunningAt < 0)
                w.seenRunningAt = r.t;
            if (w.lastCheckAt < 0)
                w.lastCheckAt = r.t;
        }
    }
}

// The resolution under way: its load order line ends it, so a line after
// that begins the next.
ResolvedOrder& RunBuilder::resolution()
{
    if (m_model.resolved.isEmpty() || m_model.resolved.last().ended)
        m_model.resolved.append(ResolvedOrder());
    return m_model.resolved.last();
}

void RunBuilder::addResolutionLog(const ReadLine& line, const Record& r)
{
    const bool whole = line.state == ReadLine::Whole;
    switch (line.entry->id) {
    case Id::PrepareIn:
        m_preparing = true;
        m_resumeActivity.clear();
        break;
    case Id::PrepareOut: m_preparing = false; break;
    case Id::ResumeActivity:
        m_resumeActivity = whole ? line.string(0) : QStringLiteral("unknown");
        break;
    case Id::ParseIn: m_visits.append(QString()); break;
    case Id::ParseOut:
        if (!m_visits.isEmpty())
            m_visits.removeLast();
        break;
    case Id::VisitModule: {
        if (m_visits.isEmpty() || !whole)
            break;
        const QString& name = line.string(0);
        m_visits.removeLast(); // this visit's own place, named below
        const int again = m_visits.indexOf(name);
        if (again >= 0) {
            // Met again on its own path: the visit is cut there.
            QStringList cycle = m_visits.mid(again);
            cycle.append(name);
            resolution().cycles.append(cycle);
        }
        m_visits.append(name);
        break;
    }
    case Id::ModuleMissing:
        if (whole)
            resolution().missing.append(line.string(0));
        break;
    case Id::Final: { // the map first, then the load order
        ResolvedOrder& resolved = resolution();
        resolved.activity = m_preparing ? m_resumeActivity : QString();
        resolved.ended = true;
        if (whole)
            resolved.order = line.list(1);
        else
            resolved.orderCutAt = std::max<qint64>(1, r.logLine);
        break;
    }
    default: break;
    }
}

// The supervision's lines and the early stages' service starts.
void RunBuilder::addSupervisionLog(const ReadLine& line, double t)
{
    const Id id = line.entry->id;
    const bool whole = line.state == ReadLine::Whole;
    // Changes queued while a stage ran come at once when it ends, one after
    // another; a later one came when its line says.
    if (id != Id::StateChanged || t - m_deliveringFrom > kQueuedDeliveryMs)
        m_delivering = false;
    switch (id) {
    case Id::ModuleServicesStart: // before the module's load
        m_model.modules.append({ t, whole ? line.string(0) : QStringLiteral("unknown"), 0, m_open });
        break;
    case Id::ModuleServiceStart:
        if (whole)
            serviceEntry(line.string(0)).startRequests.append(t);
        break;
    case Id::StateChanged: {
        if (!whole)
            break;
        const QString& name = line.string(1);
        const QString& state = line.string(2);
        ServiceRun& service = serviceEntry(name);
        if (state == QLatin1String("stopped")) {
            if (!m_delivering)
                service.stopped.append(t);
            m_lastStop.insert(name, m_delivering ? -1 : t);
        } else if (state == QLatin1String("running") && m_delivering) {
            // A change that waited for a stage to end came earlier than its line.
            if (service.running.isEmpty())
                service.firstRunUntimed = true;
        } else if (state == QLatin1String("running")) {
            noteRunning(service, t);
        }
        break;
    }
    case Id::DisableModule: { // cut: a module was disabled, which is unknown
        Recovery* recovery = m_model.openRecovery();
        if (!recovery || recovery->restartAt >= 0)
            recovery = &beginRecovery(m_lastStopped, t);
        recovery->modules.append({ whole ? line.string(0) : QStringLiteral("unknown"), t, -1 });
        break;
    }
    case Id::RestartService:
        if (whole)
            serviceEntry(line.string(0)).startRequests.append(t);
        if (Recovery* recovery = m_model.openRecovery())
            recovery->restartAt = t;
        break;
    case Id::EnableModule:
        if (whole)
            enableModule(line.string(0), t);
        break;
    default: break;
    }
}

// Whether a resume stage ran past its precondition (line 430) and so wrote
// the read-only property that the direct stage then fails to write.
bool RunBuilder::resumeSetStep1() const
{
    for (const StageRun& run : m_model.stages) {
        if (run.stage != ResumeStage || run.startedAt < 0)
            continue;
        const bool refused = std::any_of(run.criticals.cbegin(), run.criticals.cend(),
            [this](int i) { return m_model.criticals.at(i).line == kResumePreconditionLine; });
        if (!refused)
            return true;
    }
    return false;
}

void RunBuilder::addCritical(const Record& r)
{
    CriticalLine c;
    c.at = r.t;
    c.text = r.text.trimmed();
    c.line = criticalNumber(c.text);

    const bool fromLog = !m_model.knows.requests;
    // The hibernation stages' refusals and failures; the resume-preparation
    // precondition that tells whether the resume stage did its work.
    int own = -1;
    if (c.line == kHibernateRefusedLine || c.line == kHibernateFailedLine)
        own = HibernateStage;
    else if (c.line == kHibernateResumeRefusedLine || c.line == kHibernateResumeFailedLine)
        own = HibernateResumeStage;
    if (own >= 0) {
        if (fromLog && (m_open < 0 || m_model.stages.at(m_open).stage != own))
            startFromLog(own, r.t);
        if (m_open >= 0 && m_model.stages.at(m_open).stage == own) {
            const int index = m_open;
            StageRun& run = m_model.stages[index];
            (c.line == kHibernateRefusedLine || c.line == kHibernateResumeRefusedLine ? run.refused
                                                                                      : run.failed)
                = true;
            if (fromLog)
                run.hibernated = false;
            c.place = CriticalLine::Stage;
            c.index = index;
            run.criticals.append(m_model.criticals.size());
            m_model.criticals.append(c);
            if (fromLog)
                finishFromLog(own, r.t); // nothing follows a refusal or failure
            return;
        }
    }

    if (m_open >= 0 && r.thread != ThreadLabel::Host) {
        StageRun& run = m_model.stages[m_open];
        c.place = CriticalLine::Stage;
        c.index = m_open;
        c.expected = c.line == kStep1PropertyLine && run.stage == DirectStage && resumeSetStep1();
        run.criticals.append(m_model.criticals.size());
    } else if (m_model.constructionEnd < 0 && r.thread != ThreadLabel::Worker) {
        c.place = CriticalLine::Construction;
    } else if (m_model.openRecovery() && r.thread != ThreadLabel::Host) {
        c.place = CriticalLine::Recovery;
        c.index = m_model.recoveries.size() - 1;
    }
    m_model.criticals.append(c);
}

} // namespace zudhost
