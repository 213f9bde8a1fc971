#include "resume_preparation_p.h"

#include "exesvc_svc_p.h"
#include "line_writer_p.h"
#include "resolution_p.h"

#include <deque>
#include <optional>

using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using vxappframework::ActivityManager;
using vxappframework::ModuleManager;

// Every entry written here has its number: the lines name src/exesvc_svc.cpp,
// where an entry without one would take the statement's own line.
namespace RESUME_PREPARATION_NAMESPACE {

namespace {

using vocabulary::Id;

// checkActivityInfo resolves each of an activity's dependencies with one
// `parsed` list and one record. While it does, the resolution it keeps for
// them stands here, and parseDependences uses it when it is called for those
// same lists, so that the indexes are built once per activity and not once
// per direct dependency, whose count can reach the module count. It is not a
// parameter because the check reaches the expansion through the worker's
// parseDependences, whose signature every line of the expansion names.
thread_local Resolution* t_activityResolution = nullptr;

// Registers a resolution for the lifetime of a scope.
class ActivityResolution
{
public:
    explicit ActivityResolution(Resolution& resolution) : m_outer(t_activityResolution)
    {
        t_activityResolution = &resolution;
    }
    ~ActivityResolution() { t_activityResolution = m_outer; }

    ActivityResolution(const ActivityResolution&) = delete;
    ActivityResolution& operator=(const ActivityResolution&) = delete;

private:
    Resolution* m_outer;
};

// The result as checkActivityInfo returns it, noted in the outcome when
// there is one.
int decided(ActivityOutcome* outcome, int result, ActivityOutcome::Stop stop)
{
    if (outcome) {
        outcome->result = result;
        outcome->stop = stop;
    }
    return result;
}

} // namespace

int checkActivityInfo(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info,
    const char* function, const ParseDependences& parse, ActivityOutcome* outcome)
{
    using Stop = ActivityOutcome::Stop;
    if (outcome) {
        *outcome = ActivityOutcome();
        outcome->activity = activity;
    }
    if (activity.isEmpty()) {
        EXE_LINE_IN(function, Id::ActivityEmpty);
        return decided(outcome, ExeSvcControl::ActivityUnreadable, Stop::NoActivityNamed);
    }
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager) {
        EXE_LINE_IN(function, Id::CheckNoModuleManager);
        return decided(outcome, ExeSvcControl::ActivityUnreadable, Stop::NoModuleManager);
    }
    QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
    if (!activityManager) {
        EXE_LINE_IN(function, Id::CheckNoActivityManager);
        return decided(outcome, ExeSvcControl::ActivityUnreadable, Stop::NoActivityManager);
    }

    QList<ActivityInfo_> activities;
    activityManager->readActivityList(activities);
    if (activities.isEmpty()) {
        EXE_LINE_IN(function, Id::ActivityListEmpty);
        return decided(outcome, ExeSvcControl::ActivityUnresolved, Stop::ActivityListEmpty);
    }
    int found = -1;
    for (int i = 0; i < activities.size() && found < 0; ++i) {
        if (activities.at(i).name == activity)
            found = i;
    }
    if (found < 0)
        return decided(outcome, ExeSvcControl::ActivityUnresolved, Stop::NotInActivityList);
    const ActivityInfo_ target = activities.at(found);

    info = QSharedPointer<_ResumeActivityInfo>::create();
    info->name = target.name;
    info->launchName = target.launchName;

    QList<_ModuleInfo> moduleList;
    moduleManager->readModuleList(moduleList);
    QStringList parsed;

