#include "check.h"

#include "device.h"
#include "linereader.h"
#include "summary.h"

#include <exesvc_svc_p.h>
#include <platformsim/platformsim.h>

#include <QHash>
#include <QSet>
#include <QTextStream>
#include <QVector>

#include <cstdio>

namespace zudhost {

namespace {

// One log line, identified by the source line it came from. text is filled only for the types
// captureHandler keeps it for and is empty for debug and info lines.
struct Captured
{
    int line = 0;
    QtMsgType type = QtDebugMsg;
    QString text;
};

using vocabulary::Id;

constexpr int numberOf(Id id)
{
    return vocabulary::entry(id).number;
}

// The quoted item of a kept (critical) line when it is the entry's.
bool itemOf(const Captured& c, Id id, QString* item)
{
    if (c.line != numberOf(id))
        return false;
    const ReadLine line = readLine(c.text);
    if (!line.is(id))
        return false;
    *item = line.string(0);
    return true;
}

// Points at a local list of report() while checkActivityInfo runs and is null otherwise, so lines
// logged outside a check may be printed but are not stored.
QList<Captured>* g_captured = nullptr;
bool g_printLines = false;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_printLines)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (!g_captured)
        return;
    // A debug line is known by its number alone: its text (the whole load
    // order, after every dependency) is not kept.
    const bool keepText = type != QtDebugMsg && type != QtInfoMsg;
    // Without their text, repeats of a debug or info line carry nothing new: the readers of the
    // list only ask whether a line number occurred.
    if (!g_captured->isEmpty() && !keepText && g_captured->last().line == context.line
        && g_captured->last().type == type)
        return;
    g_captured->append({ context.line, type, keepText ? text : QString() });
}

// Dependency cycles reachable from `roots` in the description's module graph
// (the first record of a name counts, as for the sequencer), each written as
// "A -> B -> A" starting at its first module in visiting order. The walk keeps
// its own stack: a device's chain can be tens of thousands of modules deep.
QStringList findCycles(const Description& d, const QStringList& roots)
{
    QHash<QString, QStringList> graph;
    graph.reserve(d.modules.size());
    for (const ModuleDescription& m : d.modules) {
        if (!graph.contains(m.name))
            graph.insert(m.name, m.dependModules);
    }
    struct Frame
    {
        QStringList deps;
        // Index of the dependency to visit when the walk comes back to this module.
        int next = 0;
    };
    QStringList cycles;
    QSet<QString> seenCycles;
    QSet<QString> done;
    QStringList path;
    QHash<QString, int> onPath; // name -> its index in `path`
    QVector<Frame> frames;

    // Visits one name. If it is already on the path, the path from there on is a cycle: with A, B,
    // C on the path and C depending on B, the text is "B -> C -> B". A name without a record, or
    // one whose dependencies are finished, is passed over.
    auto enter = [&](const QString& name) {
        const auto at = onPath.constFind(name);
        if (at != onPath.constEnd()) {
            QStringList cycle = path.mid(*at);
            // One text per cycle, whichever module it was entered by.
            QStringList sorted = cycle;
            sorted.sort();
            // The control character between the names keeps lists such as AB, C and A, BC from
            // giving the same key.
            const QString key = sorted.join(QLatin1Char('\x1f'));
            if (!seenCycles.contains(key)) {
                seenCycles.insert(key);
                cycle.append(name);
                cycles.append(cycle.join(QLatin1String(" -> ")));
            }
            return;
        }
        const auto node = graph.constFind(name);
        if (node == graph.constEnd() || done.contains(name))
            return;
        onPath.insert(name, path.size());
        path.append(name);
        frames.append({ *node, 0 });
    };
    for (const QString& root : roots) {
        enter(root);
        while (!frames.isEmpty()) {
            Frame& top = frames.last();
            if (top.next < top.deps.size()) {
                const QString dep = top.deps.at(top.next++);
                enter(dep); // may grow `frames`: `top` is not used after it
                continue;
            }
            // The module on top has no dependencies left. enter() adds to path and frames
            // together, so their last entries belong to the same module and have to be removed
            // together.
            const QString name = path.takeLast();
            onPath.remove(name);
            done.insert(name);
            frames.removeLast();
        }
    }
    return cycles;
}

// The direct dependency whose absence stopped resume preparation (line 210),
// or a null string.
QString missingDependency(const QList<Captured>& lines)
{
    for (const Captured& c : lines) {
        QString dependency;
        if (itemOf(c, Id::DependencyFailed, &dependency))
            return dependency;
    }
    return QString();
}

QString reason(int code, const QList<Captured>& lines)
{
    auto has = [&lines](int line) {
        for (const Captured& c : lines) {
            if (c.line == line)
                return true;
        }
        return false;
    };
    if (code == -1) {
        if (has(numberOf(Id::ActivityEmpty)))
            return QStringLiteral("no activity named");
        return QStringLiteral("a framework manager is unavailable");
    }
    if (has(numberOf(Id::ActivityListEmpty)))
        return QStringLiteral("the activity list is empty");
    if (has(numberOf(Id::ModuleListEmpty)))
        return QStringLiteral("the module list is empty");
    const QString missing = missingDependency(lines);
    if (!missing.isNull())
        return QStringLiteral("its direct dependency \"%1\" is missing").arg(missing);
    return QStringLiteral("it is not in the activity list");
}

// What the worker's construction made of one activity: its lines, the result
// of its check and the record it kept.
struct Resolved
{
    QList<Captured> lines;
    int code = 0;
    QSharedPointer<_ResumeActivityInfo> info;
};

