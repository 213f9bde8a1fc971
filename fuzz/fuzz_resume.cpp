// Fuzz target of resume preparation: each input describes a device, a module
// list and an activity list whose names come from a small alphabet (so cycles,
// self-dependencies, duplicates and missing modules are common), and the
// activity to resume. The device is handed to the stand-in framework, and
// checkActivityInfo and parseDependences run on it with debug output off.
// After every input the resume record's invariants are checked and the result
// is compared with a plain recursive model of the resolution written below.
//
// Input layout (FuzzedDataProvider): module count, per module its name, its
// dependencies and its services; activity count, per activity its name and its
// dependencies; the activity to resume; two module names for the direct
// parseDependences calls; the parsed names and the load order a third direct
// call starts from.
#include "exesvc_svc_p.h"
#include "resume_info.h"

#include <appframework/moduleinfo.h>
#include <platformsim/platformsim.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMap>
#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <cstdlib>

using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;

namespace {

// "a" differs from "A" only in case: names are compared case-sensitively.
const char* const kModuleNames[] = { "A", "B", "C", "D", "E", "F", "a" };
const char* const kActivityNames[] = { "X", "Y", "Z" }; // "Z" is often missing
const char* const kServiceNames[] = { "svc0", "svc1", "svc2" };

[[noreturn]] void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "invariant broken: %s %s\n", what, qPrintable(detail));
    std::abort();
}

#define CHECK(condition, detail)                                                                   \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fail(#condition, (detail));                                                            \
    } while (0)

QString pick(FuzzedDataProvider& in, const char* const* names, size_t count)
{
    return QString::fromLatin1(names[in.ConsumeIntegralInRange<size_t>(0, count - 1)]);
}

QStringList pickList(FuzzedDataProvider& in, const char* const* names, size_t count, int max)
{
    QStringList list;
    const int n = in.ConsumeIntegralInRange<int>(0, max);
    for (int i = 0; i < n; ++i)
        list << pick(in, names, count);
    return list;
}

const _ModuleInfo* firstRecord(const QList<_ModuleInfo>& list, const QString& name)
{
    for (const _ModuleInfo& m : list) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// ---- the model: the resolution written as the plain recursion ---------------

struct ModelRecord
{
    QStringList modules;
    QMap<QString, const _ModuleInfo*> entries; // key -> record it was copied from
};

int modelParse(
    const QString& module, const QList<_ModuleInfo>& list, QStringList& parsed, ModelRecord& record)
{
    if (parsed.contains(module))
        return 0;
    const _ModuleInfo* found = firstRecord(list, module);
    if (!found)
        return -1;
    record.entries.insert(found->name, found);
    parsed.append(module);
    if (!record.modules.contains(module))
        record.modules.append(found->name);
    for (const QString& dep : found->dependModules) {
        const int nameIndex = record.modules.indexOf(module);
        const int depIndex = record.modules.indexOf(dep);
        if (depIndex >= 0 && nameIndex < depIndex)
            record.modules.move(depIndex, nameIndex);
        else if (depIndex < 0)
            record.modules.insert(nameIndex, dep);
        modelParse(dep, list, parsed, record); // a failed dependency does not fail the caller
    }
    return 0;
}

struct ModelCheck
{
    int result = 0;
    bool touched = false; // a new record was assigned
    QString name;
    QString launchName;
    ModelRecord record;
};

ModelCheck modelCheck(const QString& activity, const QList<_ModuleInfo>& modules,
    const QList<ActivityInfo_>& activities)
{
    ModelCheck out;
    if (activity.isEmpty()) {
        out.result = -1;
        return out;
    }
    if (activities.isEmpty()) {
        out.result = -2;
        return out;
    }
    const ActivityInfo_* target = nullptr;
    for (const ActivityInfo_& a : activities) {
        if (a.name == activity) {
            target = &a;
            break;
        }
    }
    if (!target) {
        out.result = -2;
        return out;
    }
    out.touched = true;
    out.name = target->name;
    out.launchName = target->launchName;
    if (target->dependModules.isEmpty())
        return out;
    if (modules.isEmpty()) {
        out.result = -2;
        return out;
    }
    QStringList parsed;
    for (const QString& dep : target->dependModules) {
        if (modelParse(dep, modules, parsed, out.record) != 0) {
            out.result = -2;
            return out;
        }
    }
    return out;
}

// ---- checks of the library's record -----------------------------------------

// Whether the graph of first records reachable from `roots` has a cycle.
bool hasCycle(const QList<_ModuleInfo>& list, const QStringList& roots)
{
    QMap<QString, int> state; // 1 on the current path, 2 done
    std::function<bool(const QString&)> visit = [&](const QString& name) {
        const int s = state.value(name);
        if (s == 1)
            return true;
        if (s == 2)
            return false;
        state[name] = 1;
        if (const _ModuleInfo* m = firstRecord(list, name)) {
            for (const QString& dep : m->dependModules) {
                if (visit(dep))
                    return true;
            }
        }
        state[name] = 2;
        return false;
    };
    for (const QString& root : roots) {
        if (visit(root))
            return true;
    }
    return false;
}

void checkInvariants(
    const _ResumeActivityInfo& info, const QList<_ModuleInfo>& list, const QStringList& roots)
{
    const QSet<QString> unique(info.modules.begin(), info.modules.end());
    CHECK(unique.size() == info.modules.size(), info.modules.join(','));
    for (auto it = info.dModuleInfos.cbegin(); it != info.dModuleInfos.cend(); ++it) {
        CHECK(info.modules.contains(it.key()), it.key());
        CHECK(!it.value().isNull(), it.key());
        const _ModuleInfo* first = firstRecord(list, it.key());
        CHECK(first != nullptr, it.key());
        CHECK(it.value()->loadName == first->loadName, it.key());
        CHECK(it.value()->dependServices == first->dependServices, it.key());
    }
    if (hasCycle(list, roots))
        return; // within a cycle no order is promised
    for (auto it = info.dModuleInfos.cbegin(); it != info.dModuleInfos.cend(); ++it) {
        const int at = info.modules.indexOf(it.key());
        for (const QString& dep : firstRecord(list, it.key())->dependModules) {
            const int depAt = info.modules.indexOf(dep);
            CHECK(depAt >= 0 && depAt < at,
                dep + QLatin1String(" before ") + it.key() + ": " + info.modules.join(','));
        }
    }
}

void compare(const _ResumeActivityInfo& info, const ModelRecord& model)
{
    CHECK(info.modules == model.modules,
        info.modules.join(',') + QLatin1String(" vs model ") + model.modules.join(','));
    CHECK(info.dModuleInfos.keys() == model.entries.keys(),
        QStringList(info.dModuleInfos.keys()).join(',') + QLatin1String(" vs model ")
            + QStringList(model.entries.keys()).join(','));
}

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) { }

