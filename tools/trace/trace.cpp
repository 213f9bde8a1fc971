#include "trace/trace.h"

#include "cli/wholewrite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace zudhost {

namespace {

// The trace has one process, so all events carry the same pid and differ by track alone.
constexpr int kPid = 1;

// Microseconds, whole: the viewers take fractions, but a run's times are
// milliseconds with at most microsecond detail.
double us(double ms)
{
    return std::round(ms * 1000.0);
}

class Events
{
public:
    Events(const RunModel& run, double resolutionMs)
        : m_run(run),
          m_resolutionUs(std::max(1.0, us(resolutionMs)))
    {
    }

    void metadata(const char* what, int tid, const QJsonObject& args)
    {
        m_events.append(metadataEvent(what, tid, args));
    }
    static QJsonObject metadataEvent(const char* what, int tid, const QJsonObject& args)
    {
        QJsonObject e;
        e.insert(QStringLiteral("name"), QLatin1String(what));
        e.insert(QStringLiteral("ph"), QStringLiteral("M"));
        e.insert(QStringLiteral("ts"), 0);
        e.insert(QStringLiteral("pid"), kPid);
        e.insert(QStringLiteral("tid"), tid);
        e.insert(QStringLiteral("args"), args);
        return e;
    }
    // A track is named only once something is on it (take()): a viewer
    // lists every named track, an empty one among them, which would read as
    // "none". One that says its content is unknown is named even empty.
    void track(int tid, const QString& name, bool evenEmpty = false)
    {
        m_tracks.insert(tid, name);
        if (evenEmpty)
            m_named.insert(tid);
    }
    // A window; an open end runs to the run's last record, flagged so.
    void complete(int tid, const QString& name, const char* category, double from, double to,
        QJsonObject args = QJsonObject())
    {
        if (from < 0)
            return;
        if (to < 0) {
            to = m_run.end;
            args.insert(QStringLiteral("open"), true);
        }
        QJsonObject e = event(tid, name, category, from, args);
        e.insert(QStringLiteral("ph"), QStringLiteral("X"));
        const double dur = std::max(0.0, us(to) - us(from));
        m_spans.append({ m_events.size(), tid, us(from), std::max(dur, m_resolutionUs), dur });
        m_events.append(e);
    }
    void instant(int tid, const QString& name, const char* category, double at,
        const QJsonObject& args = QJsonObject())
    {
        if (at < 0)
            return;
        QJsonObject e = event(tid, name, category, at, args);
        e.insert(QStringLiteral("ph"), QStringLiteral("i"));
        e.insert(QStringLiteral("s"), QStringLiteral("t"));
        m_events.append(e);
    }
    double resolutionMs() const { return m_resolutionUs / 1000.0; }

    QJsonArray take()
    {
        settleSpans();
        for (const Span& span : qAsConst(m_spans)) {
            QJsonObject e = m_events.at(span.event).toObject();
            e.insert(QStringLiteral("dur"), span.dur);
            m_events.replace(span.event, e);
        }
        QSet<int> used;
        for (const QJsonValue& e : qAsConst(m_events)) {
            if (e.toObject().value(QStringLiteral("ph")).toString() != QLatin1String("M"))
                used.insert(e.toObject().value(QStringLiteral("tid")).toInt());
        }
        QJsonArray events;
        events.append(m_events.first()); // the process's name
        for (auto it = m_tracks.cbegin(); it != m_tracks.cend(); ++it) {
            if (!used.contains(it.key()) && !m_named.contains(it.key()))
                continue;
            events.append(metadataEvent("thread_name", it.key(), { { QStringLiteral("name"), it.value() } }));
            events.append(metadataEvent(
                "thread_sort_index", it.key(), { { QStringLiteral("sort_index"), it.key() } }));
        }
        for (int i = 1; i < m_events.size(); ++i)
            events.append(m_events.at(i));
        return events;
    }

private:
    struct Span
    {
        int event; // index into m_events
        int tid;
        double ts;
        double dur; // at least the resolution
        double measured; // as the times give it
        double end() const { return ts + dur; }
    };

