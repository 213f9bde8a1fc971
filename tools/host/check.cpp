#include "host/check.h"

#include "cli/message.h"
#include "host/device.h"
#include "run/loglines.h"
#include "run/resolutionreport.h"
#include "run/runmodel.h"
#include "run/timeline.h"

#include <exesvc_svc_p.h>
#include <platformsim/platformsim.h>
#include <vocabulary_p.h>

#include <QHash>
#include <QTextStream>
#include <QVector>

#include <cstdio>

namespace zudhost {

namespace {

// What ExeSvcControl::checkActivityInfo returns: the report prints the
// number, and says why from the lines.
using ActivityCheck = ExeSvcControl::ActivityCheck;

using vocabulary::Id;

constexpr int numberOf(Id id)
{
    return vocabulary::entry(id).number;
}

// The run model the worker's construction writes its lines into: the
// resume activity's up to its report of application-ready, the
// high-priority activity's after it.
LogLines* g_lines = nullptr;
bool g_printLines = false;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_printLines)
        std::fprintf(stderr, "%s\n", terminalText(text).toLocal8Bit().constData());
    if (!g_lines)
        return;
    Record record;
    record.level = type;
    record.text = text;
    record.line = context.line;
    g_lines->add(record);
}

// Whether one of the critical lines the model kept is the entry's.
bool has(const RunModel& lines, Id id)
{
    for (const CriticalLine& c : lines.criticals) {
        if (c.line == numberOf(id))
            return true;
    }
    return false;
}

// The description's module graph by record index, each dependency its
// name's first record (as for the sequencer), -1 for a name the device
// lacks. Built once, when the first activity's cycles are asked for.
class ModuleGraph
{
public:
    explicit ModuleGraph(const Description& d) : m_d(d) { }

    // Dependency cycles reachable from `roots`, each from the module met
    // again back to it (a long one by its ends, shownCycle()), starting at
    // its first module in visiting order. The walk keeps its own stack: a
    // device's chain can be tens of thousands of modules deep.
    QList<QStringList> cycles(const QStringList& roots)
    {
        build();
        const int count = m_d.modules.size();
        struct Frame
        {
            int module;
            int next; // into m_deps
        };
        QList<QStringList> found;
        QVector<int> onPath(count, -1); // a record's index in `path`, -1 when off it
        QVector<bool> done(count, false);
        QVector<Frame> path;
        // A walk that keeps finished modules finished closes each cycle by
        // one dependency, from the module on top of the path to one below
        // it: a cycle is met again only where that module names the
        // dependency twice, at `edge` and before it.
        auto enter = [&](int module, int edge) {
            if (module < 0)
                return;
            if (onPath.at(module) >= 0) {
                for (int e = m_from.at(path.last().module); e < edge; ++e) {
                    if (m_deps.at(e) == module)
                        return;
                }
                const int first = onPath.at(module);
                found.append(shownCycle(path.size() - first,
                    [&](int i) { return m_d.modules.at(path.at(first + i).module).name; }));
                return;
            }
            if (done.at(module))
                return;
            onPath[module] = path.size();
            path.append({ module, m_from.at(module) });
        };
        for (const QString& root : roots) {
            enter(m_index.value(root, -1), 0);
            while (!path.isEmpty()) {
                Frame& top = path.last();
                if (top.next < m_from.at(top.module + 1)) {
                    const int edge = top.next++;
                    enter(m_deps.at(edge), edge); // may grow `path`: `top` is not used after it
                    continue;
                }
                onPath[top.module] = -1;
                done[top.module] = true;
                path.removeLast();
            }
        }
        return found;
    }

private:
    void build()
    {
        if (!m_from.isEmpty())
            return;
        const QList<ModuleDescription>& modules = m_d.modules;
        m_index.reserve(modules.size());
        for (int i = modules.size() - 1; i >= 0; --i)
            m_index[modules.at(i).name] = i; // from the back: the first record wins
        m_from.reserve(modules.size() + 1);
        for (const ModuleDescription& m : modules) {
            m_from.append(m_deps.size());
            for (const QString& dependency : m.dependModules)
                m_deps.append(m_index.value(dependency, -1));
        }
        m_from.append(m_deps.size());
    }

    const Description& m_d;
    QHash<QString, int> m_index; // name -> its first record in m_d.modules
    QVector<int> m_from; // record i's dependencies are m_deps[m_from[i]] up to m_from[i + 1]
    QVector<int> m_deps;
};

// The resolution the lines tell: the worker writes one per activity.
ResolvedOrder resolutionOf(const RunModel& lines)
{
    return lines.resolved.value(0);
}

// The direct dependency whose absence stopped resume preparation (line
// 210), or a null string. Its own line 309 comes just before line 210.
QString missingDependency(const RunModel& lines)
{
    const ResolvedOrder resolved = resolutionOf(lines);
    if (!has(lines, Id::DependencyFailed) || resolved.missing.isEmpty())
        return QString();
    return resolved.missing.last();
}