void report(QTextStream& out, const Description& d, const Resolved& resolved, const QString& title,
    const QString& activity, QStringList* warnings)
{
    auto warn = [&](const QString& text) {
        if (warnings)
            warnings->append(QStringLiteral("%1 %2 %3").arg(title, quoted(activity), text));
    };
    auto warnMissing = [&](const QString& module, const char* consequence) {
        warn(QStringLiteral("depends on module %1, which is not among modules: %2")
                 .arg(quoted(module), QLatin1String(consequence)));
    };
    const QList<Captured>& lines = resolved.lines;
    const int code = resolved.code;
    const QSharedPointer<_ResumeActivityInfo>& info = resolved.info;

    out << title << ' ' << quoted(activity) << ": ";
    if (code != 0) {
        out << "cannot be brought up (checkActivityInfo " << code << ": " << reason(code, lines)
            << ")\n";
        const QString missing = missingDependency(lines);
        if (!missing.isNull())
            warnMissing(missing, "the activity cannot be brought up");
        return;
    }
    out << "resolved (checkActivityInfo 0), launch name " << quoted(info->launchName) << '\n';
    out << "  load order (" << info->modules.size() << " modules):\n";
    if (info->modules.isEmpty())
        out << "    none\n";
    QStringList missing;
    for (int i = 0; i < info->modules.size(); ++i) {
        const QString& name = info->modules.at(i);
        const QSharedPointer<_DependModuleInfo> module = info->dModuleInfos.value(name);
        out << "    " << (i + 1) << ". " << name;
        if (!module) {
            out << "  (missing: skipped)\n";
            if (!missing.contains(name))
                missing.append(name);
            continue;
        }
        out << "  load " << quoted(module->loadName);
        if (!module->dependServices.isEmpty())
            out << ", services " << quotedList(module->dependServices);
        out << '\n';
    }
    bool sizesDiffer = false;
    for (const Captured& c : lines) {
        if (c.line == numberOf(Id::SizesDiffer))
            sizesDiffer = true;
        QString name;
        if (itemOf(c, Id::ModuleMissing, &name) && !missing.contains(name))
            missing.append(name);
    }
    out << "  missing modules: "
        << (missing.isEmpty() ? QStringLiteral("none") : quotedList(missing));
    if (sizesDiffer)
        out << " (line " << numberOf(Id::SizesDiffer) << ": "
            << vocabulary::entry(Id::SizesDiffer).operands[0].text << ')';
    out << '\n';
    for (const QString& name : qAsConst(missing))
        warnMissing(name, "resume preparation skips it");

    QStringList roots;
    for (const ActivityDescription& a : d.activities) {
        if (a.name == activity) {
            roots = a.dependModules;
            break;
        }
    }
    const QStringList cycles = findCycles(d, roots);
    out << "  cycles cut: "
        << (cycles.isEmpty() ? QStringLiteral("none") : cycles.join(QLatin1String("; "))) << '\n';
    for (const QString& cycle : cycles)
        warn(QStringLiteral("has the dependency cycle %1, which resume preparation cuts")
                 .arg(cycle));
}

} // namespace

int runCheck(const Description& d, QTextStream& out, const CheckOptions& options)
{
    applyDescription(d);
    g_printLines = options.printLines;
    // The worker resolves the resume activity, reports application-ready and
    // then resolves the high-priority activity: the report splits the lines
    // at that report and reads the results from what the run left.
    QList<Captured> lines;
    int appReadyAt = -1;
    bool cleared = false;
    const int observer = platformsim::addCallObserver([&](const platformsim::Call& call) {
        if (appReadyAt < 0 && call.api == QLatin1String("VXPlatformControl::GetInstance"))
            appReadyAt = lines.size();
        else if (call.api == QLatin1String("ActivityManager::clearResumeActivity"))
            cleared = true;
    });
    g_captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(captureHandler);
    {
        ExeSvcControl worker;
        g_captured = nullptr;
        platformsim::removeCallObserver(observer);
        if (appReadyAt < 0)
            appReadyAt = lines.size();

        out << d.fileName << ": valid device description\n";
        const bool resume = worker.isResumeMode();
        out << "A start-up requests " << (resume ? "ResumeStage" : "HighPriorityStage")
            << ", DirectStage, NormalStage\n";

        if (d.hasResumeActivity && !d.resumeActivity.isEmpty()) {
            // 0 sets resume mode, -2 clears the resume activity, -1 does neither.
            report(out, d, { lines.mid(0, appReadyAt), resume ? 0 : cleared ? -2 : -1,
                                   worker.resumeInfo() },
                QStringLiteral("Resume activity"), d.resumeActivity, options.warnings);
        } else {
            out << "Resume activity: none\n";
        }

        const QString highPriority = qEnvironmentVariable("SDK_HIGH_PRIORITY_ACTIVITY");
        if (!highPriority.isEmpty()) {
            // The worker keeps the record only for 0; -1 is a manager that
            // could not be obtained.
            Resolved resolved { lines.mid(appReadyAt), 0, worker.highPriorityInfo() };
            if (!resolved.info) {
                resolved.code = -2;
                for (const Captured& c : resolved.lines) {
                    if (c.line == 160 || c.line == 166)
                        resolved.code = -1;
                }
            }
            report(out, d, resolved, QStringLiteral("High-priority activity"), highPriority,
                options.warnings);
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