    // A span lengthened to the resolution may reach into the next span on its
    // track: it is shortened again to end where that one begins, so that the
    // spans of a track stay nested or disjoint (never to nothing: the next
    // one begins after it).
    void settleSpans()
    {
        QList<Span*> order;
        for (Span& span : m_spans)
            order.append(&span);
        std::stable_sort(order.begin(), order.end(), [](const Span* a, const Span* b) {
            if (a->tid != b->tid)
                return a->tid < b->tid;
            if (a->ts != b->ts)
                return a->ts < b->ts;
            return a->dur > b->dur;
        });
        QList<Span*> open;
        int tid = -1;
        for (Span* span : qAsConst(order)) {
            if (span->tid != tid) {
                open.clear();
                tid = span->tid;
            }
            while (!open.isEmpty()) {
                Span* top = open.last();
                if (top->end() <= span->ts) {
                    open.removeLast();
                } else if (span->end() > top->end()) {
                    if (top->ts + top->measured <= span->ts) {
                        top->dur = span->ts - top->ts; // lengthened into this one
                        open.removeLast();
                    } else {
                        span->dur = top->end() - span->ts; // lengthened past its enclosing one
                        break;
                    }
                } else {
                    break;
                }
            }
            open.append(span);
        }
    }

    QJsonObject event(int tid, const QString& name, const char* category, double at,
        const QJsonObject& args) const
    {
        QJsonObject e;
        e.insert(QStringLiteral("name"), name);
        e.insert(QStringLiteral("cat"), QLatin1String(category));
        e.insert(QStringLiteral("ts"), us(at));
        e.insert(QStringLiteral("pid"), kPid);
        e.insert(QStringLiteral("tid"), tid);
        if (!args.isEmpty())
            e.insert(QStringLiteral("args"), args);
        return e;
    }

