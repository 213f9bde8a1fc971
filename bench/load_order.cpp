/*
 * Computes the load order of an activity's modules in three ways that can be timed against each
 * other. They share one step that reads the activity and the module list and creates the result
 * object, so their costs differ only in how dependencies are expanded. Two of them insert a
 * dependency in front of the module that needs it, one through an indexed resolution and one by
 * scanning lists; the third appends modules once their dependencies are done. All three walk with
 * an explicit stack instead of recursion, so a long chain cannot exhaust the call stack. A missing
 * module fails the check only when the activity itself names it.
 */
#include "load_order.h"

#include <appframework/activitymanager.h>
#include <appframework/modulemanager.h>

#include "resolution_p.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <vector>

using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using vxappframework::ActivityManager;
using vxappframework::ModuleManager;

namespace bench {
namespace {

// The record of a module the load order takes, as every variant writes it.
void addRecord(_ResumeActivityInfo& info, const _ModuleInfo& record)
{
    auto depend = QSharedPointer<_DependModuleInfo>::create();
    depend->loadName = record.loadName;
    depend->dependServices = record.dependServices;
    info.dModuleInfos.insert(record.name, depend);
}

// The sequencer's expansion as it is, on its own indexes, with the log
// statements and the tracer taken out.
int parseDependencesNoLog(
    const QString& module, Resolution& r, QSharedPointer<_ResumeActivityInfo>& info)
{
    // One module whose dependencies are being worked through. Its next index moves on only when
    // the current dependency is finished, including everything below it.
    struct Frame
    {
        int node = -1;
        QStringList deps;
        int next = 0;
        QString dep;
    };
    std::vector<Frame> frames;
    int result = 0;

    // Returns true only if it pushed a frame, meaning there are dependencies to walk. False covers
    // a finished module, a missing one and one without dependencies; only the first call passes
    // the result on, so a missing module deeper down is tolerated.
    auto enter = [&](const QString& name, int slot) -> bool {
        if (!info) {
            result = -1;
            return false;
        }
        if (r.at(slot).parsed) {
            result = 0;
            return false;
        }
        const _ModuleInfo* record = r.at(slot).record;
        if (!record) {
            result = -1;
            return false;
        }
        addRecord(*info, *record);
        // Marked before its dependencies are walked, which is what ends a cycle: when A needs B
        // and B needs A, the second visit to A stops at the parsed test.
        r.setParsed(slot, name);
        Resolution::Name& known = r.at(slot);
        // A dependency was placed by the loop below before it got here, so this append serves a
        // module named by the activity that has no place yet.
        if (known.node < 0)
            known.node = r.changeOrder().append(record->name);
        if (record->dependModules.isEmpty()) {
            result = 0;
            return false;
        }
        Frame frame;
        frame.node = known.node;
        frame.deps = record->dependModules;
        frames.push_back(std::move(frame));
        return true;
    };

    // Without a result object no slot is looked up; the -1 is never used as an index because enter
    // tests info first.
    if (!enter(module, info ? r.slot(module) : -1))
        return result;

    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.deps.size()) {
            frames.pop_back();
            // The parent did not advance when it pushed this frame, so it does so now. Advancing
            // in both places would skip a dependency.
            if (!frames.empty())
                ++frames.back().next;
            continue;
        }
        top.dep = top.deps.at(top.next);
        const int slot = r.slot(top.dep);
        const int depNode = r.at(slot).node;
        if (depNode >= 0 && r.order().precedes(top.node, depNode))
            r.changeOrder().moveBefore(depNode, top.node);
        else if (depNode < 0)
            r.at(slot).node = r.changeOrder().insertBefore(top.node, top.dep);
        // enter may push a frame and reallocate the vector, which would leave top and its strings
        // dangling. Hence the copy here and the fresh call to back() afterwards.
        const QString dep = top.dep;
        if (!enter(dep, slot))
            ++frames.back().next;
    }
    return 0;
}

// The expansion as it was before the indexes: every lookup a list scan.
// tests/tst_load_order.cpp's `scanning` namespace has a copy that writes the
// journal the tests compare; this one writes no log, for the ratio.
int parseDependencesScanning(const QString& module, const QList<_ModuleInfo>& moduleList,
    QStringList& parsed, QSharedPointer<_ResumeActivityInfo>& info)
{
    struct Level
    {
        QString module;
        QStringList deps;
        int next = 0;
        QString dep;
        int nameIndex = -1;
        int depIndex = -1;
    };
    std::vector<Level> levels;
    int result = 0;

    // Same contract as in the indexed expansion, but both the parsed test and the record search
    // are linear. The search stops at the first match, so a later record of the same name is
    // ignored.
    auto enter = [&](const QString& name) -> bool {
        if (!info) {
            result = -1;
            return false;
        }
        if (parsed.contains(name)) {
            result = 0;
            return false;
        }
        const _ModuleInfo* record = nullptr;
        for (const _ModuleInfo& candidate : moduleList) {
            if (candidate.name == name) {
                record = &candidate;
                break;
            }
        }
        if (!record) {
            result = -1;
            return false;
        }
        addRecord(*info, *record);
        parsed.append(name);
        if (!info->modules.contains(name))
            info->modules.append(record->name);
        if (record->dependModules.isEmpty()) {
            result = 0;
            return false;
        }
        Level level;
        level.module = name;
        level.deps = record->dependModules;
        levels.push_back(std::move(level));
        return true;
    };

    if (!enter(module))
        return result;

    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next < top.deps.size()) {
            top.dep = top.deps.at(top.next);
            QStringList& modules = info->modules;
            // Both positions are searched again for each dependency, because moves and inserts
            // below shift them.
            top.nameIndex = modules.indexOf(top.module);
            top.depIndex = modules.indexOf(top.dep);
            // The dependency takes the module's position and pushes it back by one. When A needs B
            // and B needs A, the list goes from A to B, A on insertion, and to A, B when B asks
            // for A. A module that names itself has equal indexes and stays put.
            if (top.depIndex >= 0 && top.nameIndex < top.depIndex)
                modules.move(top.depIndex, top.nameIndex);
            else if (top.depIndex < 0)
                modules.insert(top.nameIndex, top.dep);
            const QString dep = top.dep;
            if (enter(dep))
                continue;
        } else {
            levels.pop_back();
            result = 0;
            if (levels.empty())
                break;
        }
        // Reached in two ways: after a dependency that opened no level, where back() is still the
        // same level, and after a finished level was popped, where it is the parent. Either way
        // one dependency is done.
        Level& caller = levels.back();
        ++caller.next;
    }
    return 0;
}