QString reason(ActivityCheck code, const QString& activity, const RunModel& lines)
{
    if (code == ExeSvcControl::ActivityUnreadable) {
        if (activity.isEmpty()) // line 226
            return QStringLiteral("no activity named");
        return QStringLiteral("a framework manager is unavailable");
    }
    if (has(lines, Id::ActivityListEmpty))
        return QStringLiteral("the activity list is empty");
    if (has(lines, Id::ModuleListEmpty))
        return QStringLiteral("the module list is empty");
    const QString missing = missingDependency(lines);
    if (!missing.isNull())
        return QStringLiteral("its direct dependency \"%1\" is missing").arg(missing);
    return QStringLiteral("it is not in the activity list");
}

// One activity's report: the model of its lines, the result of its check
// and the record the worker kept; the cycles from the description, since
// the lines that would tell them (251) are debug lines.
void report(QTextStream& out, ModuleGraph& graph, const Description& d, const RunModel& lines,
    ActivityCheck code, const QSharedPointer<_ResumeActivityInfo>& info, const QString& title,
    const QString& activity, QStringList* warnings)
{
    ActivityResolution a;
    a.title = title;
    a.activity = activity;
    a.checked = true;
    a.check = int(code);
    ResolvedOrder resolved;
    if (code != ExeSvcControl::ActivityPrepared) {
        a.reason = reason(code, activity, lines);
        a.missingDependency = missingDependency(lines);
    } else {
        resolved = resolutionOf(lines);
        // Line 215 gives the order only with debug lines on.
        if (!resolved.ended)
            resolved.order = info->modules;
        QStringList roots;
        for (const ActivityDescription& described : d.activities) {
            if (described.name == activity) {
                roots = described.dependModules;
                break;
            }
        }
        resolved.cycles = graph.cycles(roots);
        a.resolved = &resolved;
        a.record = info.data();
        a.sizesDiffer = has(lines, Id::SizesDiffer);
    }
    printActivityResolution(out, a, warnings);
}

} // namespace

int runCheck(const Description& d, QTextStream& out, const CheckOptions& options)
{
    applyDescription(d);
    g_printLines = options.printLines;
    // The worker resolves the resume activity, reports application-ready and
    // then resolves the high-priority activity: the lines go to one model
    // up to that report, to another after it.
    RunBuilder resumeLines;
    RunBuilder highPriorityLines;
    LogLines toResume(resumeLines);
    LogLines toHighPriority(highPriorityLines);
    bool cleared = false;
    const int observer = platformsim::addCallObserver([&](const platformsim::Call& call) {
        if (call.api == QLatin1String("VXPlatformControl::GetInstance"))
            g_lines = &toHighPriority;
        else if (call.api == QLatin1String("ActivityManager::clearResumeActivity"))
            cleared = true;
    });
    g_lines = &toResume;
    const QtMessageHandler previous = qInstallMessageHandler(captureHandler);
    {
        ExeSvcControl worker;
        g_lines = nullptr;
        platformsim::removeCallObserver(observer);

        out << d.fileName << ": valid device description\n";
        const bool resume = worker.isResumeMode();
        out << "A start-up requests " << (resume ? "ResumeStage" : "HighPriorityStage")
            << ", DirectStage, NormalStage\n";

        ModuleGraph graph(d);
        if (d.hasResumeActivity && !d.resumeActivity.isEmpty()) {
            // Resolved sets resume mode, Unresolved clears the resume
            // activity, NotAsked does neither.
            const ActivityCheck code = resume ? ExeSvcControl::ActivityPrepared
                : cleared                     ? ExeSvcControl::ActivityUnresolved
                                              : ExeSvcControl::ActivityUnreadable;
            report(out, graph, d, resumeLines.building(), code, worker.resumeInfo(),
                QStringLiteral("Resume activity"), d.resumeActivity, options.warnings);
        } else {
            out << "Resume activity: none\n";
        }

        const QString highPriority = qEnvironmentVariable("SDK_HIGH_PRIORITY_ACTIVITY");
        if (!highPriority.isEmpty()) {
            // The worker keeps the record only when resolved; NotAsked is a
            // manager that could not be obtained.
            const RunModel& lines = highPriorityLines.building();
            const QSharedPointer<_ResumeActivityInfo> info = worker.highPriorityInfo();
            const ActivityCheck code = info ? ExeSvcControl::ActivityPrepared
                : has(lines, Id::CheckNoModuleManager) || has(lines, Id::CheckNoActivityManager)
                ? ExeSvcControl::ActivityUnreadable
                : ExeSvcControl::ActivityUnresolved;
            report(out, graph, d, lines, code, info, QStringLiteral("High-priority activity"),
                highPriority, options.warnings);
        } else {
            out << "High-priority activity: none (SDK_HIGH_PRIORITY_ACTIVITY is not set)\n";
        }
    }
    g_printLines = false;
    qInstallMessageHandler(previous);
    out.flush();
    return 0;
}

} // namespace zudhost
