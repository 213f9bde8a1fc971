#include "runmodel.h"

#include "timeline.h"

#include <QRegularExpression>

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

// A QString item as the library's log lines write it: between double quotes,
// with quotes and backslashes escaped.
QString unquote(QStringView quoted)
{
    QString name;
    name.reserve(quoted.size());
    for (int i = 0; i < quoted.size(); ++i) {
        if (quoted.at(i) == QLatin1Char('\\') && i + 1 < quoted.size())
            ++i;
        name.append(quoted.at(i));
    }
    return name;
}

// The text after the tag, or an empty view when the line is not the
// sequencer's.
QStringView body(const QString& text)
{
    static const QLatin1String tag("[exeSVC] ");
    if (!text.startsWith(tag))
        return QStringView();
    QStringView rest(text);
    rest = rest.mid(tag.size());
    while (!rest.isEmpty() && rest.back() == QLatin1Char('\n'))
        rest.chop(1);
    return rest;
}

// The stage whose run name the entry, tracer or done line gives.
int stageOfRunName(QStringView name)
{
    if (name == QLatin1String("resumeStageRun"))
        return ResumeStage;
    if (name == QLatin1String("directStageRun"))
        return DirectStage;
    if (name == QLatin1String("normalStageRun"))
        return NormalStage;
    if (name == QLatin1String("highPriorityStageRun"))
        return HighPriorityStage;
    if (name == QLatin1String("hibernateStageRun"))
        return HibernateStage;
    if (name == QLatin1String("hibernateResumeStageRun"))
        return HibernateResumeStage;
    return -1;
}

// The first QString item of a line ("... "NAME" ..."), unquoted into *out;
// returns the index just past its closing quote, or -1 when there is none.
int itemEnd(QStringView text, QString* out)
{
    const int open = text.indexOf(QLatin1Char('"'));
    if (open < 0)
        return -1;
    for (int i = open + 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\')) {
            ++i;
        } else if (text.at(i) == QLatin1Char('"')) {
            *out = unquote(text.mid(open + 1, i - open - 1));
            return i + 1;
        }
    }
    return -1;
}

bool quotedItem(QStringView text, QString* out)
{
    return itemEnd(text, out) >= 0;
}

// The items of a QStringList as the library writes it: ("a", "b").
QStringList listItems(QStringView text)
{
    QStringList items;
    QString item;
    for (int end = itemEnd(text, &item); end >= 0; end = itemEnd(text, &item)) {
        items.append(item);
        text = text.mid(end);
    }
    return items;
}

// Supervision's line for a service's state change:
// "... resumeSvc: "R" cursvc: "S" "STATE" thread ...".
const QLatin1String kStateChange("--------- onServiceStateChanged 79 ");

} // namespace