// The framework reads that every variant makes, and the activity's record.
struct Reads
{
    int code = 0;
    ActivityInfo_ target;
    QList<_ModuleInfo> moduleList;
};

// Code -1 stands for an empty name or an absent manager, -2 for an activity that is not found. On
// these returns info is left as the caller passed it; it is replaced only after the activity is
// found. An empty module list is no error here, since an activity without dependencies does not
// need one.
Reads read(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    Reads r;
    if (activity.isEmpty()) {
        r.code = -1;
        return r;
    }
    QSharedPointer<ModuleManager> moduleManager = ModuleManager::self();
    if (!moduleManager) {
        r.code = -1;
        return r;
    }
    QSharedPointer<ActivityManager> activityManager = ActivityManager::self();
    if (!activityManager) {
        r.code = -1;
        return r;
    }
    QList<ActivityInfo_> activities;
    activityManager->readActivityList(activities);
    if (activities.isEmpty()) {
        r.code = -2;
        return r;
    }
    int found = -1;
    // Stops at the first activity with the name, so later duplicates do not count.
    for (int i = 0; i < activities.size() && found < 0; ++i) {
        if (activities.at(i).name == activity)
            found = i;
    }
    if (found < 0) {
        r.code = -2;
        return r;
    }
    r.target = activities.at(found);
    info = QSharedPointer<_ResumeActivityInfo>::create();
    info->name = r.target.name;
    info->launchName = r.target.launchName;
    moduleManager->readModuleList(r.moduleList);
    return r;
}

} // namespace

int checkActivityInfoNoLog(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    Reads r = read(activity, info);
    if (r.code != 0)
        return r.code;
    QStringList parsed;
    // Tested before the module list, so an activity without dependencies succeeds even on a device
    // without modules.
    if (r.target.dependModules.isEmpty())
        return 0;
    if (r.moduleList.isEmpty())
        return -2;
    // The resolution writes the load order back as it goes out of scope.
    Resolution resolution(r.moduleList, parsed, *info);
    // One resolution serves all the activity's dependencies, so modules expanded for an earlier
    // one are not expanded again. The first failure ends the loop, and the order built up to then
    // is still written back.
    for (const QString& dep : r.target.dependModules) {
        if (parseDependencesNoLog(dep, resolution, info) != 0)
            return -2;
    }
    return 0;
}

int checkActivityInfoScanning(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    Reads r = read(activity, info);
    if (r.code != 0)
        return r.code;
    QStringList parsed;
    if (r.target.dependModules.isEmpty())
        return 0;
    if (r.moduleList.isEmpty())
        return -2;
    // The parsed list is shared between the calls for the same reason as the resolution above. On
    // failure info keeps the modules already added.
    for (const QString& dep : r.target.dependModules) {
        if (parseDependencesScanning(dep, r.moduleList, parsed, info) != 0)
            return -2;
    }
    return 0;
}

// Appends a module after its dependencies: if A needs B and C, and B needs C, the order is C, B,
// A. With a cycle the result can differ from the scanning expansion: A and B needing each other
// give B, A here and A, B there.
int dfsLoadOrder(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    Reads r = read(activity, info);
    if (r.code != 0)
        return r.code;
    if (r.target.dependModules.isEmpty())
        return 0;
    if (r.moduleList.isEmpty())
        return -2;

    QHash<QString, int> index; // first record of each name
    index.reserve(r.moduleList.size());
    for (int i = 0; i < r.moduleList.size(); ++i) {
        if (!index.contains(r.moduleList.at(i).name))
            index.insert(r.moduleList.at(i).name, i);
    }
    QHash<QString, bool> seen;
    seen.reserve(r.moduleList.size());
    // The pointers lead into the activity's dependency list and the module list, both held by r
    // and unchanged during the walk, so no strings are copied. A null record marks a missing
    // module.
    struct Frame
    {
        const QString* name;
        const _ModuleInfo* record;
        int next;
    };
    std::vector<Frame> stack;
    for (const QString& root : r.target.dependModules) {
        if (seen.contains(root))
            continue;
        if (!index.contains(root))
            return -2;
        seen.insert(root, true);
        stack.push_back({ &root, &r.moduleList.at(index.value(root)), 0 });
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.record && top.next < top.record->dependModules.size()) {
                // The index advances before the push, because top may dangle once the stack has
                // grown.
                const QString& dep = top.record->dependModules.at(top.next++);
                if (seen.contains(dep))
                    continue;
                // Marked when pushed, not when finished, so a cycle back to a module still on the
                // stack is skipped and no name is appended twice.
                seen.insert(dep, true);
                const auto it = index.constFind(dep);
                stack.push_back({ &dep, it == index.cend() ? nullptr : &r.moduleList.at(*it), 0 });
                continue;
            }
            info->modules.append(*top.name);
            if (top.record)
                addRecord(*info, *top.record);
            stack.pop_back();
        }
    }
    return 0;
}

} // namespace bench
