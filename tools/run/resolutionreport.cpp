/*
 * Writes, for one activity or for each one a run resolved, whether it can be brought up, its load
 * order, its missing modules and the dependency cycles cut. A short-lived ActivityReport prints
 * these parts in a fixed order, the outcome deciding whether the rest follows. The facts come from
 * a check with resume info or from what a log told, and the parts choose between the two as they
 * go. Missing modules gathered while the load order is printed are listed by the next part, and
 * problems can also be added to the caller's list of warnings.
 */
#include "run/resolutionreport.h"

#include "run/format.h"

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
void printLoads(const RunModel& run, SvcControl::ExeStage stage, QTextStream& out, const char* indent)
{
    // Matches by stage, not by one run of it: modules loaded in several runs of the same stage are
    // listed together. A negative stageIndex belongs to no entry of run.stages and must be tested
    // before the lookup.
    QStringList names;
    for (const ModuleLoad& load : run.modules) {
        if (load.stageIndex >= 0 && run.stages.at(load.stageIndex).stage == stage)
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

// One activity's block, part by part, as printActivityResolution() writes it.
class ActivityReport
{
public:
    // The report keeps references to the stream and the resolution, so both must outlive it. A
    // null activity leaves the title alone as subject; an empty but non-null one would still be
    // quoted.
    ActivityReport(
        QTextStream& out, const ActivityResolution& a, QStringList* warnings, const char* indent)
        : m_out(out),
          m_a(a),
          m_warnings(warnings),
          m_indent(indent),
          m_subject(
              a.activity.isNull() ? a.title : a.title + QLatin1Char(' ') + quoted(a.activity)),
          m_r(a.resolved ? *a.resolved : none()),
          m_resumeInfo(a.resumeInfo)
    {
    }

    void print()
    {
        // The order matters: indexRecords() fills the lookups printLoadOrder() reads, and
        // printLoadOrder() collects missing modules before printMissing() lists them.
        if (!printOutcome())
            return;
        indexRecords();
        printLoadOrder();
        printMissing();
        printCycles();
    }

private:
    // Static because m_r is a reference: it stands in for an absent resolution and has to live on
    // after the constructor returns.
    static const ResolvedOrder& none()
    {
        static const ResolvedOrder order;
        return order;
    }

    // Composed by appending: a large device's report warns tens of
    // thousands of times.
    void warn(const QString& text)
    {
        // Without a list the warnings are dropped and only the printed text remains, as
        // printResolution() wants.
        if (m_warnings)
            m_warnings->append(m_subject + QLatin1Char(' ') + text);
    }
    void warnMissing(const QString& module, const char* consequence)
    {
        warn(QLatin1String("depends on module ") + quoted(module)
            + QLatin1String(", which is not among modules: ") + QLatin1String(consequence));
    }
    void addMissing(const QString& name)
    {
        // The set answers whether a name was seen, the list keeps the order of first sight. A
        // module both in the load order and in the resolution's missing names is thus reported
        // once.
        if (!m_missingSeen.contains(name)) {
            m_missingSeen.insert(name);
            m_missing.append(name);
        }
    }

    // "<subject>: resolved ..." or why not; false when nothing follows.
    bool printOutcome()
    {
        m_out << m_indent << m_subject << ": ";
        // A failed check ends the block here, with a warning only if it names a missing
        // dependency. With no check, the outcome rests on whether the log shows the resolution's
        // end.
        if (m_a.checked && m_a.check != 0) {
            m_out << "cannot be brought up (checkActivityInfo " << m_a.check << ": " << m_a.reason
                  << ")\n";
            if (!m_a.missingDependency.isNull())
                warnMissing(m_a.missingDependency, "the activity cannot be brought up");
            return false;
        }
        if (!m_a.checked && !m_r.ended) {
            m_out << "resolution unknown (the log holds no line "
                  << vocabulary::entry(Id::Final).number << " for it)\n";
        } else {
            m_out << "resolved (checkActivityInfo 0)";
            if (m_resumeInfo)
                m_out << ", launch name " << quoted(m_resumeInfo->launchName);
            m_out << '\n';
        }
        return true;
    }

    // A module of the order is missing when the resume info has no entry for it
    // or, without resume info, when its line 309 said so.
    void indexRecords()
    {
        if (m_resumeInfo) {
            // By name, looked up once per module in load order: a hash
            // beside the ordered map, whose lookups compare names.
            m_moduleInfos.reserve(m_resumeInfo->dModuleInfos.size());
            // The hash borrows plain pointers from the resume info, which must stay unchanged
            // while the report prints.
            for (auto it = m_resumeInfo->dModuleInfos.cbegin(); it != m_resumeInfo->dModuleInfos.cend();
                 ++it)
                m_moduleInfos.insert(it.key(), it.value().data());
        } else {
            m_missingNamed = QSet<QString>(m_r.missing.cbegin(), m_r.missing.cend());
        }
    }

    void printLoadOrder()
    {
        // Tested before the order is read, since a cut line leaves no order to print. The modules
        // the early stage loaded are given instead, if the run is at hand; a null activity selects
        // the high-priority stage.
        if (m_r.orderCutAt > 0) {
            m_out << m_indent << "  load order unknown (its line "
                  << vocabulary::entry(Id::Final).number << ", line " << m_r.orderCutAt
                  << " of the log, is cut)\n";
            if (m_a.run)
                printLoads(*m_a.run,
                    m_a.activity.isNull() ? stages::HighPriorityStage : stages::ResumeStage, m_out,
                    m_indent);
            return;
        }
        // Without a check, the order is printed only if the resolution ended and orderCutAt is
        // exactly 0; otherwise this part writes nothing.
        if (!m_a.checked && !(m_r.ended && m_r.orderCutAt == 0))
            return;
        const QStringList& order = m_r.order;
        m_out << m_indent << "  load order (" << order.size() << " modules):\n";
        if (order.isEmpty())
            m_out << m_indent << "    none\n";
        for (int i = 0; i < order.size(); ++i) {
            const QString& name = order.at(i);
            m_out << m_indent << "    " << (i + 1) << ". " << name;
            const _DependModuleInfo* module = m_resumeInfo ? m_moduleInfos.value(name) : nullptr;
            // A missing module keeps its number: with order a, b, c and b missing, the lines are
            // "1. a", "2. b  (missing: skipped)" and "3. c".
            if (m_resumeInfo ? !module : m_missingNamed.contains(name)) {
                m_out << "  (missing: skipped)\n";
                addMissing(name);
                continue;
            }
            // Null here when there is no resume info; the line then ends after the module's name.
            if (module) {
                m_out << "  load \"" << module->loadName << '"';
                if (!module->dependServices.isEmpty()) {
                    m_out << ", services ";
                    writeQuoted(m_out, module->dependServices);
                }
            }
            m_out << '\n';
        }
    }

    void printMissing()
    {
        // Adds the names the load order did not already bring in, so those found there come first.
        for (const QString& name : m_r.missing)
            addMissing(name);
        m_out << m_indent << "  missing modules: ";
        if (m_missing.isEmpty())
            m_out << "none";
        writeQuoted(m_out, m_missing);
        if (m_a.sizesDiffer)
            m_out << " (line " << vocabulary::entry(Id::SizesDiffer).number << ": "
                  << vocabulary::entry(Id::SizesDiffer).operands[0].text << ')';
        m_out << '\n';
        for (const QString& name : qAsConst(m_missing))
            warnMissing(name, "resume preparation skips it");
    }

    void printCycles()
    {
        m_out << m_indent << "  cycles cut: ";
        if (m_r.cycles.isEmpty())
            m_out << "none";
        for (int i = 0; i < m_r.cycles.size(); ++i) {
            // The length compared with kWholeCycle is the list's size less one, so a list of three
            // names counts as two. Up to that limit all the names are joined; beyond it
            // shownCycle() picks what is shown, fetching names by index.
            const QStringList& cycle = m_r.cycles.at(i);
            // Each cycle's text is composed once, for the report and its
            // warning.
            const QString text = (cycle.size() - 1 <= kWholeCycle
                    ? cycle
                    : shownCycle(cycle.size() - 1, [&cycle](int k) {
                          return cycle.at(k);
                      })).join(QLatin1String(" -> "));
            m_out << (i == 0 ? "" : "; ") << text;
            warn(QLatin1String("has the dependency cycle ") + text
                + QLatin1String(", which resume preparation cuts"));
        }
        m_out << '\n';
    }

    QTextStream& m_out;
    const ActivityResolution& m_a;
    QStringList* m_warnings;
    const char* m_indent;
    const QString m_subject;
    const ResolvedOrder& m_r;
    const _ResumeActivityInfo* m_resumeInfo;
    // Filled only with resume info, while m_missingNamed is filled only without it;
    // printLoadOrder() picks by the same test.
    QHash<QString, const _DependModuleInfo*> m_moduleInfos;
    QSet<QString> m_missingNamed;
    QStringList m_missing;
    QSet<QString> m_missingSeen;
};

} // namespace

void printActivityResolution(
    QTextStream& out, const ActivityResolution& a, QStringList* warnings, const char* indent)
{
    ActivityReport(out, a, warnings, indent).print();
}

void printResolution(const RunModel& run, QTextStream& out)
{
    if (run.resolved.isEmpty())
        return;
    out << "Resume preparation\n";
    for (const ResolvedOrder& r : run.resolved) {
        ActivityResolution a;
        // The activity is left unset here, not set to the empty string: the report tests isNull()
        // to omit the name and to choose the high-priority stage.
        if (r.activity.isEmpty()) {
            a.title = QStringLiteral("High-priority activity");
        } else {
            a.title = QStringLiteral("Resume activity");
            a.activity = r.activity;
        }
        a.resolved = &r;
        // Lets the report fall back on the modules the stage loaded when the load order line is
        // cut.
        a.run = &run;
        printActivityResolution(out, a, nullptr, "  ");
    }
    out << '\n';
}

} // namespace zudhost