    const RunModel& m_run;
    const double m_resolutionUs;
    QJsonArray m_events;
    QList<Span> m_spans;
    QMap<int, QString> m_tracks;
    QSet<int> m_named; // named even when empty
};

// The end of a stage's window: finished; or, where a log says only that it
// ended, when the next stage began; or the run's end while it runs.
double stageEnd(const RunModel& run, const StageRun& stage)
{
    // A stage that never started returns its finish time as it is; complete() then drops the
    // window because the start is negative.
    if (stage.finishedAt >= 0 || stage.startedAt < 0)
        return stage.finishedAt;
    if (!stage.ended)
        return run.end;
    // Finds the nearest later start by time, whatever the order of the list. For a stage begun at
    // 100 in a run ending at 900, with others at 40, 700 and 300, the result is 300. The strict
    // comparison leaves out the stage itself.
    double next = run.end;
    for (const StageRun& other : run.stages) {
        if (other.startedAt > stage.startedAt && other.startedAt < next)
            next = other.startedAt;
    }
    return next;
}

void addStages(Events& out, const RunModel& run)
{
    for (const StageRun& stage : run.stages) {
        QJsonObject args;
        if (stage.request >= 0)
            args.insert(QStringLiteral("request"), stage.request);
        if (stage.requestedAt >= 0)
            args.insert(QStringLiteral("requested_ms"), stage.requestedAt);
        if (stage.gaveUpAt >= 0)
            args.insert(QStringLiteral("gave_up_ms"), stage.gaveUpAt);
        if (stage.refused)
            args.insert(QStringLiteral("refused"), true);
        if (stage.failed)
            args.insert(QStringLiteral("failed"), true);
        if (!stage.launched.isEmpty())
            args.insert(QStringLiteral("launched"), QJsonArray::fromStringList(stage.launched));
        if (stage.ended && stage.finishedAt < 0)
            args.insert(QStringLiteral("end_unknown"), true); // ended by the next stage's start
        if (!stage.ended && stage.startedAt >= 0)
            args.insert(QStringLiteral("open"), true);
        const double end = stageEnd(run, stage);
        out.complete(kStagesTrack, stage.name, "stage", stage.startedAt, end, args);

        // The waits lie inside their stage and begin together at its first
        // read that found a service not running, so that they nest: longest
        // first, as the viewers stack slices that begin at once.
        // A log tells no read that did not find a service running: a service
        // its check saw running later than the stage's first read (which
        // comes at once; the next, polls later) was waited for from the
        // stage's start, where the checks begin.
        const bool fromLog = !run.knows.calls;
        const double atOnce = std::max(1.0, out.resolutionMs());
        auto firstCheck = [&](const StageWait& wait) {
            if (!fromLog || wait.firstCheckAt >= 0)
                return wait.firstCheckAt;
            const bool waited
                = stage.startedAt >= 0 && wait.seenRunningAt - stage.startedAt > atOnce;
            return waited ? stage.startedAt : -1.0;
        };
        double firstRead = -1;
        QList<const StageWait*> waits;
        for (const StageWait& wait : stage.waits) {
            const double first = firstCheck(wait);
            if (first < 0)
                continue; // running at the first read, or unknown from a log
            waits.append(&wait);
            if (firstRead < 0 || first < firstRead)
                firstRead = first;
        }
        auto waitEnd = [end](const StageWait* w) { return std::min(w->endAt(), end); };
        std::stable_sort(waits.begin(), waits.end(),
            [&waitEnd](const StageWait* a, const StageWait* b) { return waitEnd(a) > waitEnd(b); });
        for (const StageWait* wait : qAsConst(waits)) {
            const double from = std::max(firstRead, stage.startedAt);
            out.complete(kStagesTrack, QStringLiteral("wait for ") + wait->service, "wait", from,
                std::max(waitEnd(wait), from),
                { { QStringLiteral("service"), wait->service },
                    { QStringLiteral("seen_running"), wait->seenRunningAt >= 0 } });
        }
        // A log names no service a stage gave up waiting for.
        if (fromLog && stage.gaveUpAt >= 0 && stage.startedAt >= 0 && stage.stillWaiting().isEmpty())
            out.complete(kStagesTrack, QStringLiteral("wait for services the log does not name"),
                "wait", stage.startedAt, std::min(stage.gaveUpAt, end),
                { { QStringLiteral("seen_running"), false } });
        if (stage.readyAt >= 0)
            out.instant(kStagesTrack, QStringLiteral("stageReady"), "signal", stage.readyAt,
                { { QStringLiteral("stage"), stage.name } });
        if (stage.stoppedAt >= 0)
            out.instant(kStagesTrack, QStringLiteral("stopped"), "signal", stage.stoppedAt,
                { { QStringLiteral("stage"), stage.name } });
    }
}

void addServices(Events& out, const RunModel& run)
{
    for (int i = 0; i < run.services.size(); ++i) {
        const ServiceRun& service = run.services.at(i);
        const int tid = kFirstServiceTrack + i;
        out.track(tid, QStringLiteral("service ") + service.name);
        // Each start request opens a window that the next running, or stop,
        // closes; in a log also a stage's check that saw the service running.
        // A request that a run without its time answered has no window.
        const QList<double> seen = run.seenRunning(service.name);
        auto firstAfter = [](const QList<double>& times, double t, bool orAt) {
            double found = -1;
            for (double at : times) {
                if ((at > t || (orAt && at == t)) && (found < 0 || at < found))
                    found = at;
            }
            return found;
        };
        auto firstAtOrAfter = [&](const QList<double>& times, double t) {
            return firstAfter(times, t, true);
        };
        int nextStart = 0;
        for (int r = 0; r < service.startRequests.size(); ++r) {
            const double requested = service.startRequests.at(r);
            // A restart (a request after a stop) is a run of its own.
            bool restart = false;
            // It ran by then: a stage's check saw it running, or (of a
            // request that began a start) the late line that answered it.
            double by = firstAtOrAfter(seen, requested);
            if (nextStart < service.starts.size()
                && service.starts.at(nextStart).requestedAt == requested) {
                const ServiceStart& start = service.starts.at(nextStart++);
                restart = start.restart && !start.kindUnknown;
                if (start.runningBy && (by < 0 || start.runningAt < by))
                    by = start.runningAt;
            }
            // A stop at the request's own time is the one the request answers.
            double ends = -1;
            for (const double at : { firstAtOrAfter(service.running, requested),
                     firstAfter(service.stopped, requested, false), by }) {
                if (at >= 0 && (ends < 0 || at < ends))
                    ends = at;
            }
            // A first run whose line came later than the run: it ran before
            // the stop (or the run) that follows this request, when is
            // unknown, unless a stage's check saw it running by then.
            const bool untimed = service.firstRunUntimed
                && (service.stopped.isEmpty() || requested < service.stopped.first())
                && (service.running.isEmpty() || requested < service.running.first());
            if (untimed)
                ends = by >= 0 && (ends < 0 || by <= ends) ? by : -1;
            // Ended by a stage's check that saw it running, or a late line,
            // not by its own running: it ran by then, when is unknown.
            QJsonObject args;
            const double ran = firstAtOrAfter(service.running, requested);
            if (ends >= 0 && ends != ran && ends == by)
                args.insert(QStringLiteral("running_by"), true);
            const QString span = service.name
                + (restart ? QStringLiteral(" restarting") : QStringLiteral(" starting"));
            if (ends >= 0 || (!untimed && run.knows.serviceStates))
                out.complete(tid, span, "service", requested, ends, args);
            else // when it ran, a log does not tell
                out.instant(tid,
                    service.name
                        + (restart ? QStringLiteral(" restart requested")
                                   : QStringLiteral(" start requested")),
                    "service", requested);
        }
        for (double ran : service.running)
            out.instant(tid, service.name + QStringLiteral(" running"), "service", ran);
        for (double ran : service.runningBy)
            out.instant(tid, service.name + QStringLiteral(" running"), "service", ran,
                { { QStringLiteral("running_by"), true } });
        for (double stopped : service.stopped)
            out.instant(tid, service.name + QStringLiteral(" stopped"), "service", stopped);
    }
}

} // namespace

