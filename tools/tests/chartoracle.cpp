#include "chartoracle.h"

#include "chart/chartmodel_p.h"
#include "devicelog/devicelog.h"
#include "devicelog/startupchoice.h"
#include "devicelog/startupruns.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>

namespace zudtest {

namespace {

using zudhost::RunModel;
using zudhost::chartmodel::Bar;
using zudhost::chartmodel::Mark;
using zudhost::chartmodel::Model;
using zudhost::chartmodel::Row;

// The worker takes the state changes queued behind a stage up at once, one
// after another, when it ends.
constexpr double kQueuedMs = 5;

// The start-up's run model, built from the log as the host builds it.
std::optional<RunModel> readBack(const QString& path, const QString& boot, QString* error)
{
    zudhost::StartUpChoice choice;
    if (!zudhost::StartUpChoice::parse(boot, &choice)) {
        *error = QStringLiteral("--boot %1 is no start-up's name").arg(boot);
        return std::nullopt;
    }
    choice.given = true;
    zudhost::ChosenLog chosen;
    if (!zudhost::openChosen(path, choice, &chosen, error))
        return std::nullopt;
    zudhost::DeviceLogReader reader(chosen.source->name(), -1);
    std::optional<RunModel> wanted;
    int wantedNumber = 0;
    zudhost::buildStartUpRuns(&reader,
        [&](int number, const zudhost::StartUp&, const zudhost::StartUpRun& run) {
            // 0: the fragment a log begins inside, which no name reads.
            if (number > 0 && (chosen.keep == 0 ? number > wantedNumber : number == chosen.keep)) {
                wanted = run.model();
                wantedNumber = number;
            }
        });
    if (!zudhost::readEntries(*chosen.source, reader, error))
        return std::nullopt;
    if (!wanted)
        *error = QStringLiteral("--boot %1: no such start-up in %2").arg(boot, path);
    return wanted;
}

class ChartCheck
{
public:
    ChartCheck(const TrueStartup& truth, const Model& model, double tolerance,
        const QList<double>& steps, QList<ChartFinding>* findings)
        : m_t(truth),
          m_model(model),
          m_tol(tolerance),
          m_steps(steps),
          m_findings(findings)
    {
    }

    void check()
    {
        for (const auto& group : m_model.groups) {
            if (group.title == QLatin1String("Stages"))
                checkStages(group.rows);
            else if (group.title == QLatin1String("Services"))
                for (const Row& row : group.rows)
                    checkService(row);
        }
        // Each critical line drawn is one that was written.
        if (m_model.criticals.size() > m_t.criticals)
            add("chart marks", QStringLiteral("%1 critical lines marked, %2 written")
                                   .arg(m_model.criticals.size())
                                   .arg(m_t.criticals));
    }

private:
    // What is drawn holds when holds(0); where it holds only with the drawn
    // times moved back by a wall clock's step the reader did not find, it
    // is counted as that.
    using Holds = std::function<bool(double shift)>;
    void judge(const Holds& holds, const QString& kind, const QString& detail)
    {
        if (holds(0))
            return;
        for (double step : m_steps) {
            if (holds(step) || holds(-step)) {
                add(QStringLiteral("clock step not found"), detail);
                return;
            }
        }
        add(kind, detail);
    }

    void add(const QString& kind, const QString& detail) { m_findings->append({ kind, detail }); }

    bool near(double drawn, double truth) const { return truth >= 0 && qAbs(drawn - truth) <= m_tol; }
    bool anyNear(const QList<double>& times, double t) const
    {
        return std::any_of(times.cbegin(), times.cend(), [&](double x) { return near(t, x); });
    }
    bool atEnd(double t) const { return qAbs(t - m_model.end) < 1e-9; }

    // Running at some time within [from, to]: a check that read it
    // running at a time the form gives to its resolution.
    bool runningWithin(const QString& name, double from, double to) const
    {
        if (m_t.runningAt(name, from))
            return true;
        const QList<double> ran = m_t.running.value(name);
        return std::any_of(ran.cbegin(), ran.cend(), [&](double r) { return r >= from && r <= to; });
    }

