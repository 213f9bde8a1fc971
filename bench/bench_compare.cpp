// 8. The A/B gate's operating characteristics: how often --compare fails
// B against A when nothing changed (false alarms) and when B is worse
// (power), each rate over 500 seeded trials of two sets whose figures are
// drawn here: the direct and the normal stage's start to ready, the whole
// start-up (their sum and a constant) and a service that does not gate,
// handed to the statistics as the logs' start-ups are. Beside each rate,
// the rate of the gate before failures, the slow tail and Holm's method
// were part of it: any gating figure whose Hodges–Lehmann interval lies
// above 0 with the shift beyond the threshold.
//
// compare/<case>: rate, before, and rate_any, before_any with --threshold
// 0ms (fractions of the trials), trials.
#include "bench_common.h"

#include "stats/abgate.h"
#include "stats/statistics.h"

#include <QRandomGenerator>

#include <cmath>
#include <functional>

namespace bench {
namespace {

using namespace zudhost;

constexpr int kTrials = 500;

// One start-up's figures; failed: it gave up (no timings).
struct Drawn
{
    double direct = 0;
    double normal = 0;
    double storage = 0;
    bool failed = false;
};

using Draw = std::function<Drawn(QRandomGenerator&)>;

double standardNormal(QRandomGenerator& random)
{
    const double u = 1 - random.generateDouble();
    const double v = random.generateDouble();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

// Start-up times as the logs show them: a floor and a log-normal tail, in
// whole milliseconds.
double skewed(QRandomGenerator& random, double floorMs, double scale)
{
    return std::round(floorMs + scale * std::exp(0.5 * standardNormal(random)));
}

Drawn usual(QRandomGenerator& random)
{
    Drawn d;
    d.direct = skewed(random, 250, 40);
    d.normal = skewed(random, 400, 60);
    d.storage = skewed(random, 30, 10);
    return d;
}

StartupFigures figuresOf(const Drawn& d)
{
    StartupFigures f;
    if (d.failed) {
        f.gaveUp = QStringLiteral("NormalStage gave up waiting");
        return f;
    }
    f.figures.append({ Figure::Whole, QStringLiteral("startup_ms"), QStringLiteral("Whole start-up"),
        2.5 + d.direct + d.normal });
    f.figures.append({ Figure::Stage, QStringLiteral("DirectStage_start_to_ready_ms"),
        QStringLiteral("DirectStage start to ready"), d.direct });
    f.figures.append({ Figure::Stage, QStringLiteral("NormalStage_start_to_ready_ms"),
        QStringLiteral("NormalStage start to ready"), d.normal });
    f.figures.append({ Figure::Service, QStringLiteral("service_storage_ms"),
        QStringLiteral("storage start to running"), d.storage });
    return f;
}

void fill(Statistics& s, QRandomGenerator& random, int n, const Draw& draw)
{
    const int source = s.addSource(QStringLiteral("drawn"), false);
    for (int i = 0; i < n; ++i)
        s.add({ source, i + 1, QString() }, figuresOf(draw(random)));
    s.finish();
}

// The gate as it was: the shift's interval alone, figure by figure.
bool failedBefore(const Statistics& a, const Statistics& b, const Threshold& threshold)
{
    for (const FigureSamples& fa : a.figures) {
        const FigureSamples* fb = b.figure(fa.label);
        if (fa.kind == Figure::Service || !fb)
            continue;
        if (verdictOf(hodgesLehmann(fa.values, fb->values), threshold.ms(fa.median()))
            == Verdict::Slower)
            return true;
    }
    return false;
}

struct Case
{
    const char* key;
    int countA;
    int countB;
    Draw drawA;
    Draw drawB;
};

void run(benchmark::State& state, const Case& c)
{
    int failed = 0;
    int failedOld = 0;
    int failedAny = 0; // --threshold 0ms
    int failedAnyOld = 0;
    GateOptions any;
    any.threshold.relative = false;
    any.threshold.value = 0;
    any.threshold.floorMs = 0;
    for (auto _ : state) {
        failed = failedOld = failedAny = failedAnyOld = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            QRandomGenerator random(quint32(1000003 * trial + 17));
            Statistics a;
            Statistics b;
            fill(a, random, c.countA, c.drawA);
            fill(b, random, c.countB, c.drawB);
            failed += gate(a, b, GateOptions()).fails();
            failedOld += failedBefore(a, b, Threshold());
            failedAny += gate(a, b, any).fails();
            failedAnyOld += failedBefore(a, b, any.threshold);
        }
    }
    state.counters["rate"] = double(failed) / kTrials;
    state.counters["before"] = double(failedOld) / kTrials;
    state.counters["rate_any"] = double(failedAny) / kTrials;
    state.counters["before_any"] = double(failedAnyOld) / kTrials;
    state.counters["trials"] = kTrials;
}

Draw shifted(double share)
{
    return [share](QRandomGenerator& random) {
        Drawn d = usual(random);
        d.direct += 290 * share; // of the direct stage's median
        return d;
    };
}

// The direct stage about 300 ms (10 ms the standard deviation) and a slow
// path of +100 ms taken by the share given: 10 % against 40 % moves p90 by
// about 90 ms and the mean by 30, the median of the differences hardly.
Draw slowPath(double share)
{
    return [share](QRandomGenerator& random) {
        Drawn d = usual(random);
        d.direct = std::round(300 + 10 * standardNormal(random));
        if (random.generateDouble() < share)
            d.direct += 100;
        return d;
    };
}

// The direct stage takes 300 or 400 ms, 400 in the share given.
Draw twoValues(double share)
{
    return [share](QRandomGenerator& random) {
        Drawn d = usual(random);
        d.direct = random.generateDouble() < share ? 400 : 300;
        return d;
    };
}

// Symmetric times about one median, the spread given (and the median moved).
Draw spread(double sd, double move = 0)
{
    return [sd, move](QRandomGenerator& random) {
        Drawn d;
        d.direct = std::round(290 + move + sd * standardNormal(random));
        d.normal = std::round(460 + 1.5 * sd * standardNormal(random));
        d.storage = skewed(random, 30, 10);
        return d;
    };
}

Draw failing(double share)
{
    return [share](QRandomGenerator& random) {
        Drawn d = usual(random);
        d.failed = random.generateDouble() < share;
        return d;
    };
}

} // namespace

void registerCompareBenchmarks()
{
    static const QList<Case> cases = {
        { "null/30", 30, 30, usual, usual },
        { "null/100", 100, 100, usual, usual },
        { "null/40_10", 40, 10, usual, usual },
        { "null/spread", 40, 10, spread(20), spread(60) },
        { "null/failures", 30, 30, failing(0.1), failing(0.1) },
        { "shift5/30", 30, 30, usual, shifted(0.05) },
        { "shift10/30", 30, 30, usual, shifted(0.10) },
        { "shift20/30", 30, 30, usual, shifted(0.20) },
        { "shift10/100", 100, 100, usual, shifted(0.10) },
        { "slowpath/30", 30, 30, slowPath(0.1), slowPath(0.4) },
        { "slowpath/100", 100, 100, slowPath(0.1), slowPath(0.4) },
        { "twovalues/30", 30, 30, twoValues(0.2), twoValues(0.6) },
        { "spread_shift/40_10", 40, 10, spread(20), spread(60, 58) },
        { "shift20/10_40", 10, 40, usual, shifted(0.20) },
        { "failures/30", 30, 30, usual, failing(0.3) },
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((QStringLiteral("compare/") + QLatin1String(c.key)).toUtf8().constData(),
            [&c](benchmark::State& state) { run(state, c); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace bench
