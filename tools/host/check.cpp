#include "host/check.h"

#include "cli/message.h"
#include "host/device.h"
#include "run/resolutionreport.h"
#include "run/runmodel.h"

#include <exesvc_svc_p.h>

#include <QTextStream>

#include <cstdio>

namespace zudhost {

namespace {

using ActivityCheck = ExeSvcControl::ActivityCheck;
using Stop = ActivityOutcome::Stop;

// The report names a cycle as resume preparation keeps it.
static_assert(kWholeCycle == ActivityOutcome::kWholeCycle && kCycleEnds == ActivityOutcome::kCycleEnds,
    "a cycle is named by the ends that are kept");

// The sequencer's lines, which --check reads nothing from: on stderr with
// --debug, else nowhere.
bool g_printLines = false;

void linesHandler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_printLines)
        std::fprintf(stderr, "%s\n", terminalText(text).toLocal8Bit().constData());
}

// Why an activity cannot be brought up. A framework manager that is
// missing leaves the resume activity unread as well, so an activity the
// description names that comes out unread lacks a manager.
QString reason(const ActivityOutcome& outcome, const QString& activity)
{
    switch (outcome.stop) {
    case Stop::NoActivityNamed:
    case Stop::NoModuleManager:
    case Stop::NoActivityManager:
        return activity.isEmpty() ? QStringLiteral("no activity named")
                                  : QStringLiteral("a framework manager is unavailable");
    case Stop::ActivityListEmpty: return QStringLiteral("the activity list is empty");
    case Stop::ModuleListEmpty: return QStringLiteral("the module list is empty");
    case Stop::DependencyFailed:
        return QStringLiteral("its direct dependency \"%1\" is missing").arg(outcome.failedDependency);
    default: return QStringLiteral("it is not in the activity list");
    }
}

// One activity's report, from what resume preparation decided for it and
// the resume info the worker kept.
void report(QTextStream& out, const ActivityOutcome& outcome,
    const QSharedPointer<_ResumeActivityInfo>& info, const QString& title,
    const QString& activity, QStringList* warnings)
{
    ActivityResolution a;
    a.title = title;
    a.activity = activity;
    a.checked = true;
    a.check = outcome.result;
    ResolvedOrder resolved;
    if (outcome.result != ExeSvcControl::ActivityPrepared) {
        a.reason = reason(outcome, activity);
        if (outcome.stop == Stop::DependencyFailed)
            a.missingDependency = outcome.failedDependency;
    } else {
        resolved.order = outcome.loadOrder;
        resolved.missing = outcome.missing;
        resolved.cycles.reserve(outcome.cycles.size());
        for (const ActivityOutcome::Cycle& cycle : outcome.cycles)
            resolved.cycles.append(shownCycle(cycle.length,
                [&cycle](int i) { return ActivityOutcome::nameOf(cycle, i); }));
        a.resolved = &resolved;
        a.resumeInfo = info.data();
        a.sizesDiffer = outcome.sizesDiffer;
    }
    printActivityResolution(out, a, warnings);
}

} // namespace

int runCheck(const Description& d, QTextStream& out, const CheckOptions& options)
{
    applyDescription(d);
    g_printLines = options.printLines;
    const QtMessageHandler previous = qInstallMessageHandler(linesHandler);
    {
        ExeSvcControl worker;
        out << d.fileName << ": valid device description\n";
        out << "A start-up requests "
            << (worker.isResumeMode() ? "ResumeStage" : "HighPriorityStage")
            << ", DirectStage, NormalStage\n";

        if (d.hasResumeActivity && !d.resumeActivity.isEmpty()) {
            report(out, worker.resumeOutcome(), worker.resumeInfo(),
                QStringLiteral("Resume activity"), d.resumeActivity, options.warnings);
        } else {
            out << "Resume activity: none\n";
        }

        const QString highPriority = qEnvironmentVariable("SDK_HIGH_PRIORITY_ACTIVITY");
        if (!highPriority.isEmpty()) {
            report(out, worker.highPriorityOutcome(), worker.highPriorityInfo(),
                QStringLiteral("High-priority activity"), highPriority, options.warnings);
        } else {
            out << "High-priority activity: none (SDK_HIGH_PRIORITY_ACTIVITY is not set)\n";
        }
    }
    qInstallMessageHandler(previous);
    g_printLines = false;
    out.flush();
    return 0;
}

} // namespace zudhost
