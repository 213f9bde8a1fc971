// Fuzz target of resume preparation: each input describes a device, a module
// list and an activity list whose names come from a small alphabet (so cycles,
// self-dependencies, duplicates and missing modules are common), and the
// activity to resume. The device is handed to the stand-in framework, and
// checkActivityInfo and parseDependences run on it with debug output off.
// After every input the resume record's invariants are checked and the result
// is compared with the reference of resume preparation (tests/support).
//
// Input layout (FuzzedDataProvider): module count, per module its name, its
// dependencies and its services; activity count, per activity its name and its
// dependencies; the activity to resume; two module names for the direct
// parseDependences calls; the parsed names and the load order a third direct
// call starts from.
#include "exesvc_svc_p.h"
#include "resume_info.h"
#include "resume_reference.h"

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
// Debug output is off and messages are dropped: the reference writes none.
constexpr resumereference::Lines kNoLines = resumereference::Lines::Omitted;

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

void compare(const _ResumeActivityInfo& info, const _ResumeActivityInfo& reference)
{
    CHECK(info.modules == reference.modules,
        info.modules.join(',') + QLatin1String(" vs reference ") + reference.modules.join(','));
    CHECK(info.dModuleInfos.keys() == reference.dModuleInfos.keys(),
        QStringList(info.dModuleInfos.keys()).join(',') + QLatin1String(" vs reference ")
            + QStringList(reference.dModuleInfos.keys()).join(','));
    for (auto it = info.dModuleInfos.cbegin(); it != info.dModuleInfos.cend(); ++it) {
        const auto want = reference.dModuleInfos.value(it.key());
        CHECK(it.value() && want && it.value()->loadName == want->loadName
                && it.value()->dependServices == want->dependServices,
            it.key());
    }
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

    // checkActivityInfo, against the reference; a record that is not
    // replaced must be left exactly as it was.
    const auto sentinel = QSharedPointer<_ResumeActivityInfo>::create();
    QSharedPointer<_ResumeActivityInfo> info = sentinel;
    const int result = worker()->checkActivityInfo(activity, info);
    QSharedPointer<_ResumeActivityInfo> want = sentinel;
    const int wantResult = resumereference::checkActivityInfo(activity, want, kNoLines);
    CHECK(result == wantResult,
        QString::number(result) + QLatin1String(" vs reference ") + QString::number(wantResult));
    CHECK(!info.isNull(), activity);
    if (want == sentinel) {
        CHECK(info == sentinel, activity);
        CHECK(info->modules.isEmpty() && info->dModuleInfos.isEmpty(), activity);
    } else {
        CHECK(info != sentinel, activity);
        CHECK(info->name == want->name && info->launchName == want->launchName, activity);
        compare(*info, *want);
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
    auto wantRecord = QSharedPointer<_ResumeActivityInfo>::create();
    QStringList parsed;
    QStringList wantParsed;
    for (const QString& module : { first, second }) {
        const int r = worker()->parseDependences(module, modules, parsed, record);
        const int w
            = resumereference::parseDependences(module, modules, wantParsed, wantRecord, kNoLines);
        CHECK(r == w, module);
        CHECK(parsed == wantParsed,
            parsed.join(',') + QLatin1String(" vs reference ") + wantParsed.join(','));
        compare(*record, *wantRecord);
    }
    checkInvariants(*record, modules, { first, second });

    // parseDependences from a caller's state, against the reference from the
    // same.
    auto preset = QSharedPointer<_ResumeActivityInfo>::create();
    preset->modules = presetModules;
    auto wantPreset = QSharedPointer<_ResumeActivityInfo>::create();
    wantPreset->modules = presetModules;
    QStringList presetList = presetParsed;
    QStringList wantPresetList = presetParsed;
    CHECK(worker()->parseDependences(first, modules, presetList, preset)
            == resumereference::parseDependences(
                first, modules, wantPresetList, wantPreset, kNoLines),
        first);
    CHECK(presetList == wantPresetList,
        presetList.join(',') + QLatin1String(" vs reference ") + wantPresetList.join(','));
    compare(*preset, *wantPreset);

    // A null record is refused and nothing else is touched.
    QSharedPointer<_ResumeActivityInfo> none;
    QStringList untouched = parsed;
    CHECK(worker()->parseDependences(first, modules, untouched, none) == -1, first);
    CHECK(none.isNull() && untouched == parsed, first);
    return 0;
}