QString runStageName(int stage)
{
    if (const char* known = stages::name(stage))
        return QLatin1String(known);
    return QStringLiteral("stage %1").arg(stage);
}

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
            run.name = r.name.isEmpty() ? runStageName(r.stage) : r.name;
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
    run.name = runStageName(stage);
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
    const QStringView text = body(r.text);
    if (text.isEmpty())
        return;
    const bool fromLog = !m_model.knows.requests;
    // A state change line is read once: for the stop it names and for the
    // supervision's reader below.
    QStringList changed;
    const bool isChange = text.startsWith(kStateChange);
    if (isChange) {
        changed = listItems(text.mid(text.indexOf(QLatin1String("cursvc: "))));
        if (changed.value(1) == QLatin1String("stopped"))
            m_lastStopped = changed.at(0);
    }
    addResolutionLog(text);
    addIgnoredStop(text);
    if (fromLog)
        addSupervisionLog(text, isChange ? &changed : nullptr, r.t);

    static const QLatin1String entry("exeSvcControl thread ");
    static const QLatin1String tracerIn(" [--IN--]");
    static const QLatin1String tracerOut(" [--OUT--]");
    static const QLatin1String tracer("[Debug] ");
    if (text.startsWith(entry)) {
        // Entry line of a boot or hibernate stage: the run's name follows.
        const QStringView rest = text.mid(entry.size()).trimmed();
        const int stage = stageOfRunName(rest.left(rest.indexOf(QLatin1Char(' '))));
        if (stage >= 0) {
            const int index = startFromLog(stage, r.t);
            if (fromLog && index >= 0 && stage == HibernateStage)
                m_model.stages[index].hibernated = true; // until a refusal or failure says not
        }
        return;
    }
    if (text.startsWith(tracer) && (text.endsWith(tracerIn) || text.endsWith(tracerOut))) {
        const bool in = text.endsWith(tracerIn);
        const QStringView name = text.mid(
            tracer.size(), text.size() - tracer.size() - (in ? tracerIn.size() : tracerOut.size()));
        const int stage = stageOfRunName(name);
        if (stage == ResumeStage || stage == HighPriorityStage) {
            if (in)
                startFromLog(stage, r.t);
            else
                finishFromLog(stage, r.t);
        }
        return;
    }
    StageRun* open = m_open >= 0 ? &m_model.stages[m_open] : nullptr;
    if (text.startsWith(QLatin1String("emit direct stage ready"))
        || text.startsWith(QLatin1String("emit normal stage ready"))) {
        if (fromLog && open && open->isBoot()) {
            open->readyAt = r.t;
            finishFromLog(open->stage, r.t);
        }
        return;
    }
    if (text.endsWith(QLatin1String("Stage is still waiting for server running.plz check."))) {
        if (open && open->isBoot())
            open->gaveUpAt = r.t;
        return;
    }
    if (text.endsWith(QLatin1String(" is running")) && text.startsWith(QLatin1Char('"'))) {
        // The readiness check saw the service running.
        if (open && open->isBoot()) {
            QString name;
            if (quotedItem(text, &name)) {
                StageWait& w = wait(*open, name);
                if (w.seenRunningAt < 0)
                    w.seenRunningAt = r.t;
                if (w.lastCheckAt < 0)
                    w.lastCheckAt = r.t;
            }
        }
        return;
    }
    if (text.contains(QLatin1String("hibernateResumeStageRun"))
        && text.contains(QLatin1String("Done!"))) {
        if (fromLog) {
            if (!open || open->stage != HibernateResumeStage)
                startFromLog(HibernateResumeStage, r.t);
            finishFromLog(HibernateResumeStage, r.t);
        }
        return;
    }
}

// The resolution under way: its load order line ends it, so a line after
// that begins the next.
ResolvedOrder& RunBuilder::resolution()
{
    if (m_model.resolved.isEmpty() || !m_model.resolved.last().order.isEmpty())
        m_model.resolved.append(ResolvedOrder());
    return m_model.resolved.last();
}

void RunBuilder::addResolutionLog(QStringView text)
{
    static const QLatin1String visitIn("[Debug] parseDependences [--IN--]");
    static const QLatin1String visitOut("[Debug] parseDependences [--OUT--]");
    if (text == QLatin1String("[Debug] prepare4ActivityResume [--IN--]")) {
        m_preparing = true;
        m_resumeActivity.clear();
    } else if (text == QLatin1String("[Debug] prepare4ActivityResume [--OUT--]")) {
        m_preparing = false;
    } else if (text.startsWith(QLatin1String("resume  \""))) { // 240
        quotedItem(text, &m_resumeActivity);
    } else if (text == visitIn) {
        m_visits.append(QString());
    } else if (text == visitOut) {
        if (!m_visits.isEmpty())
            m_visits.removeLast();
    } else if (text.startsWith(QLatin1String("module \"")) && !m_visits.isEmpty()) { // 251
        QString name;
        quotedItem(text, &name);
        m_visits.removeLast(); // this visit's own place, named below
        const int again = m_visits.indexOf(name);
        if (again >= 0) {
            // Met again on its own path: the visit is cut there.
            QStringList cycle = m_visits.mid(again);
            cycle.append(name);
            resolution().cycles.append(cycle);
        }
        m_visits.append(name);
    } else if (text.startsWith(QLatin1String("line: 309 find \""))) {
        QString name;
        quotedItem(text, &name);
        resolution().missing.append(name);
    } else if (text.startsWith(QLatin1String("final:  QMap("))) { // 215
        // The map first, then the load order: the list after the map's end.
        const int end = text.lastIndexOf(QLatin1String(")) ("));
        const int empty = text.lastIndexOf(QLatin1String(") ("));
        const int from = end >= 0 ? end + 3 : empty + 2;
        ResolvedOrder& resolved = resolution();
        resolved.activity = m_preparing ? m_resumeActivity : QString();
        resolved.order = listItems(text.mid(from));
    }
}