    EXE_LINE_IN(function, Id::DependModules, target.dependModules);
    if (target.dependModules.isEmpty())
        return decided(outcome, ExeSvcControl::ActivityPrepared, Stop::Prepared);
    if (moduleList.isEmpty()) {
        EXE_LINE_IN(function, Id::ModuleListEmpty);
        return decided(outcome, ExeSvcControl::ActivityUnresolved, Stop::ModuleListEmpty);
    }
    {
        // The resolution writes the load order into the record as it goes
        // out of scope, on either path out of this block.
        Resolution resolution(moduleList, parsed, *info);
        resolution.setOutcome(outcome);
        const ActivityResolution scope(resolution);
        for (const QString& dep : target.dependModules) {
            if (parse(dep, moduleList, parsed, info) != 0) {
                EXE_LINE_IN(function, Id::DependencyFailed, dep);
                if (outcome)
                    outcome->failedDependency = dep;
                return decided(outcome, ExeSvcControl::ActivityUnresolved, Stop::DependencyFailed);
            }
            EXE_LINE_IN(function, Id::DependencyOk, dep);
        }
    }
    EXE_LINE_IN(function, Id::Final, info->dModuleInfos, info->modules);
    const bool sizesDiffer = info->modules.size() != info->dModuleInfos.size();
    if (sizesDiffer)
        EXE_LINE_IN(function, Id::SizesDiffer);
    if (outcome) {
        outcome->loadOrder = info->modules;
        outcome->sizesDiffer = sizesDiffer;
    }
    return decided(outcome, ExeSvcControl::ActivityPrepared, Stop::Prepared);
}

namespace {

// Depth-first expansion of a module's dependencies. Module graphs come from
// the device and can be long chains, so the expansion keeps its own stack
// instead of recursing; the order of its effects and lines is that of the
// plain recursion, each level traced with its own entry and exit line.
class Expansion
{
public:
    Expansion(
        Resolution* resolution, QSharedPointer<_ResumeActivityInfo>& info, const char* function)
        : m_resolution(resolution),
          m_info(info),
          m_function(function)
    {
    }

    int run(const QString& module)
    {
        if (!enter(module, m_info ? m_resolution->slot(module) : -1))
            return m_result;
        while (!m_frames.empty()) {
            Frame& top = m_frames.back();
            if (top.next == top.deps->size()) {
                m_resolution->at(top.slot).pathDepth = -1;
                m_frames.pop_back(); // its tracer writes the exit line
                if (!m_frames.empty())
                    visited(m_frames.back(), 0);
                continue;
            }
            const int slot = placeNext(top);
            if (!enter(*top.dep, slot))
                visited(top, m_result);
        }
        return 0;
    }

private:
    // One frame per visit in progress. Its tracer is its first member, so the
    // entry line is written when the frame is added and the exit line when it
    // is removed.
    struct Frame
    {
        Frame() : trace(vocabulary::kTag, vocabulary::kParseRun) { }
        AutoPrint trace;
        int node = -1; // the module's place in the load order
        // Into the module's record: the module list is not changed while
        // the expansion runs, so neither is copied.
        const QStringList* deps = nullptr;
        int next = 0;
        const QString* dep = nullptr;
        int nameIndex = -1;
        int depIndex = -1;
        int slot = -1; // the module's, while its dependencies are expanded
        const QString* name = nullptr;
    };

    // A visit up to its dependency loop. Returns true when it left a frame to
    // iterate; otherwise the visit has ended (its frame is gone) and m_result
    // holds its result.
    bool enter(const QString& name, int slot)
    {
        m_frames.emplace_back();
        EXE_LINE_IN(m_function, Id::VisitModule, name);
        if (!m_info)
            return leave(-1);
        if (m_resolution->at(slot).parsed) {
            noteCycle(slot);
            return leave(0);
        }
        const _ModuleInfo* record = m_resolution->at(slot).record;
        if (!record) {
            EXE_LINE_IN(m_function, Id::ModuleMissing, name);
            if (ActivityOutcome* outcome = m_resolution->outcome())
                outcome->missing.append(name);
            return leave(-1);
        }
        auto depend = QSharedPointer<_DependModuleInfo>::create();
        depend->loadName = record->loadName;
        depend->dependServices = record->dependServices;
        EXE_LINE_IN(m_function, Id::ModuleInserted, record->name);
        m_resolution->addRecord(record->name, depend);
        m_resolution->setParsed(slot, name);
        Resolution::Name& known = m_resolution->at(slot);
        if (known.node < 0)
            known.node = m_resolution->changeOrder().append(record->name);
        EXE_LINE_IN(m_function, Id::ModuleDependencies, record->dependModules);
        if (record->dependModules.isEmpty())
            return leave(0);
        Frame& frame = m_frames.back();
        frame.node = known.node;
        frame.deps = &record->dependModules;
        frame.slot = slot;
        frame.name = &record->name;
        known.pathDepth = static_cast<int>(m_frames.size()) - 1;
        return true;
    }

