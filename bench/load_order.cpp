/*
 * Offers three ways to compute a resume activity's load order behind the same signature, so that
 * they can be run on equal input. Two forward to implementations declared elsewhere; the third
 * fetches the framework's lists itself and walks them with one iterative depth-first sort over a
 * name index. Each returns an integer code and delivers its result through info.
 */
#include "load_order.h"

#include <appframework/activitymanager.h>
#include <appframework/modulemanager.h>

#include "resume_preparation_p.h"
#include "resume_reference.h"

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

// The record of a module the load order takes, as the sequencer writes it.
void addRecord(_ResumeActivityInfo& info, const _ModuleInfo& record)
{
    auto depend = QSharedPointer<_DependModuleInfo>::create();
    depend->loadName = record.loadName;
    depend->dependServices = record.dependServices;
    info.dModuleInfos.insert(record.name, depend);
}

// The framework reads the floor makes, as the sequencer does, and the
// activity's record.
struct Reads
{
    // Zero means target and moduleList were read; otherwise they are still empty.
    int code = 0;
    ActivityInfo_ target;
    QList<_ModuleInfo> moduleList;
};

// Leaves info alone on failure and replaces it with a fresh record on success. An empty module
// list is not an error here, since only the caller knows whether it matters.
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
    namespace nolog = resumepreparation_nolog;
    // The lambda fits the four-argument callback to parseDependences, which takes a fifth
    // argument, here null.
    return nolog::checkActivityInfo(activity, info, nullptr,
        [](const QString& module, const QList<_ModuleInfo>& moduleList, QStringList& parsed,
            QSharedPointer<_ResumeActivityInfo>& record) {
            return nolog::parseDependences(module, moduleList, parsed, record, nullptr);
        });
}

int checkActivityInfoScanning(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    return resumereference::checkActivityInfo(activity, info, resumereference::Lines::Omitted);
}

// Post-order: if A needs B and C, and B needs C, the result is C, B, A. A failure after read()
// leaves info set, possibly with the modules of earlier roots.
int dfsLoadOrder(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info)
{
    Reads r = read(activity, info);
    if (r.code != 0)
        return r.code;
    // Tested before the module list, so an activity without dependencies succeeds even when that
    // list is empty.
    if (r.target.dependModules.isEmpty())
        return 0;
    if (r.moduleList.isEmpty())
        return -2;

    QHash<QString, int> index; // first record of each name
    index.reserve(r.moduleList.size());
    for (int i = 0; i < r.moduleList.size(); ++i) {
        // insert() would replace an earlier index, making the last record win.
        if (!index.contains(r.moduleList.at(i).name))
            index.insert(r.moduleList.at(i).name, i);
    }
    QHash<QString, bool> seen;
    seen.reserve(r.moduleList.size());
    // The pointers refer to strings and records owned by r, which outlives the stack. A null
    // record marks a dependency that has no entry in the module list.
    struct Frame
    {
        const QString* name;
        const _ModuleInfo* record;
        int next;
    };
    std::vector<Frame> stack;
    for (const QString& root : r.target.dependModules) {
        // Comes before the index test, so a root without a record that an earlier root already
        // reached is skipped instead of returning -2.
        if (seen.contains(root))
            continue;
        if (!index.contains(root))
            return -2;
        seen.insert(root, true);
        stack.push_back({ &root, &r.moduleList.at(index.value(root)), 0 });
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.record && top.next < top.record->dependModules.size()) {
                // next must advance before the push, which may reallocate the vector and
                // invalidate top; dep lives in the record's list and stays valid.
                const QString& dep = top.record->dependModules.at(top.next++);
                if (seen.contains(dep))
                    continue;
                // Marking on push rather than on pop cuts cycles: with A and B needing each other,
                // B finds A seen, and the order is B, A.
                seen.insert(dep, true);
                const auto it = index.constFind(dep);
                stack.push_back({ &dep, it == index.cend() ? nullptr : &r.moduleList.at(*it), 0 });
                continue;
            }
            // A name without a record still takes its place in the order, but gets no entry in
            // dModuleInfos.
            info->modules.append(*top.name);
            if (top.record)
                addRecord(*info, *top.record);
            stack.pop_back();
        }
    }
    return 0;
}

} // namespace bench
