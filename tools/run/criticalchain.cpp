/*
 * Works out which steps set the moment a start-up became ready, and prints them as a table. One
 * function turns the run model into links, from the construction through each started stage up to
 * the ready normal stage, and for a boot stage names the service it waited for longest; the other
 * calls it and only words the result. Negative times mean unknown throughout, so they are tested
 * before use.
 */
#include "run/criticalchain.h"

#include "run/format.h"
#include "run/texttable.h"

#include <QTextStream>

namespace zudhost {

QList<ChainLink> criticalChain(const RunModel& run)
{
    QList<ChainLink> chain;
    if (run.stages.isEmpty())
        return chain;
    const double first = run.start >= 0 ? run.start : 0;
    const QStringList labels = run.stageLabels();
    ChainLink construction;
    construction.what = QStringLiteral("SvcControl construction");
    construction.from = first;
    // Without a recorded end, the first stage's start stands in. If that is unknown too, the value
    // is negative and the test below drops the link.
    construction.to = run.constructionEnd >= 0 ? run.constructionEnd : run.stages.first().startedAt;
    construction.end = QStringLiteral("done");
    if (construction.to >= first)
        chain.append(construction);
    for (int i = 0; i < run.stages.size(); ++i) {
        const StageRun& stage = run.stages.at(i);
        // A stage that never started is skipped, but i still counts it, so labels and stageIndex
        // stay matched to run.stages.
        if (stage.startedAt < 0)
            continue;
        ChainLink link;
        link.what = labels.at(i);
        link.stageIndex = i;
        link.from = stage.startedAt;
        // Ready wins over finished, and finished over gave up. A stage that gave up at 30000 and
        // was ready at 31000 ends at 31000; -1 is left when nothing ended it.
        link.to = stage.readyAt >= 0 ? stage.readyAt
            : stage.finishedAt >= 0  ? stage.finishedAt
            : stage.gaveUpAt >= 0    ? stage.gaveUpAt
                                     : -1;
        // The double case must be tested first, or either single case would hide half of it.
        link.end = stage.gaveUpAt >= 0 && stage.readyAt >= 0
            ? QStringLiteral("gave up waiting, ready without them")
            : stage.gaveUpAt >= 0      ? QStringLiteral("gave up waiting")
            : stage.readyAt >= 0       ? QStringLiteral("ready")
            : stage.running()          ? QStringLiteral("still waiting")
                                       : QStringLiteral("done");
        if (stage.isBootStage()) {
            link.heldByUnknown = stage.checkCut;
            // With a cut check line the last service cannot be told, so no holder, and hence no
            // slack, is worked out.
            const StageWait* held = stage.checkCut ? nullptr : stage.heldBy();
            // A stage that gave up was not released by a service, so it gets no holder.
            if (held && stage.gaveUpAt < 0) {
                link.heldBy = held->service;
                link.heldRunning = held->seenRunningAt;
                if (const ServiceRun* service = run.service(held->service)) {
                    // The last match stays: requests at 100, 400 and 900 with the service seen at
                    // 500 leave 400. Later requests cannot have helped this wait.
                    for (double t : service->startRequests) {
                        if (t <= held->seenRunningAt)
                            link.heldFrom = t;
                    }
                    // Where the records tell when it ran, that is when.
                    if (run.knows.serviceStates) {
                        for (double t : service->running) {
                            if (t <= held->seenRunningAt)
                                link.heldRunning = t;
                        }
                    }
                }
                for (const StageWait& wait : stage.waits) {
                    // Skips the holder itself by address, and services never seen running, whose
                    // negative time would give a false slack.
                    if (&wait == held || wait.seenRunningAt < 0)
                        continue;
                    const double slack = held->seenRunningAt - wait.seenRunningAt;
                    // Keeps the smallest gap: with the holder seen at 500 and others at 420 and
                    // 300, slack is 80 and next is the one at 420. That is how much a faster
                    // holder could gain before the next service holds the stage. Both times are
                    // check times, not heldRunning, so like is compared with like.
                    if (link.slack < 0 || slack < link.slack) {
                        link.slack = slack;
                        link.next = wait.service;
                    }
                }
            }
        }
        chain.append(link);
        if (stage.stage == stages::NormalStage && stage.readyAt >= 0)
            break; // ready: what comes after did not hold the start-up
    }
    return chain;
}

QString formatCriticalChain(const RunModel& run)
{
    const QList<ChainLink> chain = criticalChain(run);
    QString text;
    QTextStream out(&text);
    double readyAt = -1;
    // The last normal stage in the chain decides. As the chain stops at a ready one, an earlier
    // attempt that was not ready cannot hide it.
    for (const ChainLink& link : chain) {
        if (link.stageIndex >= 0 && run.stages.at(link.stageIndex).stage == stages::NormalStage)
            readyAt = run.stages.at(link.stageIndex).readyAt;
    }
    // A run tells when a service ran; a log, when a check saw it running.
    const QString running = run.knows.serviceStates ? QStringLiteral("running")
                                                    : QStringLiteral("seen running");
    out << "  Critical chain"
        << (readyAt >= 0 ? QStringLiteral(" (what set the ready at %1)").arg(formatMs(readyAt))
                         : QStringLiteral(" (the start-up was not ready)"))
        << '\n';
    if (chain.isEmpty())
        out << "    " << (run.tellsStages() ? "none" : "unknown") << '\n';
    TextTable table({ { TextTable::Right, 13 }, { TextTable::Left, 11, 2 }, { TextTable::Left, 0 } });
    for (const ChainLink& link : chain) {
        const QString length
            = link.to >= 0 ? QStringLiteral("+") + formatMs(link.to - link.from) : QStringLiteral("+?");
        QString what = link.what + QLatin1Char(' ') + link.end;
        // Tested first because heldBy is empty in this case as well, and the row would otherwise
        // say nothing about the holder.
        if (link.heldByUnknown)
            what += QLatin1String(", held by unknown (a readiness check's line is cut)");
        else if (!link.heldBy.isEmpty()) {
            what += QLatin1String(", held by ") + link.heldBy;
            if (link.heldFrom >= 0)
                what += QStringLiteral(" (asked to start at %1, %2 at %3)")
                            .arg(formatMs(link.heldFrom), running, formatMs(link.heldRunning));
            else
                what += QStringLiteral(" (%1 at %2)").arg(running, formatMs(link.heldRunning));
            // Still negative when no other awaited service had a seen time to compare with.
            if (link.slack >= 0)
                what += QStringLiteral("; slack %1: %2 was seen running that much earlier")
                            .arg(formatMs(link.slack), link.next);
            else
                what += QLatin1String("; it waited for no other service");
        }
        table.addRow(QStringLiteral("    "), { formatMs(link.from), length, what });
    }
    table.write(out);
    // Flushed by hand because the stream is destroyed only after the return value has been formed.
    out.flush();
    return text;
}

} // namespace zudhost