// A stop while another service recovers is not acted on (387); the state
// change line just before it names the service.
void RunBuilder::addIgnoredStop(QStringView text)
{
    if (text == QLatin1String("--------- onServiceStop 387 another svc recovering")) {
        if (Recovery* recovery = m_model.openRecovery())
            recovery->stopsIgnored.append(m_lastStopped);
    }
}

// The supervision's lines: "--------- METHOD LINE ...".
void RunBuilder::addSupervisionLog(QStringView text, const QStringList* stateChange, double t)
{
    // Changes queued while a stage ran come at once when it ends, one after
    // another; a later one came when its line says.
    if (!stateChange || t - m_deliveringFrom > kQueuedDeliveryMs)
        m_delivering = false;
    if (text.startsWith(QLatin1String("start  \""))
        && text.endsWith(QLatin1String("depend services"))) { // 321: before the module's load
        QString name;
        quotedItem(text, &name);
        m_model.modules.append({ t, name, 0, m_open });
    } else if (text.startsWith(QLatin1String("start depend services  \""))) { // 328
        QString name;
        quotedItem(text, &name);
        serviceEntry(name).startRequests.append(t);
    } else if (stateChange) {
        const QStringList& items = *stateChange;
        if (items.size() < 2)
            return;
        ServiceRun& service = serviceEntry(items.at(0));
        if (items.at(1) == QLatin1String("stopped")) {
            if (!m_delivering)
                service.stopped.append(t);
            m_lastStop.insert(items.at(0), m_delivering ? -1 : t);
        } else if (items.at(1) == QLatin1String("running") && m_delivering) {
            // A change that waited for a stage to end came earlier than its line.
            if (service.running.isEmpty())
                service.firstRunUntimed = true;
        } else if (items.at(1) == QLatin1String("running")) {
            noteRunning(service, t);
        }
    } else if (text.startsWith(QLatin1String("--------- onServiceStop 395 disable module  \""))) {
        QString name;
        quotedItem(text, &name);
        Recovery* recovery = m_model.openRecovery();
        if (!recovery || recovery->restartAt >= 0)
            recovery = &beginRecovery(m_lastStopped, t);
        recovery->modules.append({ name, t, -1 });
    } else if (text.startsWith(QLatin1String("--------- onServiceStop 404 start svc  \""))) {
        QString name;
        quotedItem(text, &name);
        serviceEntry(name).startRequests.append(t);
        if (Recovery* recovery = m_model.openRecovery())
            recovery->restartAt = t;
    } else if (text.startsWith(QLatin1String("--------- onServiceStart 416 enable module  \""))) {
        QString name;
        quotedItem(text, &name);
        enableModule(name, t);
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
    static const QRegularExpression marker(QStringLiteral("\\bline: (\\d+)"));
    const QRegularExpressionMatch match = marker.match(c.text);
    if (match.hasMatch())
        c.line = match.captured(1).toInt();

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
