/*
 * Works out which modules an activity needs and in what order. checkActivityInfo finds the
 * activity, creates its info and calls parseDependences for each module it names directly. That
 * function walks the dependencies depth first with a stack of its own instead of recursion,
 * filling dModuleInfos and placing each dependency ahead of the module that needs it. One parsed
 * list and one info serve all the calls, so a shared module is recorded once.
 */
#include "resume_reference.h"

#include <appframework/activitymanager.h>
#include <appframework/moduleinfo.h>
#include <appframework/modulemanager.h>
#include <utils/clog>

#include <deque>
#include <optional>

using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using vxappframework::ActivityManager;
using vxappframework::ModuleManager;

namespace resumereference {
namespace {

// The path libraryLine() in line_check.cpp looks for, so these lines are checked as the library's
// own.
#define REF_FILE "src/exesvc_svc.cpp"
// `writes` is in scope at every statement: false leaves the lines out.
#define REF_DEBUG_IN(function, line)                                                               \
    if (!writes) {                                                                                 \
    } else                                                                                         \
        CLOG_AT(QtDebugMsg, REF_FILE, (line), (function)) << "[exeSVC]"
// The caller's << chain binds to the else branch, so its operands are not even evaluated when
// `writes` is false.
#define REF_CRITICAL_IN(function, line)                                                            \
    if (!writes) {                                                                                 \
    } else                                                                                         \
        CLOG_AT(QtCriticalMsg, REF_FILE, (line), (function)) << "[exeSVC]" << "line:" << (line)
#define REF_DEBUG(line) REF_DEBUG_IN(Q_FUNC_INFO, line)
#define REF_CRITICAL(line) REF_CRITICAL_IN(Q_FUNC_INFO, line)

const char TAG[] = "[exeSVC]";

// The scope tracer of a level, when lines are written.
struct Tracer
{
    // Without lines the optional stays empty and no AutoPrint is ever constructed.
    explicit Tracer(bool writes)
    {
        if (writes)
            trace.emplace(TAG, "parseDependences");
    }
    std::optional<AutoPrint> trace;
};

} // namespace

// Returns -1 only when `info` is null or `module` itself is not in the list. A failure further
// down is logged and passed over, and the result is still 0.
int parseDependences(const QString& module, const QList<_ModuleInfo>& moduleList,
    QStringList& parsed, QSharedPointer<_ResumeActivityInfo>& info, Lines lines)
{
    const bool writes = lines == Lines::Written;
    // Taken outside the lambda, where Q_FUNC_INFO would name the lambda instead.
    const char* const function = Q_FUNC_INFO;
    // What one recursive call would keep in its locals, its scope tracer included.
    struct Level
    {
        Level(const QString& name, bool writes) : trace(writes), module(name) { }
        Tracer trace;
        QString module;
        QStringList deps;
        int next = 0;
        QString dep;
        int nameIndex = -1;
        int depIndex = -1;
    };
    // A deque leaves references to its elements valid when one is added at the end. `name` in
    // enter() refers to the caller's `dep` in this same container, so a vector that reallocates
    // would leave it dangling.
    std::deque<Level> levels;
    int result = 0;

    // Returns true when the new level stays on the stack with dependencies to walk. False means it
    // is finished and popped, with its code in `result`.
    auto enter = [&](const QString& name) -> bool {
        Level& level = levels.emplace_back(name, writes);
        auto leave = [&](int code) {
            result = code;
            levels.pop_back();
            return false;
        };
        REF_DEBUG_IN(function, 251) << "module" << name;
        if (!info)
            return leave(-1);
        // Also ends cycles: if A needs B and B needs A, the second A returns 0 here, because a
        // name is added before its dependencies are walked.
        if (parsed.contains(name))
            return leave(0);
        const _ModuleInfo* record = nullptr;
        for (const _ModuleInfo& candidate : moduleList) {
            if (candidate.name == name) {
                record = &candidate;
                break;
            }
        }
        if (!record) {
            REF_CRITICAL_IN(function, 309) << "find" << name << "failed.";
            return leave(-1);
        }
        auto depend = QSharedPointer<_DependModuleInfo>::create();
        depend->loadName = record->loadName;
        depend->dependServices = record->dependServices;
        REF_DEBUG_IN(function, 274) << "insert to dModuleInfos" << record->name;
        info->dModuleInfos.insert(record->name, depend);
        parsed.append(name);
        // A nested module is already present, since the loop below places it before entering it; a
        // direct one usually gets appended here.
        if (!info->modules.contains(name))
            info->modules.append(record->name);
        REF_DEBUG_IN(function, 284) << "dependModules" << record->dependModules;
        if (record->dependModules.isEmpty())
            return leave(0);
        level.deps = record->dependModules;
        return true;
    };

    if (!enter(module))
        return result;

    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next < top.deps.size()) {
            top.dep = top.deps.at(top.next);
            QStringList& modules = info->modules;
            // Keeps a dependency ahead of its user. From [A] with B and C needed, B goes in at 0
            // and C at 1, giving [B, C, A]; from [A, B] the move gives [B, A]. The indices are
            // stored because they are logged only after the dependency is done, and they show the
            // places before the change.
            top.nameIndex = modules.indexOf(top.module);
            top.depIndex = modules.indexOf(top.dep);
            if (top.depIndex >= 0 && top.nameIndex < top.depIndex)
                modules.move(top.depIndex, top.nameIndex);
            else if (top.depIndex < 0)
                modules.insert(top.nameIndex, top.dep);
            // A level that stays open is walked first; the report on it waits until it is popped.
            if (enter(top.dep))
                continue;
        } else {
            levels.pop_back();
            // A level that got through its list counts as a success, whatever its dependencies
            // returned.
            result = 0;
            if (levels.empty())
                break;
        }
        // The finished level is gone by now, so the back is the one that asked for it, with `dep`
        // still naming what was finished.
        Level& caller = levels.back();
        if (result == 0) {
            REF_DEBUG_IN(function, 301) << "parse " << caller.dep << "success";
        } else {
            REF_CRITICAL_IN(function, 299) << "parse " << caller.dep << "failed";
        }
        REF_DEBUG_IN(function, 304)
            << "parseDependences" << caller.nameIndex << caller.depIndex << info->modules;
        ++caller.next;
    }
    return 0;
}

