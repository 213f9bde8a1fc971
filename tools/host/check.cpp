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

// What ExeSvcControl::checkActivityInfo returns: the report prints the
// number, and says why from the lines.
using ActivityCheck = ExeSvcControl::ActivityCheck;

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
    if (!g_captured->isEmpty() && !keepText && g_captured->last().line == context.line
        && g_captured->last().type == type)
        return;
    g_captured->append({ context.line, type, keepText ? text : QString() });
}

// Dependency cycles reachable from `roots` in the description's module graph
// (the first record of a name counts, as for the sequencer), each written as
// "A -> B -> A" starting at its first module in visiting order, a cycle of
// more than ten modules as "A -> B -> C -> D -> ... (N more) -> Z -> A". The
// walk keeps its own stack: a device's chain can be tens of thousands of
// modules deep.
constexpr int kWholeCycle = 10; // modules a cycle's text names in full
constexpr int kCycleEnds = 4; // the first modules of a longer one, then its last

QStringList findCycles(const Description& d, const QStringList& roots)
{
    QHash<QString, int> index; // name -> its first record in d.modules
    index.reserve(d.modules.size());
    for (int i = d.modules.size() - 1; i >= 0; --i)
        index[d.modules.at(i).name] = i; // from the back: the first record wins
    struct Frame
    {
        int module;
        int next;
    };
    QStringList cycles;
    // A walk that keeps finished modules finished closes each cycle by one
    // dependency, from the module on top of the path to one below it: a
    // cycle is met again only where a module names that dependency twice.
    QSet<quint64> closings;
    QVector<int> onPath(d.modules.size(), -1); // a record's index in `path`, -1 when off it
    QVector<bool> done(d.modules.size(), false);
    QVector<int> path;
    QVector<Frame> frames;

    auto enter = [&](const QString& name) {
        const auto node = index.constFind(name);
        if (node == index.constEnd())
            return;
        const int module = *node;
        if (onPath.at(module) >= 0) {
            const quint64 closing = (quint64(quint32(path.last())) << 32) | quint32(module);
            if (closings.contains(closing))
                return;
            closings.insert(closing);
            // A long cycle is written by its ends: on a graph whose modules
            // mostly reach each other, the cycles' full texts would grow
            // with the square of the modules.
            QString text;
            text.reserve(256);
            const int first = onPath.at(module);
            const int length = path.size() - first;
            for (int i = first; i < path.size(); ++i) {
                if (length > kWholeCycle && i == first + kCycleEnds) {
                    text += QLatin1String("... (");
                    text += QString::number(length - kCycleEnds - 1);
                    text += QLatin1String(" more) -> ");
                    i = path.size() - 1;
                }
                text += d.modules.at(path.at(i)).name;
                text += QLatin1String(" -> ");
            }
            text += name;
            cycles.append(text);
            return;
        }
        if (done.at(module))
            return;
        onPath[module] = path.size();
        path.append(module);
        frames.append({ module, 0 });
    };
    for (const QString& root : roots) {
        enter(root);
        while (!frames.isEmpty()) {
            Frame& top = frames.last();
            const QStringList& deps = d.modules.at(top.module).dependModules;
            if (top.next < deps.size()) {
                enter(deps.at(top.next++)); // may grow `frames`: `top` is not used after it
                continue;
            }
            onPath[top.module] = -1;
            done[top.module] = true;
            path.removeLast();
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

QString reason(ActivityCheck code, const QList<Captured>& lines)
{
    auto has = [&lines](int line) {
        for (const Captured& c : lines) {
            if (c.line == line)
                return true;
        }
        return false;
    };
    if (code == ExeSvcControl::ActivityUnreadable) {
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
    ActivityCheck code = ExeSvcControl::ActivityPrepared;
    QSharedPointer<_ResumeActivityInfo> info;
};

void report(QTextStream& out, const Description& d, const Resolved& resolved, const QString& title,
    const QString& activity, QStringList* warnings)
{
    // Composed by appending: a large device's report warns tens of
    // thousands of times.
    const QString subject = title + QLatin1Char(' ') + quoted(activity) + QLatin1Char(' ');
    auto warn = [&](const QString& text) {
        if (warnings)
            warnings->append(subject + text);
    };
    auto warnMissing = [&](const QString& module, const char* consequence) {
        warn(QLatin1String("depends on module ") + quoted(module)
            + QLatin1String(", which is not among modules: ") + QLatin1String(consequence));
    };
    const QList<Captured>& lines = resolved.lines;
    const ActivityCheck code = resolved.code;
    const QSharedPointer<_ResumeActivityInfo>& info = resolved.info;

    out << title << ' ' << quoted(activity) << ": ";
    if (code != ExeSvcControl::ActivityPrepared) {
        out << "cannot be brought up (checkActivityInfo " << int(code) << ": "
            << reason(code, lines) << ")\n";
        const QString missing = missingDependency(lines);
        if (!missing.isNull())
            warnMissing(missing, "the activity cannot be brought up");
        return;
    }
    out << "resolved (checkActivityInfo 0), launch name " << quoted(info->launchName) << '\n';
    out << "  load order (" << info->modules.size() << " modules):\n";
    if (info->modules.isEmpty())
        out << "    none\n";
    // The records by name, looked up once per module in load order: a hash
    // beside the ordered map, whose lookups compare names.
    QHash<QString, const _DependModuleInfo*> records;
    records.reserve(info->dModuleInfos.size());
    for (auto it = info->dModuleInfos.cbegin(); it != info->dModuleInfos.cend(); ++it)
        records.insert(it.key(), it.value().data());
    QStringList missing;
    QSet<QString> missingSeen;
    auto addMissing = [&](const QString& name) {
        if (!missingSeen.contains(name)) {
            missingSeen.insert(name);
            missing.append(name);
        }
    };
    for (int i = 0; i < info->modules.size(); ++i) {
        const QString& name = info->modules.at(i);
        const _DependModuleInfo* module = records.value(name);
        out << "    " << (i + 1) << ". " << name;
        if (!module) {
            out << "  (missing: skipped)\n";
            addMissing(name);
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
        if (itemOf(c, Id::ModuleMissing, &name))
            addMissing(name);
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
        warn(QLatin1String("has the dependency cycle ") + cycle
            + QLatin1String(", which resume preparation cuts"));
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
            // Resolved sets resume mode, Unresolved clears the resume
            // activity, NotAsked does neither.
            const ActivityCheck code = resume ? ExeSvcControl::ActivityPrepared
                : cleared                     ? ExeSvcControl::ActivityUnresolved
                                              : ExeSvcControl::ActivityUnreadable;
            report(out, d, { lines.mid(0, appReadyAt), code, worker.resumeInfo() },
                QStringLiteral("Resume activity"), d.resumeActivity, options.warnings);
        } else {
            out << "Resume activity: none\n";
        }

        const QString highPriority = qEnvironmentVariable("SDK_HIGH_PRIORITY_ACTIVITY");
        if (!highPriority.isEmpty()) {
            // The worker keeps the record only when resolved; NotAsked is a
            // manager that could not be obtained.
            Resolved resolved { lines.mid(appReadyAt), ExeSvcControl::ActivityPrepared,
                worker.highPriorityInfo() };
            if (!resolved.info) {
                resolved.code = ExeSvcControl::ActivityUnresolved;
                for (const Captured& c : resolved.lines) {
                    if (c.line == numberOf(Id::CheckNoModuleManager)
                        || c.line == numberOf(Id::CheckNoActivityManager))
                        resolved.code = ExeSvcControl::ActivityUnreadable;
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
