#include "resolutionreport.h"

#include "format.h"

#include <resume_info.h>
#include <vocabulary_p.h>

#include <QHash>
#include <QSet>
#include <QTextStream>

namespace zudhost {

namespace {

using vocabulary::Id;

// The order of the early stage that brought the activity up, where the load
// order line is cut: by load name, as its lines give them.
void printLoads(const RunModel& run, int stage, QTextStream& out, const char* indent)
{
    QStringList names;
    for (const ModuleLoad& load : run.modules) {
        if (load.stage >= 0 && run.stages.at(load.stage).stage == stage)
            names.append(load.name);
    }
    out << indent << "    ";
    if (names.isEmpty()) {
        out << stageName(stage) << " loaded no module the log shows\n";
        return;
    }
    out << "as " << stageName(stage) << " loaded them (" << names.size()
        << " modules, by load name): " << names.join(QLatin1String(", ")) << '\n';
}

// `"a", "b"` straight into the stream: one per module of a large device.
void writeQuoted(QTextStream& out, const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i)
        out << (i == 0 ? "\"" : ", \"") << names.at(i) << '"';
}

} // namespace

void printActivityResolution(
    QTextStream& out, const ActivityResolution& a, QStringList* warnings, const char* indent)
{
    const QString subject
        = a.activity.isNull() ? a.title : a.title + QLatin1Char(' ') + quoted(a.activity);
    // Composed by appending: a large device's report warns tens of
    // thousands of times.
    auto warn = [&](const QString& text) {
        if (warnings)
            warnings->append(subject + QLatin1Char(' ') + text);
    };
    auto warnMissing = [&](const QString& module, const char* consequence) {
        warn(QLatin1String("depends on module ") + quoted(module)
            + QLatin1String(", which is not among modules: ") + QLatin1String(consequence));
    };

    out << indent << subject << ": ";
    if (a.checked && a.check != 0) {
        out << "cannot be brought up (checkActivityInfo " << a.check << ": " << a.reason << ")\n";
        if (!a.missingDependency.isNull())
            warnMissing(a.missingDependency, "the activity cannot be brought up");
        return;
    }
    static const ResolvedOrder none;
    const ResolvedOrder& r = a.resolved ? *a.resolved : none;
    const _ResumeActivityInfo* record = a.record;
    const bool ordered = a.checked || (r.ended && r.orderCutAt == 0);
    if (!a.checked && !r.ended) {
        out << "resolution unknown (the log holds no line "
            << vocabulary::entry(Id::Final).number << " for it)\n";
    } else {
        out << "resolved (checkActivityInfo 0)";
        if (record)
            out << ", launch name " << quoted(record->launchName);
        out << '\n';
    }

    // A module of the order is missing when the record has no entry for it
    // or, without a record, when its line 309 said so.
    QHash<QString, const _DependModuleInfo*> records;
    QSet<QString> missingNamed;
    if (record) {
        // By name, looked up once per module in load order: a hash beside
        // the ordered map, whose lookups compare names.
        records.reserve(record->dModuleInfos.size());
        for (auto it = record->dModuleInfos.cbegin(); it != record->dModuleInfos.cend(); ++it)
            records.insert(it.key(), it.value().data());
    } else {
        missingNamed = QSet<QString>(r.missing.cbegin(), r.missing.cend());
    }
    QStringList missing;
    QSet<QString> missingSeen;
    auto addMissing = [&](const QString& name) {
        if (!missingSeen.contains(name)) {
            missingSeen.insert(name);
            missing.append(name);
        }
    };
    if (r.orderCutAt > 0) {
        out << indent << "  load order unknown (its line "
            << vocabulary::entry(Id::Final).number << ", line " << r.orderCutAt
            << " of the log, is cut)\n";
        if (a.run)
            printLoads(*a.run,
                a.activity.isNull() ? stages::HighPriorityStage : stages::ResumeStage, out,
                indent);
    } else if (ordered) {
        const QStringList& order = r.order;
        out << indent << "  load order (" << order.size() << " modules):\n";
        if (order.isEmpty())
            out << indent << "    none\n";
        for (int i = 0; i < order.size(); ++i) {
            const QString& name = order.at(i);
            out << indent << "    " << (i + 1) << ". " << name;
            const _DependModuleInfo* module = record ? records.value(name) : nullptr;
            if (record ? !module : missingNamed.contains(name)) {
                out << "  (missing: skipped)\n";
                addMissing(name);
                continue;
            }
            if (module) {
                out << "  load \"" << module->loadName << '"';
                if (!module->dependServices.isEmpty()) {
                    out << ", services ";
                    writeQuoted(out, module->dependServices);
                }
            }
            out << '\n';
        }
    }
    for (const QString& name : r.missing)
        addMissing(name);
    out << indent << "  missing modules: ";
    if (missing.isEmpty())
        out << "none";
    writeQuoted(out, missing);
    if (a.sizesDiffer)
        out << " (line " << vocabulary::entry(Id::SizesDiffer).number << ": "
            << vocabulary::entry(Id::SizesDiffer).operands[0].text << ')';
    out << '\n';
    for (const QString& name : qAsConst(missing))
        warnMissing(name, "resume preparation skips it");

    out << indent << "  cycles cut: ";
    if (r.cycles.isEmpty())
        out << "none";
    for (int i = 0; i < r.cycles.size(); ++i) {
        const QStringList& cycle = r.cycles.at(i);
        // Each cycle's text is composed once, for the report and its warning.
        const QString text = (cycle.size() - 1 <= kWholeCycle
                ? cycle
                : shownCycle(cycle.size() - 1, [&cycle](int k) { return cycle.at(k); }))
                                 .join(QLatin1String(" -> "));
        out << (i == 0 ? "" : "; ") << text;
        warn(QLatin1String("has the dependency cycle ") + text
            + QLatin1String(", which resume preparation cuts"));
    }
    out << '\n';
}

void printResolution(const RunModel& run, QTextStream& out)
{
    if (run.resolved.isEmpty())
        return;
    out << "Resume preparation\n";
    for (const ResolvedOrder& r : run.resolved) {
        ActivityResolution a;
        if (r.activity.isEmpty()) {
            a.title = QStringLiteral("High-priority activity");
        } else {
            a.title = QStringLiteral("Resume activity");
            a.activity = r.activity;
        }
        a.resolved = &r;
        a.run = &run;
        printActivityResolution(out, a, nullptr, "  ");
    }
    out << '\n';
}

} // namespace zudhost