QJsonObject traceOf(const RunModel& run, const QString& processName, double resolutionMs)
{
    Events out(run, resolutionMs);
    out.metadata("process_name", 0, { { QStringLiteral("name"), processName } });
    // A log without the sequencer's debug lines tells no stage, load or
    // recovery: an empty track is not "none".
    const auto title = [](const char* name, bool known) {
        return known
            ? QString::fromLatin1(name)
            : QLatin1String(name) + QLatin1String(" (unknown: the log holds no debug lines)");
    };
    out.track(kStagesTrack, title("Stages", run.tellsStages()), !run.tellsStages());
    out.track(kModulesTrack, title("Modules", run.tellsWork()), !run.tellsWork());
    out.track(kRecoveriesTrack, title("Recoveries", run.tellsWork()), !run.tellsWork());
    out.track(kHibernationTrack, title("Hibernation", run.tellsStages()), !run.tellsStages());

    addStages(out, run);
    for (int i = 0; i < run.modules.size(); ++i) {
        const ModuleLoad& module = run.modules.at(i);
        QJsonObject args { { QStringLiteral("order"), i + 1 } };
        if (module.stageIndex >= 0)
            args.insert(QStringLiteral("stage"), run.stages.value(module.stageIndex).name);
        if (run.knows.calls)
            args.insert(QStringLiteral("result"), module.result);
        // The load call's time is what the records tell: a span of the time
        // resolution there, which both viewers draw on the Modules track
        // (an instant alone draws none); its length is not the load's.
        args.insert(QStringLiteral("duration"), QStringLiteral("unknown: the load's time only"));
        out.complete(kModulesTrack, module.name, "module", module.at, module.at, args);
    }
    addServices(out, run);
    for (const Recovery& r : run.recoveries) {
        out.complete(kRecoveriesTrack, QStringLiteral("recovery of ") + r.service, "recovery",
            r.from(), r.endedAt,
            { { QStringLiteral("disabled"), QJsonArray::fromStringList(r.disabled()) },
                { QStringLiteral("enabled"), QJsonArray::fromStringList(r.enabled()) } });
    }
    for (const Hibernation& h : run.hibernations)
        out.complete(kHibernationTrack, QStringLiteral("hibernated"), "hibernation", h.from, h.to);
    for (const CriticalLine& c : run.criticals) {
        const int tid = c.place == CriticalLine::Recovery ? kRecoveriesTrack : kStagesTrack;
        QJsonObject args { { QStringLiteral("text"), c.text } };
        if (c.line >= 0)
            args.insert(QStringLiteral("line"), c.line);
        if (c.expected)
            args.insert(QStringLiteral("expected"), true);
        out.instant(tid,
            c.line >= 0 ? QStringLiteral("critical line %1").arg(c.line)
                        : QStringLiteral("critical"),
            "critical", c.at, args);
    }

    QJsonObject trace;
    trace.insert(QStringLiteral("traceEvents"), out.take());
    trace.insert(QStringLiteral("displayTimeUnit"), QStringLiteral("ms"));
    return trace;
}

bool writeTrace(const RunModel& run, const QString& file, const QString& processName,
    QString* error, double resolutionMs)
{
    const QByteArray json
        = QJsonDocument(traceOf(run, processName, resolutionMs)).toJson(QJsonDocument::Compact);
    // Unbuffered, so that a write cut short (a full disk, a file size limit)
    // is seen here: a buffered one would report it nowhere.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeWhole(&out, json)
        || !out.commit()) {
        if (error)
            *error = QStringLiteral("--trace %1: cannot write: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

} // namespace zudhost
