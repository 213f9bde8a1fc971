#include "run/runmodel.h"
#include "run/format.h"

#include "run/record.h" // ThreadLabel

#include <algorithm>

namespace zudhost {

namespace {

using stages::DirectStage;
using stages::HibernateResumeStage;
using stages::HibernateStage;
using stages::ResumeStage;

// The direct stage's property write that fails when the resume stage has
// already set the read-only property: expected on a resume boot.
constexpr int kStep1PropertyLine = 482;
constexpr int kResumePreconditionLine = 430; // "not in resume mode"
// The hibernation stages' refusals (the flag is set) and failures.
constexpr int kHibernateRefusedLine = 614;
constexpr int kHibernateFailedLine = 631;
constexpr int kHibernateResumeRefusedLine = 638;
constexpr int kHibernateResumeFailedLine = 656;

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

double ServiceStart::took() const
{
    if (runningAt < 0 || runningBy || unknown)
        return -1;
    return std::max(0.0, runningAt - requestedAt);
}

double ServiceStart::tookAtMost() const
{
    if (runningAt < 0 || !runningBy || unknown)
        return -1;
    return std::max(0.0, runningAt - requestedAt);
}

double ServiceRun::startToRunning(double runStart) const
{
    if (const ServiceStart* first = firstStart())
        return first->took();
    // Up by itself before anyone asked: from the run's start, where a first
    // run came before the first restart.
    if (running.isEmpty() || firstRunUntimed || runStart < 0
        || (!starts.isEmpty() && starts.first().requestedAt < running.first()))
        return -1;
    return std::max(0.0, running.first() - runStart);
}

QList<ServiceStart> ServiceRun::restarts() const
{
    QList<ServiceStart> list;
    for (const ServiceStart& start : starts) {
        if (start.restart && !start.kindUnknown)
            list.append(start);
    }
    return list;
}

const ServiceStart* ServiceRun::firstRestart() const
{
    for (const ServiceStart& start : starts) {
        if (start.kindUnknown)
            return nullptr;
        if (start.restart)
            return &start;
    }
    return nullptr;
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

bool RunModel::stageGaveUp() const
{
    return std::any_of(
        stages.cbegin(), stages.cend(), [](const StageRun& stage) { return stage.gaveUp(); });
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
            || !service.runningBy.isEmpty() || !service.stopped.isEmpty()
            || awaited(service.name))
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

void RunBuilder::keepTime(ServiceRun* service, QList<double>* times, double t)
{
    if (times->size() < RunModel::kTimesKept)
        times->append(t);
    else
        ++service->timesNotKept;
}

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

void RunBuilder::at(double t)
{
    if (m_model.start < 0)
        m_model.start = t;
    m_model.end = std::max(m_model.end, t);
}

void RunBuilder::carries(const RunModel::Knowledge& kinds)
{
    m_model.knows.requests |= kinds.requests;
    m_model.knows.calls |= kinds.calls;
    m_model.knows.serviceStates |= kinds.serviceStates;
    m_model.knows.debugLines |= kinds.debugLines;
}

void RunBuilder::listService(const QString& name)
{
    serviceEntry(name).listed = true;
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

// ---- Stages ---------------------------------------------------------------

StageRun* RunBuilder::stageOfRequest(int request)
{
    const int index = m_stageOfRequest.value(request, -1);
    return index < 0 ? nullptr : &m_model.stages[index];
}

StageRun* RunBuilder::openStage()
{
    return m_open >= 0 ? &m_model.stages[m_open] : nullptr;
}

void RunBuilder::stageRequested(int request, SvcControl::ExeStage stage, const QString& name, double t)
{
    if (m_model.constructionEnd < 0)
        m_model.constructionEnd = t;
    StageRun run;
    run.request = request;
    run.stage = stage;
    run.name = name.isEmpty() ? stageName(stage) : name;
    run.requestedAt = t;
    m_stageOfRequest.insert(request, m_model.stages.size());
    m_model.stages.append(run);
}

void RunBuilder::stageStarted(int request, double t)
{
    if (StageRun* run = stageOfRequest(request)) {
        run->startedAt = t;
        m_open = m_stageOfRequest.value(request);
    }
}

void RunBuilder::stageFinished(int request, double t)
{
    if (StageRun* run = stageOfRequest(request)) {
        run->finishedAt = t;
        run->ended = true;
        if (m_open == m_stageOfRequest.value(request))
            m_open = -1;
    }
}

void RunBuilder::stageReady(SvcControl::ExeStage stage, double t)
{
    for (StageRun& run : m_model.stages) {
        if (run.stage == stage && run.startedAt >= 0 && run.readyAt < 0 && run.stoppedAt < 0) {
            run.readyAt = t;
            break;
        }
    }
}

void RunBuilder::stageStopped(double t)
{
    // The boot stage that was waiting when the stop came.
    for (int i = m_model.stages.size() - 1; i >= 0; --i) {
        StageRun& run = m_model.stages[i];
        if (run.isBootStage() && run.startedAt >= 0 && run.startedAt <= t && run.readyAt < 0
            && run.stoppedAt < 0) {
            run.stoppedAt = t;
            break;
        }
    }
}

void RunBuilder::workerFinished(double t)
{
    // A stage the worker took up after a stop and never returned from was
    // cut off by that stop.
    for (StageRun& run : m_model.stages) {
        if (!run.running())
            continue;
        run.ended = true;
        if (run.isBootStage() && run.readyAt < 0 && run.stoppedAt < 0)
            run.stoppedAt = t;
    }
    m_open = -1;
}

void RunBuilder::stageEntered(SvcControl::ExeStage stage, double t)
{
    if (StageRun* open = openStage())
        open->ended = true;
    if (m_model.constructionEnd < 0)
        m_model.constructionEnd = t;
    StageRun run;
    run.stage = stage;
    run.name = stageName(stage);
    run.startedAt = t;
    m_model.stages.append(run);
    m_open = m_model.stages.size() - 1;
}

void RunBuilder::inStage(SvcControl::ExeStage stage, double t)
{
    const StageRun* open = openStage();
    if (!open || open->stage != stage)
        stageEntered(stage, t);
}

bool RunBuilder::stageReturned(SvcControl::ExeStage stage, double t)
{
    StageRun* run = openStage();
    if (!run || run->stage != stage)
        return false;
    run->finishedAt = t;
    run->ended = true;
    m_open = -1;
    return true;
}

bool RunBuilder::bootStageReady(double t)
{
    StageRun* run = openStage();
    if (!run || !run->isBootStage())
        return false;
    run->readyAt = t;
    return stageReturned(run->stage, t);
}

// ---- Readiness ------------------------------------------------------------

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

// The check reads one property per service it waits for.
void RunBuilder::readinessChecked(const QString& service, bool running, double t)
{
    StageRun* open = openStage();
    if (!open || !open->isBootStage())
        return;
    StageWait& w = wait(*open, service);
    if (!running && w.firstCheckAt < 0 && w.seenRunningAt < 0)
        w.firstCheckAt = t;
    if (running && w.seenRunningAt < 0)
        w.seenRunningAt = t;
    w.lastCheckAt = t;
}

void RunBuilder::serviceSeenRunning(const QString& service, double t)
{
    StageRun* open = openStage();
    if (!open || !open->isBootStage())
        return;
    // Where the records do not tell when services ran, the check that saw
    // it running answers its starts under way: it ran by then.
    if (!m_model.knows.serviceStates) {
        ServiceRun& run = serviceEntry(service);
        StartState& state = m_startStates[service];
        for (int i : qAsConst(state.waiting)) {
            if (run.starts.at(i).requestedAt <= t) {
                run.starts[i].runningAt = t;
                run.starts[i].runningBy = true;
            }
        }
        state.waiting.erase(std::remove_if(state.waiting.begin(), state.waiting.end(),
                                [&run](int i) { return run.starts.at(i).runningAt >= 0; }),
            state.waiting.end());
    }
    StageWait& w = wait(*open, service);
    if (w.seenRunningAt < 0)
        w.seenRunningAt = t;
    if (w.lastCheckAt < 0)
        w.lastCheckAt = t;
}

void RunBuilder::readinessCheckCut()
{
    StageRun* open = openStage();
    if (open && open->isBootStage())
        open->checkCut = true;
}

void RunBuilder::waitRanOut(double t)
{
    StageRun* open = openStage();
    if (open && open->isBootStage())
        open->gaveUpAt = t;
}

// ---- Services and the platform's work -------------------------------------

void RunBuilder::serviceNamed(const QString& name)
{
    serviceEntry(name);
}

void RunBuilder::startAsked(ServiceRun& service, double t)
{
    StartState& state = m_startStates[service.name];
    if (!service.starts.isEmpty() && !state.stoppedSinceStart)
        return; // asked again while its start is under way, or while it runs
    if (service.starts.size() >= RunModel::kTimesKept)
        return; // its request time is counted as not kept
    state.stoppedSinceStart = false;
    ServiceStart start;
    start.requestedAt = t;
    start.restart = state.stoppedEver;
    start.kindUnknown = state.stopUnplaced;
    const int index = service.starts.size();
    state.askedSinceIdle.append(index);
    if (state.up) {
        // Running when asked. A stop still queued behind a stage may have
        // come before the request: a later one of those takes this back.
        start.runningAt = t;
        state.answeredBy.append(index);
    } else {
        state.waiting.append(index);
    }
    service.starts.append(start);
}

void RunBuilder::startsAnswered(ServiceRun& service, double t, bool by)
{
    StartState& state = m_startStates[service.name];
    for (int i : qAsConst(state.waiting)) {
        service.starts[i].runningAt = t;
        service.starts[i].runningBy = by;
        if (by)
            state.answeredBy.append(i);
    }
    state.waiting.clear();
    state.up = true;
    if (!by)
        state.answeredBy.clear();
}

// A stop known only by its late line may have come before the runs that
// answered the starts since the last fact: whether those starts ran is
// unknown.
void RunBuilder::startsStopped(ServiceRun& service, bool by)
{
    StartState& state = m_startStates[service.name];
    state.up = false;
    state.stoppedSinceStart = true;
    state.stoppedEver = true;
    // A stop taken up late may have come before the starts asked for since
    // the worker was last seen idle: whether each was a restart, unknown;
    // and so of a start that this stop begins.
    state.stopUnplaced = by && !state.askedSinceIdle.isEmpty();
    if (state.stopUnplaced) {
        for (int i : qAsConst(state.askedSinceIdle))
            service.starts[i].kindUnknown = true;
    }
    if (!by)
        workerSeenIdle();
    if (by) {
        for (int i : qAsConst(state.answeredBy)) {
            ServiceStart& start = service.starts[i];
            start.runningAt = -1;
            start.runningBy = false;
            start.unknown = true;
        }
    }
    state.answeredBy.clear();
}

void RunBuilder::serviceStartRequested(const QString& name, double t)
{
    ServiceRun& service = serviceEntry(name);
    keepTime(&service, &service.startRequests, t);
    startAsked(service, t);
    Recovery* recovery = m_model.openRecovery();
    if (recovery && recovery->service == name && recovery->restartAt < 0)
        recovery->restartAt = t;
}

// The recovering service seen running after its restart request.
void RunBuilder::noteRunning(ServiceRun& service, double t)
{
    keepTime(&service, &service.running, t);
    startsAnswered(service, t, false);
    workerSeenIdle();
    Recovery* recovery = m_model.openRecovery();
    if (recovery && recovery->service == service.name && recovery->restartAt >= 0
        && recovery->runningAt < 0)
        recovery->runningAt = t;
}

void RunBuilder::serviceRunning(const QString& name, double t)
{
    ServiceRun& service = serviceEntry(name);
    if (t >= 0) {
        noteRunning(service, t);
        return;
    }
    if (service.running.isEmpty())
        service.firstRunUntimed = true;
    // It ran, when is unknown: so are the runs of the starts under way.
    StartState& state = m_startStates[name];
    for (int i : qAsConst(state.waiting))
        service.starts[i].unknown = true;
    state.waiting.clear();
    state.up = true;
}

void RunBuilder::serviceStopped(const QString& name, double t)
{
    ServiceRun& service = serviceEntry(name);
    if (t >= 0)
        keepTime(&service, &service.stopped, t);
    m_lastStop.insert(name, t);
    startsStopped(service, t < 0);
}

void RunBuilder::workerSeenIdle()
{
    for (StartState& state : m_startStates)
        state.askedSinceIdle.clear();
}

void RunBuilder::serviceRunningBy(const QString& name, double t)
{
    ServiceRun& service = serviceEntry(name);
    if (service.running.isEmpty())
        service.firstRunUntimed = true;
    keepTime(&service, &service.runningBy, t);
    startsAnswered(service, t, true);
}

void RunBuilder::serviceStoppedBy(const QString& name, double)
{
    serviceStopped(name, -1); // when it stopped, unknown
}

void RunBuilder::moduleLoaded(const QString& name, int result, double t)
{
    m_model.modules.append({ t, name, result, m_open });
}

void RunBuilder::activityLaunched(const QString& name, double t)
{
    m_model.launches.append({ t, name, QString() });
    if (StageRun* open = openStage()) {
        open->launched.append(name);
        if (open->launchedAt < 0)
            open->launchedAt = t;
    }
}

void RunBuilder::pluginsLoaded(const QString& directory, const QString& kind, double t)
{
    m_model.plugins.append({ t, directory, kind });
}

void RunBuilder::modulesHibernated(bool hibernated)
{
    StageRun* open = openStage();
    if (open && open->stage == HibernateStage)
        open->hibernated = hibernated;
}

// ---- Recoveries -----------------------------------------------------------

Recovery& RunBuilder::beginRecovery(const QString& service, double t)
{
    if (m_model.recoveries.size() > RunModel::kRecoveriesKept) {
        // The latest stands after the first ones; the one it follows is counted.
        const QString counted = m_model.recoveries.takeLast().service;
        auto it = std::find_if(m_model.recoveriesNotKept.begin(), m_model.recoveriesNotKept.end(),
            [&counted](const QPair<QString, qint64>& c) { return c.first == counted; });
        if (it != m_model.recoveriesNotKept.end())
            ++it->second;
        else
            m_model.recoveriesNotKept.append({ counted, 1 });
    }
    Recovery recovery;
    recovery.service = service;
    recovery.stoppedAt = m_lastStop.value(service, -1);
    recovery.beganAt = t;
    m_model.recoveries.append(recovery);
    return m_model.recoveries.last();
}

void RunBuilder::dependentsFound(const QString& service, double t)
{
    if (!m_model.openRecovery())
        beginRecovery(service, t);
}

void RunBuilder::moduleDisabled(const QString& module, double t)
{
    Recovery* recovery = m_model.openRecovery();
    if (recovery && recovery->restartAt < 0)
        recovery->modules.append({ module, t, -1 });
}

void RunBuilder::recoveryDisabled(const QString& service, const QString& module, double t)
{
    const Recovery* recovery = m_model.openRecovery();
    if (!recovery || recovery->restartAt >= 0)
        beginRecovery(service, t);
    moduleDisabled(module, t);
}

void RunBuilder::restartRequested(const QString& service, double t)
{
    if (service != unknownName()) {
        ServiceRun& run = serviceEntry(service);
        keepTime(&run, &run.startRequests, t);
        startAsked(run, t);
    }
    if (Recovery* recovery = m_model.openRecovery())
        recovery->restartAt = t;
}

// The recovery ends with the last of its modules enabled again. The library
// enables them in the order it disabled them: one whose name is unknown is
// the next.
void RunBuilder::moduleEnabled(const QString& module, double t)
{
    Recovery* recovery = m_model.openRecovery();
    if (!recovery)
        return;
    for (DisabledModule& m : recovery->modules) {
        if (m.enabledAt < 0 && (module == unknownName() || m.name == module)) {
            m.enabledAt = t;
            break;
        }
    }
    const bool all = std::all_of(recovery->modules.cbegin(), recovery->modules.cend(),
        [](const DisabledModule& m) { return m.enabledAt >= 0; });
    if (all)
        recovery->endedAt = t;
}

void RunBuilder::stopIgnored(const QString& service)
{
    if (Recovery* recovery = m_model.openRecovery())
        recovery->stopsIgnored.append(service);
}

// ---- Critical lines -------------------------------------------------------

std::optional<SvcControl::ExeStage> RunBuilder::refusedOrFailedStage(int line)
{
    if (line == kHibernateRefusedLine || line == kHibernateFailedLine)
        return HibernateStage;
    if (line == kHibernateResumeRefusedLine || line == kHibernateResumeFailedLine)
        return HibernateResumeStage;
    return std::nullopt;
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

void RunBuilder::criticalLine(double t, const QString& text, int line, ThreadLabel writer)
{
    CriticalLine c;
    c.at = t;
    c.text = text;
    c.line = line;

    // The hibernation stages' refusals and failures; the resume-preparation
    // precondition that tells whether the resume stage did its work.
    const std::optional<SvcControl::ExeStage> own = refusedOrFailedStage(line);
    StageRun* open = openStage();
    const bool stageOwn = own && open && open->stage == *own;
    if (stageOwn)
        (line == kHibernateRefusedLine || line == kHibernateResumeRefusedLine ? open->refused
                                                                              : open->failed)
            = true;
    if (m_model.criticals.size() >= RunModel::kCriticalsKept) {
        ++m_model.criticalsNotKept; // a log of nothing else: counted only
        return;
    }
    if (stageOwn) {
        c.place = CriticalLine::Stage;
        c.index = m_open;
        open->criticals.append(m_model.criticals.size());
        m_model.criticals.append(c);
        return;
    }

    if (open && writer != ThreadLabel::Host) {
        c.place = CriticalLine::Stage;
        c.index = m_open;
        c.expected = line == kStep1PropertyLine && open->stage == DirectStage && resumeSetStep1();
        open->criticals.append(m_model.criticals.size());
    } else if (m_model.constructionEnd < 0 && writer != ThreadLabel::Worker) {
        c.place = CriticalLine::Construction;
    } else if (m_model.openRecovery() && writer != ThreadLabel::Host) {
        c.place = CriticalLine::Recovery;
        c.index = m_model.recoveries.size() - 1;
    }
    m_model.criticals.append(c);
}

// ---- Resume preparation ---------------------------------------------------

// The resolution under way: its load order line ends it, so a line after
// that begins the next.
ResolvedOrder& RunBuilder::resolution()
{
    if (m_model.resolved.isEmpty() || m_model.resolved.last().ended)
        m_model.resolved.append(ResolvedOrder());
    return m_model.resolved.last();
}

void RunBuilder::preparationBegan()
{
    m_preparing = true;
    m_resumeActivity.clear();
}

void RunBuilder::preparationEnded()
{
    m_preparing = false;
}

void RunBuilder::resumeActivityNamed(const QString& name)
{
    m_resumeActivity = name;
}

void RunBuilder::visitEntered()
{
    m_visits.append(QString());
}

void RunBuilder::moduleVisited(const QString& name)
{
    if (m_visits.isEmpty())
        return;
    m_visits.removeLast(); // this visit's own place, named below
    const int again = m_visits.indexOf(name);
    if (again >= 0) {
        // Met again on its own path: the visit is cut there.
        QStringList cycle = m_visits.mid(again);
        cycle.append(name);
        resolution().cycles.append(cycle);
    }
    m_visits.append(name);
}

void RunBuilder::visitLeft()
{
    if (!m_visits.isEmpty())
        m_visits.removeLast();
}

void RunBuilder::moduleMissing(const QString& name)
{
    resolution().missing.append(name);
}

// The map first, then the load order: the line ends the resolution.
void RunBuilder::loadOrderRead(const QStringList& order)
{
    ResolvedOrder& resolved = resolution();
    resolved.activity = m_preparing ? m_resumeActivity : QString();
    resolved.ended = true;
    resolved.order = order;
}

void RunBuilder::loadOrderCut(qint64 logLine)
{
    loadOrderRead(QStringList());
    m_model.resolved.last().orderCutAt = std::max<qint64>(1, logLine);
}

// ---- Unread lines ---------------------------------------------------------

void RunBuilder::lineUnread(const UnreadLine& line)
{
    const auto sameEntry = [&line](const UnreadLine& named) { return named.entry == line.entry; };
    if (m_model.unread.size() < RunModel::kNamedUnread
        || (!line.entry.isEmpty()
            && std::none_of(m_model.unread.cbegin(), m_model.unread.cend(), sameEntry))) {
        m_model.unread.append(line);
        return;
    }
    // A log of another version, or one its logger cut all over: the rest
    // are counted.
    if (m_model.unreadOthers++ == 0)
        m_model.firstUnreadOther = line.logLine;
}

} // namespace zudhost
