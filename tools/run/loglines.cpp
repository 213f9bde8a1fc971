#include "run/loglines.h"

#include "run/linereader.h"
#include "run/runmodel.h"
#include "run/record.h"

namespace zudhost {

namespace {

using stages::DirectStage;
using stages::HibernateResumeStage;
using stages::HibernateStage;
using stages::HighPriorityStage;
using stages::NormalStage;
using stages::ResumeStage;
using vocabulary::Id;

// How far apart the lines of the state changes queued behind a stage may be:
// the worker takes them up at once, one after another, but a loaded device
// (or a sanitizer's build) may take it off its processor between two. A
// change within this of the one before is taken as queued: it happened by
// its line, which is never wrong, only less precise.
constexpr double kQueuedDeliveryMs = 50;

// Where the line tells of a stage: its entry, tracer or done line.
std::optional<SvcControl::ExeStage> stageOfLine(Id id, bool* begins)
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
    default: return std::nullopt;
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

LogLines::LogLines(RunBuilder& builder) : m_builder(builder), m_lastStopped(unknownName()) { }

void LogLines::add(const Record& r)
{
    m_lineEndedStage = false;
    m_builder.at(r.t);
    if (r.level == QtCriticalMsg || r.level == QtFatalMsg)
        addCritical(r);
    // Of the lists, only the load order line's is read here.
    static const ListsKept lists = ListsKept().set(size_t(Id::Final));
    const ReadLine line = readLine(r.text, &lists);
    if (line.state == ReadLine::NotSequencer)
        return;
    if (line.state != ReadLine::Whole) {
        addUnread(line, r);
        // A cut line whose entry is known still tells what its fixed text
        // does (a stage's entry, a ready line); its items are unknown.
        if (!line.entry)
            return;
    }
    if (!m_debugLines && line.entry->level == QtDebugMsg) {
        m_debugLines = true;
        RunModel::Knowledge debug;
        debug.debugLines = true;
        m_builder.carries(debug);
    }
    const Id id = line.entry->id;
    if (id == Id::PrepareIn || id == Id::AppReadySucceeded || id == Id::AppReadyFailed)
        m_constructed = true;
    if (id == Id::StateChanged) {
        if (line.state != ReadLine::Whole)
            m_lastStopped = unknownName();
        else if (line.string(2) == QLatin1String("stopped"))
            m_lastStopped = line.string(1);
    }
    addResolution(line, r.logLine);
    // Not acted on while another service recovers; the state change line
    // just before it names the service.
    if (id == Id::StopWhileRecovering)
        m_builder.stopIgnored(m_lastStopped);
    if (m_alone) {
        addSupervision(line, r.t);
        addStage(line, r.t);
    }
    addReadiness(line, r.t);
}

void LogLines::addCritical(const Record& r)
{
    const QString text = r.text.trimmed();
    const int number = criticalNumber(text);
    // A hibernation stage's refusal or failure is, in a log, the line that
    // tells the stage ran; nothing follows it.
    const std::optional<SvcControl::ExeStage> own
        = m_alone ? RunBuilder::refusedOrFailedStage(number) : std::nullopt;
    if (own)
        m_builder.inStage(*own, r.t);
    m_builder.criticalLine(r.t, text, number, r.thread);
    if (own) {
        m_builder.modulesHibernated(false);
        stageEnded(m_builder.stageReturned(*own, r.t), r.t);
    }
}

void LogLines::addUnread(const ReadLine& line, const Record& r)
{
    UnreadLine unread;
    unread.logLine = r.logLine;
    unread.cut = line.state == ReadLine::Cut;
    unread.bytes = r.text.toUtf8().size();
    if (line.entry) {
        unread.entry = lineName(*line.entry);
        unread.lost = lostFact(line.entry->id);
    } else {
        unread.lost
            = unread.cut ? QStringLiteral("what it tells is unknown") : QStringLiteral("ignored");
    }
    m_builder.lineUnread(unread);
}

void LogLines::addResolution(const ReadLine& line, qint64 logLine)
{
    const bool whole = line.state == ReadLine::Whole;
    switch (line.entry->id) {
    case Id::PrepareIn: m_builder.preparationBegan(); break;
    case Id::PrepareOut: m_builder.preparationEnded(); break;
    case Id::ResumeActivity:
        m_builder.resumeActivityNamed(whole ? line.string(0) : unknownName());
        break;
    case Id::ParseIn: m_builder.visitEntered(); break;
    case Id::ParseOut: m_builder.visitLeft(); break;
    case Id::VisitModule:
        if (whole)
            m_builder.moduleVisited(line.string(0));
        break;
    case Id::ModuleMissing:
        if (whole)
            m_builder.moduleMissing(line.string(0));
        break;
    case Id::Final:
        if (whole)
            m_builder.loadOrderRead(line.list(1));
        else
            m_builder.loadOrderCut(logLine);
        break;
    default: break;
    }
}

void LogLines::addReadiness(const ReadLine& line, double t)
{
    switch (line.entry->id) {
    case Id::DirectGaveUp:
    case Id::NormalGaveUp: m_builder.waitRanOut(t); break;
    case Id::ServiceIsRunning:
        if (line.state == ReadLine::Whole)
            m_builder.serviceSeenRunning(line.string(0), t);
        else
            m_builder.readinessCheckCut();
        break;
    default: break;
    }
}

// A stage's end, if it ended: the state changes queued behind it come now.
void LogLines::stageEnded(bool ended, double t)
{
    if (ended) {
        m_delivering = true;
        m_deliveringFrom = t;
        m_lineEndedStage = true;
    }
}

void LogLines::addStage(const ReadLine& line, double t)
{
    const Id id = line.entry->id;
    bool begins = false;
    const std::optional<SvcControl::ExeStage> stage = stageOfLine(id, &begins);
    if (stage == HibernateResumeStage) { // its done line is its only one
        m_builder.inStage(HibernateResumeStage, t);
        stageEnded(m_builder.stageReturned(HibernateResumeStage, t), t);
    } else if (stage && begins) {
        m_builder.stageEntered(*stage, t);
        if (stage == HibernateStage)
            m_builder.modulesHibernated(true); // until a refusal or failure says not
    } else if (stage) {
        stageEnded(m_builder.stageReturned(*stage, t), t);
    } else if (id == Id::DirectReady || id == Id::NormalReady) {
        stageEnded(m_builder.bootStageReady(t), t);
    }
}

void LogLines::addSupervision(const ReadLine& line, double t)
{
    const Id id = line.entry->id;
    const bool whole = line.state == ReadLine::Whole;
    // Changes queued while a stage ran come at once when it ends, one after
    // another, each with the supervision's lines it sets off (a stop's
    // recovery); a later one came when its line says.
    const bool handling = id == Id::StateChanged || id == Id::StopWhileRecovering
        || id == Id::DisableModule || id == Id::RestartService || id == Id::NoRestart
        || id == Id::EnableModule || id == Id::StopNoModuleManager
        || id == Id::StopNoServiceManager || id == Id::StartNoModuleManager;
    const RunModel& model = m_builder.building();
    const StageRun* open = model.runningStage();
    if (id == Id::StartupDonePropertyFailed && m_delivering) {
        m_deliveringFrom = t; // the normal stage's last line, after its ready: it returns now
    } else if (handling
        && ((m_constructed && model.stages.isEmpty()) || (open && open->stage == HibernateStage))) {
        // Before the worker's thread took up its first stage (in a log that
        // shows the worker's construction), and while a hibernate stage
        // (which writes no line at its end) sleeps, the worker takes up no
        // state change: one now waited for its end.
        m_delivering = true;
        m_deliveringFrom = t;
    } else if ((!handling && !m_lineEndedStage) || t - m_deliveringFrom > kQueuedDeliveryMs + m_resolutionMs) {
        m_delivering = false;
    } else if (m_delivering) {
        m_deliveringFrom = t; // the run goes on from its latest line
    }
    switch (id) {
    case Id::ModuleServicesStart: // before the module's load
        m_builder.moduleLoaded(whole ? line.string(0) : unknownName(), 0, t);
        break;
    case Id::ModuleServiceStart:
        if (whole)
            m_builder.serviceStartRequested(line.string(0), t);
        break;
    case Id::StateChanged: {
        if (!whole)
            break;
        const QString& name = line.string(1);
        const QString& state = line.string(2);
        // A change that waited for a stage to end came earlier than its
        // line: it happened by then.
        if (state == QLatin1String("stopped"))
            m_delivering ? m_builder.serviceStoppedBy(name, t) : m_builder.serviceStopped(name, t);
        else if (state == QLatin1String("running"))
            m_delivering ? m_builder.serviceRunningBy(name, t) : m_builder.serviceRunning(name, t);
        else
            m_builder.serviceNamed(name);
        break;
    }
    case Id::DisableModule: // cut: a module was disabled, which is unknown
        m_builder.recoveryDisabled(m_lastStopped, whole ? line.string(0) : unknownName(), t);
        break;
    case Id::RestartService:
        m_builder.restartRequested(whole ? line.string(0) : unknownName(), t);
        break;
    case Id::EnableModule: // cut: a module was enabled, which is unknown
        m_builder.moduleEnabled(whole ? line.string(0) : unknownName(), t);
        break;
    default: break;
    }
}

} // namespace zudhost