    // A module met again while it is still expanded further up the path: the
    // dependency that led to it is not followed, which cuts a cycle. Noted
    // once, where the module that names it names it first.
    void noteCycle(int slot)
    {
        ActivityOutcome* outcome = m_resolution->outcome();
        const int first = m_resolution->at(slot).pathDepth;
        if (!outcome || first < 0 || m_frames.size() < 2)
            return;
        const Frame& caller = m_frames[m_frames.size() - 2]; // below the visit's own frame
        for (int e = 0; e < caller.next; ++e) {
            if (caller.deps->at(e) == *caller.dep)
                return;
        }
        ActivityOutcome::Cycle cycle;
        cycle.length = static_cast<int>(m_frames.size()) - 1 - first;
        const int kept = cycle.length <= ActivityOutcome::kWholeCycle
            ? cycle.length
            : ActivityOutcome::kCycleEnds;
        cycle.first.reserve(kept);
        for (int i = 0; i < kept; ++i)
            cycle.first.append(*m_frames[static_cast<size_t>(first + i)].name);
        cycle.last = *caller.name;
        outcome->cycles.append(std::move(cycle));
    }

    // A visit that ends in enter(): false, as enter() returns then.
    bool leave(int code)
    {
        m_result = code;
        m_frames.pop_back(); // its tracer writes the exit line
        return false;
    }

    // The frame's next dependency into the load order: just before the
    // module unless it stands before it already. Positions are only counted
    // for line 304. Returns the dependency's slot.
    int placeNext(Frame& top)
    {
        top.dep = &top.deps->at(top.next);
        const int slot = m_resolution->slot(*top.dep);
        const int depNode = m_resolution->at(slot).node;
        const LoadOrder& order = m_resolution->order();
        if (CLOG_ENABLED(QtDebugMsg)) {
            top.nameIndex = order.positionOf(top.node);
            top.depIndex = depNode < 0 ? -1 : order.positionOf(depNode);
        }
        if (depNode >= 0 && order.precedes(top.node, depNode))
            m_resolution->changeOrder().moveBefore(depNode, top.node);
        else if (depNode < 0)
            m_resolution->at(slot).node
                = m_resolution->changeOrder().insertBefore(top.node, *top.dep);
        return slot;
    }

    // What the caller writes once the visit of its current dependency has
    // ended, whether the visit ended at once or after its own dependencies.
    void visited(Frame& caller, int code)
    {
        if (code == 0) {
            EXE_LINE_IN(m_function, Id::ParseSucceeded, *caller.dep);
        } else {
            EXE_LINE_IN(m_function, Id::ParseFailed, *caller.dep);
        }
        EXE_LINE_IN(m_function, Id::OrderAfterDependency, caller.nameIndex, caller.depIndex,
            m_resolution->order());
        ++caller.next;
    }

    Resolution* m_resolution;
    QSharedPointer<_ResumeActivityInfo>& m_info;
    const char* m_function;
    // A deque, because a frame is used while the visit of its current
    // dependency adds a frame after it and removes it again: adding or
    // removing at the end of a deque moves no other element, so references
    // to the frames below, and to the names they hold, stay valid.
    std::deque<Frame> m_frames;
    int m_result = 0;
};

} // namespace

int parseDependences(const QString& module, const QList<_ModuleInfo>& moduleList,
    QStringList& parsed, QSharedPointer<_ResumeActivityInfo>& info, const char* function)
{
    Resolution* resolution = t_activityResolution;
    std::optional<Resolution> own; // called on its own: indexes for this call only
    if (resolution && !resolution->isFor(moduleList, parsed, info.data()))
        resolution = nullptr;
    if (!resolution && info)
        resolution = &own.emplace(moduleList, parsed, *info);
    return Expansion(resolution, info, function).run(module);
}

} // namespace RESUME_PREPARATION_NAMESPACE