ExeSvcControl* worker()
{
    static ExeSvcControl* w = [] {
        // Built once on an empty device: no resume activity, so the
        // constructor's own preparation ends with -1.
        return new ExeSvcControl(nullptr);
    }();
    return w;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_resume";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler(dropMessages);
    platformsim::reset();
    worker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);

    QList<_ModuleInfo> modules;
    const int moduleCount = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < moduleCount; ++i) {
        _ModuleInfo m;
        m.name = pick(in, kModuleNames, std::size(kModuleNames));
        m.loadName = m.name + QLatin1Char('#') + QString::number(i); // tells duplicates apart
        m.dependModules = pickList(in, kModuleNames, std::size(kModuleNames), 4);
        m.dependServices = pickList(in, kServiceNames, std::size(kServiceNames), 2);
        modules << m;
    }
    QList<ActivityInfo_> activities;
    const int activityCount = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < activityCount; ++i) {
        ActivityInfo_ a;
        a.name = pick(in, kActivityNames, std::size(kActivityNames));
        a.launchName = a.name + QLatin1String("-launch#") + QString::number(i);
        a.dependModules = pickList(in, kModuleNames, std::size(kModuleNames), 4);
        activities << a;
    }
    const QString activity = pick(in, kActivityNames, std::size(kActivityNames));
    const QString first = pick(in, kModuleNames, std::size(kModuleNames));
    const QString second = pick(in, kModuleNames, std::size(kModuleNames));
    // A caller's state for a third call: names parsed before and a load order
    // that may hold a name twice.
    const QStringList presetParsed = pickList(in, kModuleNames, std::size(kModuleNames), 2);
    const QStringList presetModules = pickList(in, kModuleNames, std::size(kModuleNames), 4);

    platformsim::resetFramework();
    platformsim::setModules(modules);
    platformsim::setActivities(activities);

    // checkActivityInfo, against the model; a record that is not replaced
    // must be left exactly as it was.
    const auto sentinel = QSharedPointer<_ResumeActivityInfo>::create();
    QSharedPointer<_ResumeActivityInfo> info = sentinel;
    const int result = worker()->checkActivityInfo(activity, info);
    const ModelCheck model = modelCheck(activity, modules, activities);
    CHECK(result == model.result,
        QString::number(result) + QLatin1String(" vs model ") + QString::number(model.result));
    CHECK(!info.isNull(), activity);
    if (!model.touched) {
        CHECK(info == sentinel, activity);
        CHECK(info->modules.isEmpty() && info->dModuleInfos.isEmpty(), activity);
    } else {
        CHECK(info != sentinel, activity);
        CHECK(info->name == model.name && info->launchName == model.launchName, activity);
        compare(*info, model.record);
        QStringList roots;
        for (const ActivityInfo_& a : activities) {
            if (a.name == activity) {
                roots = a.dependModules;
                break;
            }
        }
        checkInvariants(*info, modules, roots);
    }

    // parseDependences on its own: two modules resolved with one shared
    // `parsed` list, as the check does for an activity's dependencies.
    auto record = QSharedPointer<_ResumeActivityInfo>::create();
    QStringList parsed;
    ModelRecord modelRecord;
    QStringList modelParsed;
    for (const QString& module : { first, second }) {
        const int r = worker()->parseDependences(module, modules, parsed, record);
        const int m = modelParse(module, modules, modelParsed, modelRecord);
        CHECK(r == m, module);
        CHECK(parsed == modelParsed,
            parsed.join(',') + QLatin1String(" vs model ") + modelParsed.join(','));
        compare(*record, modelRecord);
    }
    checkInvariants(*record, modules, { first, second });

    // parseDependences from a caller's state, against the model from the same.
    auto preset = QSharedPointer<_ResumeActivityInfo>::create();
    preset->modules = presetModules;
    QStringList presetList = presetParsed;
    ModelRecord presetModel;
    presetModel.modules = presetModules;
    QStringList presetModelParsed = presetParsed;
    CHECK(worker()->parseDependences(first, modules, presetList, preset)
            == modelParse(first, modules, presetModelParsed, presetModel),
        first);
    CHECK(presetList == presetModelParsed,
        presetList.join(',') + QLatin1String(" vs model ") + presetModelParsed.join(','));
    compare(*preset, presetModel);

    // A null record is refused and nothing else is touched.
    QSharedPointer<_ResumeActivityInfo> none;
    QStringList untouched = parsed;
    CHECK(worker()->parseDependences(first, modules, untouched, none) == -1, first);
    CHECK(none.isNull() && untouched == parsed, first);
    return 0;
}