// Returns -1 for an empty name or a missing manager, and -2 when the activity, the module list or
// a direct dependency fails. `info` is replaced only once the activity is found, and after a later
// failure it holds what was gathered so far.
int checkActivityInfo(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info, Lines lines)
{
    const bool writes = lines == Lines::Written;
    if (activity.isEmpty()) {
        REF_DEBUG(226) << "checkActivityInfo"
                       << "activity is empty" << -1;
        return -1;
    }
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager) {
        REF_CRITICAL(160) << "get modulemanager failed\n";
        return -1;
    }
    QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
    if (!activityManager) {
        REF_CRITICAL(166) << "get activitymanager failed\n";
        return -1;
    }
    QList<ActivityInfo_> activities;
    activityManager->readActivityList(activities);
    if (activities.isEmpty()) {
        REF_CRITICAL(177) << "Read Activity list Failed.";
        return -2;
    }
    int found = -1;
    // Stops at the first activity of that name.
    for (int i = 0; i < activities.size() && found < 0; ++i) {
        if (activities.at(i).name == activity)
            found = i;
    }
    if (found < 0)
        return -2;
    const ActivityInfo_ target = activities.at(found);

    info = QSharedPointer<_ResumeActivityInfo>::create();
    info->name = target.name;
    info->launchName = target.launchName;

    QList<_ModuleInfo> moduleList;
    moduleManager->readModuleList(moduleList);
    QStringList parsed;

    REF_DEBUG(198) << "depend module " << target.dependModules;
    // Tested before the module list, so an activity that needs no modules succeeds even when that
    // list is empty.
    if (target.dependModules.isEmpty())
        return 0;
    if (moduleList.isEmpty()) {
        REF_CRITICAL(202) << "Read module list failed.";
        return -2;
    }
    for (const QString& dep : target.dependModules) {
        if (parseDependences(dep, moduleList, parsed, info, lines) != 0) {
            REF_CRITICAL(210) << "prepare for " << dep << "failed";
            return -2;
        }
        REF_DEBUG(208) << "prepare for " << dep << "ok";
    }
    REF_DEBUG(215) << "final: " << info->dModuleInfos << info->modules;
    // A nested dependency missing from the list is placed in `modules` but gets no record: if A
    // needs an unknown B, the sizes are 2 and 1. This is logged and the result stays 0.
    if (info->modules.size() != info->dModuleInfos.size()) {
        REF_CRITICAL(218) << "moduleinfo's size != modules's size";
    }
    return 0;
}

} // namespace resumereference
