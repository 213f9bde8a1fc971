/*
 * Turns one run model into a flat record: timings in milliseconds with keys fit for columns, the
 * reasons a start-up does not count as complete, what held each boot stage, and the critical
 * lines. One pass over the stages gathers stage timings and the first give-up and refusal, then
 * the whole start-up goes to the front of the list and the services follow. Negative times in the
 * model mean "not recorded" and yield no figure. The status is derived later from the reason
 * strings.
 */
#include "stats/figures.h"

#include "run/runmodel.h"
#include "run/summary.h"

namespace zudhost {

QString columnName(const QString& label)
{
    QString name;
    name.reserve(label.size());
    for (const QChar c : label) {
        // A run of other characters becomes a single '_': in "DirectStage #2" the space adds one
        // and the '#' finds it there, giving "DirectStage_2".
        if (c.isLetterOrNumber() || c == QLatin1Char('_'))
            name.append(c);
        else if (!name.endsWith(QLatin1Char('_')))
            name.append(QLatin1Char('_'));
    }
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    return name;
}

QString StartupFigures::status() const
{
    // Several reasons can be set at once, so the order of these tests decides: a start-up both cut
    // and refused reports "cut".
    if (!timedOut.isEmpty())
        return QStringLiteral("timed_out");
    if (!gaveUp.isEmpty())
        return QStringLiteral("gave_up");
    if (!cut.isEmpty())
        return QStringLiteral("cut");
    if (!refused.isEmpty())
        return QStringLiteral("refused");
    return QStringLiteral("complete");
}

namespace {

void addFigure(StartupFigures& f, Figure::Kind kind, const QString& label, double ms)
{
    f.figures.append({ kind, columnName(label) + QLatin1String("_ms"), label, ms });
}

} // namespace

StartupFigures startupFigures(const RunModel& run, bool preparing, double firstLineAt)
{
    StartupFigures f;
    const QStringList labels = run.stageLabels();
    // A stage that gave up writes no line at its end: a log that stops
    // after it has not cut the start-up short.
    const StageRun* running = run.runningStage();
    // While preparing, truncation is asked for even if the running stage gave up.
    if (!(running && running->gaveUpAt >= 0 && !preparing))
        f.cut = truncation(run, preparing);
    for (int i = 0; i < run.stages.size(); ++i) {
        const StageRun& stage = run.stages.at(i);
        const QString& label = labels.at(i);
        if (stage.gaveUpAt >= 0 && f.gaveUp.isEmpty())
            f.gaveUp = label + QLatin1Char(' ') + gaveUpText(stage);
        if (stage.refused && f.refused.isEmpty()) {
            // Stays -1, and the text then names no line, when the stage has no critical line or
            // its last one has no source line.
            int line = -1;
            for (int c : stage.criticals)
                line = run.criticals.at(c).line;
            f.refused = QStringLiteral("%1 refused").arg(label)
                + (line >= 0 ? QStringLiteral(" (line %1)").arg(line) : QString());
        }
        if (stage.isBootStage()) {
            if (stage.requestedAt >= 0 && stage.startedAt >= 0)
                addFigure(f, Figure::Stage, label + QLatin1String(" request to start"),
                    stage.startedAt - stage.requestedAt);
            // Independent of the request: with no request time but start at 130 and ready at 400,
            // the stage still gives 270 ms.
            if (stage.startedAt >= 0 && stage.readyAt >= 0) {
                addFigure(f, Figure::Stage, label + QLatin1String(" start to ready"),
                    stage.readyAt - stage.startedAt);
                // A stage that gave up was held by what it still waited for.
                const StageWait* held = stage.heldBy();
                // An entry is added even when nothing held the stage, with an empty service.
                f.held.append({ label,
                    stage.gaveUpAt >= 0 ? stage.stillWaiting().join(QLatin1Char(';'))
                        : held           ? held->service
                                         : QString() });
            }
        } else if (stage.isEarly() && stage.requestedAt >= 0 && stage.launchedAt >= 0) {
            addFigure(f, Figure::Early, label + QLatin1String(" request to launch"),
                stage.launchedAt - stage.requestedAt);
        }
    }
    // The whole start-up: to the first normal stage's ready.
    for (const StageRun& stage : run.stages) {
        if (stage.stage == stages::NormalStage && stage.readyAt >= 0) {
            f.figures.prepend({ Figure::Whole, QStringLiteral("startup_ms"),
                QStringLiteral("Whole start-up"), stage.readyAt - firstLineAt });
            break;
        }
    }
    for (const ServiceRun& service : run.services) {
        // The -1 stands for a service without a first start; a start that took 0 ms is kept.
        const double took = service.firstStart() ? service.startToRunning(0) : -1;
        if (took >= 0)
            f.figures.append({ Figure::Service,
                QLatin1String("service_") + columnName(service.name) + QLatin1String("_ms"),
                service.name + QLatin1String(" start to running"), took });
        // Its first restart, a figure of its own: a recovery is not a start.
        const ServiceStart* restart = service.firstRestart();
        if (restart && restart->took() >= 0)
            f.figures.append({ Figure::Service,
                QLatin1String("restart_") + columnName(service.name) + QLatin1String("_ms"),
                service.name + QLatin1String(" restart to running"), restart->took() });
    }
    for (const CriticalLine& c : run.criticals)
        f.criticals.append({ c.line, c.expected });
    return f;
}

} // namespace zudhost