    // A state change the worker took up only when a stage ended (queued
    // behind its wait or a hibernate stage's sleep, behind several stages
    // in a row too), drawn at its late line. Where the wall clock's step
    // moved the line (stepped: only at a stepped time), the step the
    // reader did not find put the late line apart from the stage's end.
    bool lateBehindStage(const QList<double>& truths, double drawn, bool stepped = false) const
    {
        QList<double> at;
        if (!stepped)
            at << drawn;
        for (double step : m_steps)
            at << (stepped ? QList<double> { drawn - step, drawn + step } : QList<double>());
        for (double t : qAsConst(at)) {
            for (double x : truths) {
                if (x >= t - m_tol)
                    continue;
                for (const TrueStage& st : m_t.stages) {
                    if (st.finished > x && qAbs(t - st.finished) <= m_tol + kQueuedMs)
                        return true;
                }
            }
        }
        return false;
    }

    // The nearest of times to t, for a finding's text.
    static double nearest(const QList<double>& times, double t)
    {
        double best = -1;
        for (double x : times) {
            if (best < 0 || qAbs(x - t) < qAbs(best - t))
                best = x;
        }
        return best;
    }

    static QString drawnAt(const QString& what, double drawn, const QList<double>& truths)
    {
        const double truth = nearest(truths, drawn);
        return truth < 0
            ? QStringLiteral("%1 drawn at %2 ms, but it did not happen").arg(what).arg(drawn, 0, 'f', 3)
            : QStringLiteral("%1 drawn at %2 ms, the truth %3 ms")
                  .arg(what)
                  .arg(drawn, 0, 'f', 3)
                  .arg(truth, 0, 'f', 3);
    }

    // A time drawn that must be one of the truth's.
    void atOneOf(const QString& kind, const QString& what, double drawn, const QList<double>& truths)
    {
        judge([&](double d) { return anyNear(truths, drawn - d); }, kind, drawnAt(what, drawn, truths));
    }

    // A state change drawn: one of the truth's, or late behind a stage.
    void stateAt(const QString& kind, const QString& what, double drawn, const QList<double>& truths)
    {
        judge([&](double d) { return anyNear(truths, drawn - d); },
            lateBehindStage(truths, drawn)          ? QStringLiteral("late state change")
                : lateBehindStage(truths, drawn, true) ? QStringLiteral("clock step not found")
                                                       : kind,
            drawnAt(what, drawn, truths));
    }

    void checkStages(const QList<Row>& rows)
    {
        static const QRegularExpression label("^([A-Za-z]+Stage)(?: #(\\d+))?$");
        QSet<const TrueStage*> drawn;
        for (const Row& row : rows) {
            const QRegularExpressionMatch m = label.match(row.label);
            if (!m.hasMatch())
                continue; // the construction, lines outside any stage
            const TrueStage* st = m_t.stage(m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt());
            if (!st) {
                add("chart stages", QStringLiteral("a row of %1, which did not run").arg(row.label));
                continue;
            }
            drawn.insert(st);
            for (const auto& s : row.segments) {
                if (s.kind == Bar::StageQueued && s.to > s.from) {
                    atOneOf("chart stages", row.label + " requested", s.from, { st->requested });
                } else if (s.kind == Bar::StageRunning) {
                    atOneOf("chart stages", row.label + " started", s.from, { st->started });
                    // A thin bar: its end unknown. One to the run's end: it
                    // was still running then, as far as the log tells. A
                    // hibernate stage writes no line at its end.
                    const bool unknownEnd = s.to == s.from || st->stage == SvcControl::HibernateStage;
                    const bool stillRunning = atEnd(s.to) && (st->finished < 0 || st->finished >= s.to - m_tol);
                    if (!unknownEnd && !stillRunning)
                        atOneOf("chart stages", row.label + " finished", s.to, { st->finished });
                }
            }
            for (const auto& mark : row.marks) {
                if (mark.kind == Mark::Ready)
                    atOneOf("chart stages", row.label + " ready", mark.at, { st->ready });
            }
        }
        // Every stage that began within what was read has its row.
        for (const TrueStage& st : m_t.stages) {
            if (st.started >= 0 && st.started < m_model.end - m_tol && !drawn.contains(&st))
                add("chart stages", QStringLiteral("%1, which began at %2 ms, has no row").arg(st.name).arg(st.started, 0, 'f', 3));
        }
    }

