// Two sets of start-ups compared figure by figure: the Hodges–Lehmann
// estimate of the shift from A to B (the median of every difference b - a
// between a start-up of B and one of A) with its 95 % confidence interval
// from the Mann–Whitney rank test (the differences at the ranks that the
// test's critical values give), and a verdict.
//
// Neither needs normal samples: the interval holds for any continuous
// distribution that B shares with A up to the shift, skewed ones included.
// Both are exact and deterministic: the differences at a rank are found by
// searching the differences themselves (each step counts the differences at
// or below a value in one pass over the two sorted sets), never by sampling.
// The critical values come from the exact distribution of the rank sum for
// sets of up to kExactLimit start-ups in all, or where the smaller set has
// at most 20 (1 against a thousand has an interval), from its normal
// approximation (with continuity correction) beyond (ranktests.h).
#pragma once

#include "stats/samples.h"

#include <QString>

#include <algorithm>

namespace zudhost {

struct Shift
{
    bool enough = false; // the sets are large enough for a 95 % interval
    double estimate = 0; // B - A, ms
    double low = 0;
    double high = 0;
};

constexpr int kExactLimit = 100;

// k-th smallest (1-based) of the differences b - a, both sets sorted.
double kthDifference(const Samples& a, const Samples& b, long long k);

// The largest rank k such that P(U <= k - 1) <= alpha / 2 for the
// Mann–Whitney count U of sets of n and m; 0 when none is.
long long criticalRank(long long n, long long m, double alpha = 0.05);

Shift hodgesLehmann(const Samples& a, const Samples& b);

// What counts as a change: a share of A's median or a fixed time. The
// default is 5 % but at least 1 ms, a log's usual resolution, so that a
// sub-millisecond figure (a stage's request to start) does not fail a build
// on a shift of a tenth of a millisecond. A share given keeps that floor; a
// time given is taken as it is (0ms: any change that is beyond doubt).
struct Threshold
{
    bool relative = true;
    double value = 5; // percent, or ms
    double floorMs = 1;

    double ms(double medianA) const
    {
        return std::max(floorMs, relative ? medianA * value / 100.0 : value);
    }
    QString text() const; // "5% of A's median, at least 1 ms", "20 ms"
};

// "5%", "20ms", "20 ms", "0.5%"; false for anything else.
bool parseThreshold(const QString& text, Threshold* threshold);

enum class Verdict { TooFew, NoChange, Slower, Faster };

Verdict verdictOf(const Shift& shift, double thresholdMs);
QString verdictText(Verdict verdict); // "slower", "faster", "no change", "too few start-ups"

} // namespace zudhost
