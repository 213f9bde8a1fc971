/*
 * Judges set B against set A in two passes over paired figures. The first pass pairs figures by
 * label, measures each pair and collects p-values into families; the second turns the tests Holm's
 * method rejects into verdicts. The order matters, because whether one test is rejected depends on
 * the others in its family, so no verdict can be given before the families are full. A figure's
 * index ties together its pair, its result and its test ids. The lists of labels and the final
 * answer are then read from the stored results.
 */
#include "stats/abgate.h"

#include "stats/statistics.h"

#include <QSet>
#include <QVector>

#include <algorithm>

namespace zudhost {

namespace {

// Services are measured and get a verdict too, but in families of their own, so they neither fail
// the gate nor make its tests stricter.
bool gates(Figure::Kind kind)
{
    return kind != Figure::Service;
}

// The tests of one family, each under an id of the caller's.
struct Family
{
    QVector<double> p;
    QVector<int> ids;

    void add(double value, int id)
    {
        p.append(value);
        ids.append(id);
    }
    QSet<int> rejected(double alpha) const
    {
        // Holm's answers come back in the order of p, so position i leads to the caller's id.
        const QVector<bool> r = holm(p, alpha);
        QSet<int> set;
        for (int i = 0; i < r.size(); ++i) {
            if (r.at(i))
                set.insert(ids.at(i));
        }
        return set;
    }
};

double meanOf(const Samples& values)
{
    double sum = 0;
    for (float v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

// At least one of the two must be given. The side that is null keeps its count of 0, which is what
// onlyA() and onlyB() go by.
FigureResult resultOf(const FigureSamples* fa, const FigureSamples* fb)
{
    FigureResult r;
    const FigureSamples* any = fa ? fa : fb;
    r.label = any->label;
    r.kind = any->kind;
    r.gating = gates(r.kind);
    if (fa) {
        r.countA = fa->count();
        r.medianA = fa->median();
        r.meanA = meanOf(fa->values);
    }
    if (fb) {
        r.countB = fb->count();
        r.medianB = fb->median();
        r.meanB = meanOf(fb->values);
    }
    return r;
}

} // namespace

GateResult gate(const Statistics& a, const Statistics& b, const GateOptions& options)
{
    GateResult g;
    g.countedA = a.startups - a.begunInside;
    g.failedA = a.failed;
    g.countedB = b.startups - b.begunInside;
    g.failedB = b.failed;

    // The pairs point into the figures of a and b, and a null side marks a figure that set lacks.
    QList<QPair<const FigureSamples*, const FigureSamples*>> pairs;
    for (const FigureSamples& f : a.figures)
        pairs.append(qMakePair(&f, b.figure(f.label)));
    for (const FigureSamples& f : b.figures) {
        if (!a.figure(f.label))
            pairs.append(qMakePair(static_cast<const FigureSamples*>(nullptr), &f));
    }

    Family worse; // fails the gate
    Family better; // faster gating figures
    Family servicesSlower;
    Family servicesFaster;
    // Ids in the family that fails the gate: a figure's slower test is its
    // index, its absence from B the index past the figures, the failures -1.
    constexpr int kFailures = -1;
    // With 5 figures, the slower test of figure 2 has id 2 and its absence id 7, so the two kinds
    // and the -1 can share a family without clashing.
    const int missingId = pairs.size();
    if (options.maxFailures < 0) {
        g.pFailures = fisherWorse(g.failedA, g.countedA, g.failedB, g.countedB);
        worse.add(g.pFailures, kFailures);
    } else {
        // A limit of 2 lets two failures pass and the third fail, whatever A's count is. No test
        // is made then, so Holm's family is one smaller.
        g.failuresWorse = g.failedB > options.maxFailures;
    }

    for (const auto& pair : qAsConst(pairs))
        g.figures.append(resultOf(pair.first, pair.second));
    for (int i = 0; i < g.figures.size(); ++i) {
        FigureResult& r = g.figures[i];
        const FigureSamples* fa = pairs.at(i).first;
        const FigureSamples* fb = pairs.at(i).second;
        r.thresholdMs = options.threshold.ms(fa ? r.medianA : r.medianB);
        if (!fa || !fb) {
            // Without a complete start-up in B, the absence of a figure tells nothing, so it is
            // not tested.
            if (fa && r.gating && !options.allowMissing && b.complete > 0) {
                // How often A has it against B's never: chance, or gone?
                r.pMissing = fisherWorse(a.complete - r.countA, a.complete, b.complete, b.complete);
                worse.add(r.pMissing, missingId + i);
            }
            continue;
        }
        r.shift = hodgesLehmann(fa->values, fb->values);
        r.slower = slowerProbability(fa->values, fb->values);
        // A pair with too few start-ups stays out of the families, where it would only make the
        // other tests stricter. It keeps the verdict TooFew it began with.
        if (!r.shift.enough)
            continue;
        (r.gating ? worse : servicesSlower).add(r.slower.pSlower, i);
        (r.gating ? better : servicesFaster).add(r.slower.pFaster, i);
    }
    g.tests = worse.p.size();
    // A figure is in either the gating or the service family, so joining the two sets of ids mixes
    // nothing up. Each family has the whole alpha to itself.
    const QSet<int> slowerRejected
        = worse.rejected(options.alpha) + servicesSlower.rejected(options.alpha);
    const QSet<int> fasterRejected
        = better.rejected(options.alpha) + servicesFaster.rejected(options.alpha);
    if (options.maxFailures < 0)
        g.failuresWorse = slowerRejected.contains(kFailures);

    for (int i = 0; i < g.figures.size(); ++i) {
        FigureResult& r = g.figures[i];
        r.missingFails = slowerRejected.contains(missingId + i);
        if (!r.shift.enough)
            continue;
        // If A takes 300 ms each time and B takes 700 ms in 3 of 10 start-ups, the shift is 0 but
        // the means differ by 120 ms, and 120 is held against the threshold.
        const double slowerSize = std::max(r.shift.estimate, r.meanB - r.meanA);
        const double fasterSize = std::max(-r.shift.estimate, r.meanA - r.meanB);
        r.verdict = Verdict::NoChange;
        r.size = 0;
        // Both are needed: the test says the change is no chance, the size that it matters. A
        // rejected test with a change at or below the threshold stays NoChange with size 0.
        if (slowerRejected.contains(i) && slowerSize > r.thresholdMs) {
            r.verdict = Verdict::Slower;
            r.size = slowerSize;
        } else if (fasterRejected.contains(i) && fasterSize > r.thresholdMs) {
            r.verdict = Verdict::Faster;
            r.size = -fasterSize;
        }
    }
    return g;
}

bool GateResult::fails() const
{
    return failuresWorse || !slower().isEmpty() || !missing().isEmpty();
}

namespace {

template<typename Which>
QStringList labels(const QList<FigureResult>& figures, Which which)
{
    QStringList names;
    for (const FigureResult& r : figures) {
        if (which(r))
            names.append(r.label);
    }
    return names;
}

} // namespace

QStringList GateResult::slower() const
{
    return labels(figures, [](const FigureResult& r) { return r.gating && r.verdict == Verdict::Slower; });
}

QStringList GateResult::faster() const
{
    return labels(figures, [](const FigureResult& r) { return r.gating && r.verdict == Verdict::Faster; });
}

QStringList GateResult::missing() const
{
    return labels(figures, [](const FigureResult& r) { return r.onlyA() && r.missingFails; });
}

// Takes in services, figures allowed to go missing and absences that may be chance, so that what
// missing() leaves out is still told.
QStringList GateResult::onlyInA() const
{
    return labels(figures, [](const FigureResult& r) { return r.onlyA() && !r.missingFails; });
}

QStringList GateResult::onlyInB() const
{
    return labels(figures, [](const FigureResult& r) { return r.onlyB(); });
}

QStringList GateResult::tooFew() const
{
    // Both counts are checked because a figure in one set only also still has the verdict TooFew.
    return labels(figures, [](const FigureResult& r) {
        return r.gating && r.countA > 0 && r.countB > 0 && r.verdict == Verdict::TooFew;
    });
}

} // namespace zudhost