    void checkService(const Row& row)
    {
        const QString name = row.label == QLatin1String("\"\"") ? QString() : row.label;
        const QList<double> requests = m_t.startRequests.value(name);
        const QList<double> ran = m_t.running.value(name);
        const QList<double> stops = m_t.stopped.value(name);
        const QString what = QStringLiteral("service %1").arg(row.label);
        for (const auto& mark : row.marks) {
            switch (mark.kind) {
            case Mark::StartRequest: atOneOf("chart marks", what + " start request", mark.at, requests); break;
            case Mark::ServiceStop: stateAt("chart marks", what + " stop", mark.at, stops); break;
            case Mark::SeenRunning: // a check saw it running then
                judge([&](double d) { return runningWithin(name, mark.at - d - m_tol, mark.at - d + m_tol); },
                    "chart marks",
                    QStringLiteral("%1 seen running at %2 ms, but it was not running then")
                        .arg(what)
                        .arg(mark.at, 0, 'f', 3));
                break;
            default: break;
            }
        }
        for (const auto& s : row.segments) {
            switch (s.kind) {
            case Bar::ServiceStarting:
                // From a request to the running it led to, or to the stop
                // that came first; to the run's end, not running yet.
                judge(
                    [&](double d) {
                        // A step between its ends moves only its end.
                        const double to = s.to - d;
                        for (double q : requests) {
                            if (!near(s.from - d, q) && !near(s.from, q))
                                continue;
                            // The first running after the request (its line
                            // may lag the request's a little; a stop while
                            // starting does not end the wait), or a stop.
                            double stop = -1;
                            for (double x : stops) {
                                if (x > q && (stop < 0 || x < stop))
                                    stop = x;
                            }
                            if (near(to, stop))
                                return true;
                            for (double after : { q, q - m_tol }) {
                                double next = -1;
                                for (double r : ran) {
                                    if (r >= after && (next < 0 || r < next))
                                        next = r;
                                }
                                if (near(to, next) || (atEnd(s.to) && (next < 0 || next >= to - m_tol)))
                                    return true;
                            }
                        }
                        return false;
                    },
                    lateBehindStage(ran, s.to)          ? QStringLiteral("late state change")
                        : lateBehindStage(ran, s.to, true) ? QStringLiteral("clock step not found")
                                                           : QStringLiteral("chart services"),
                    QStringLiteral("%1 starting %2-%3 ms is no request and its running")
                        .arg(what)
                        .arg(s.from, 0, 'f', 1)
                        .arg(s.to, 0, 'f', 1));
                break;
            case Bar::ServiceUp:
                // From a running line to the stop after it, or the run's end.
                stateAt("chart services", what + " running", s.from, ran);
                if (!atEnd(s.to))
                    stateAt("chart services", what + " running until", s.to, stops);
                break;
            case Bar::ServiceAwaited:
            case Bar::ServiceHolding:
                // A wait drawn to where a check saw it running: it ran then.
                if (std::any_of(row.marks.cbegin(), row.marks.cend(),
                        [&](const zudhost::chartmodel::RowMark& m) {
                            return m.kind == Mark::SeenRunning && m.at == s.to;
                        }))
                    judge([&](double d) { return runningWithin(name, s.to - d - m_tol, s.to - d + m_tol); },
                        "chart services",
                        QStringLiteral("%1 awaited until %2 ms, but it was not running then")
                            .arg(what)
                            .arg(s.to, 0, 'f', 3));
                break;
            default: break;
            }
        }
    }

    const TrueStartup& m_t;
    const Model& m_model;
    double m_tol;
    QList<double> m_steps;
    QList<ChartFinding>* m_findings;
};

} // namespace

bool checkChart(const QString& path, const QString& boot, const TrueStartup& truth,
    double tolerance, const QList<double>& steps, QList<ChartFinding>* findings, QString* error)
{
    const std::optional<RunModel> run = readBack(path, boot, error);
    if (!run)
        return false;
    const Model model = zudhost::chartmodel::buildModel(*run);
    ChartCheck(truth, model, tolerance, steps, findings).check();
    return true;
}

} // namespace zudtest
