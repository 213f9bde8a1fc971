// The A/B gate: whether set B of start-ups is worse than set A, decided
// from the statistics of each (statistics.h) and nothing else.
//
// B is worse when any of these holds:
// - B's start-ups fail (give up, are cut, refused or time out) more often
//   than A's: Fisher's exact test on the counts, or more of them than a
//   count the user allows;
// - a gating figure (the whole start-up, a boot or an early stage) that A
//   has in some start-ups is in none of B's, and it is not chance: Fisher's
//   test on how many complete start-ups of each have it (unless the user
//   lets figures go missing);
// - a gating figure is slower: the Brunner–Munzel test says a start-up of B
//   is more likely slower than faster than one of A, and the change is
//   beyond the threshold: the larger of the Hodges–Lehmann shift and the
//   difference of the means, the time B loses a start-up on average (a
//   slow path taken more often, or 400 ms taken more often than 300, moves
//   the mean where the median of the differences stays). The ranks say
//   whether B is slower, so one outlier does not; the mean says by how much.
// The tests are one family under Holm's method at 5 %, so that two sets
// from one distribution fail the gate at most about 5 % of the time as a
// whole however many figures there are. "Faster" is told the same way, in
// a family of its own, and never fails the gate.
#pragma once

#include "stats/comparison.h"
#include "stats/figures.h"
#include "stats/ranktests.h"

#include <QList>
#include <QString>

namespace zudhost {

class Statistics;

struct GateOptions
{
    Threshold threshold;
    int maxFailures = -1; // -1: the exact test; else at most this many of B's may fail
    bool allowMissing = false; // a figure only A has does not fail the gate
    double alpha = 0.05;
};

struct FigureResult
{
    QString label;
    Figure::Kind kind = Figure::Whole;
    bool gating = false;
    int countA = 0;
    int countB = 0;
    double medianA = 0;
    double medianB = 0;
    double meanA = 0;
    double meanB = 0;
    Shift shift; // both sets
    SlowerProbability slower; // both sets
    double size = 0; // the change the threshold is held against (slower: > 0)
    double thresholdMs = 0;
    double pMissing = 1; // only in A: the test of its absence from B
    bool missingFails = false; // only in A, and not by chance
    Verdict verdict = Verdict::TooFew;
    bool onlyA() const { return countA > 0 && countB == 0; }
    bool onlyB() const { return countB > 0 && countA == 0; }
};

struct GateResult
{
    // Start-ups that count for the failures (a start-up a log begins
    // inside is no start-up's failure), and those that did not complete.
    long long countedA = 0;
    long long failedA = 0;
    long long countedB = 0;
    long long failedB = 0;
    double pFailures = 1; // the exact test's, with maxFailures < 0
    bool failuresWorse = false;
    QList<FigureResult> figures; // A's order, then those only B has
    int tests = 0; // the size of Holm's family

    bool fails() const;
    QStringList slower() const; // gating figures
    QStringList faster() const;
    QStringList missing() const; // only in A, failing the gate
    QStringList onlyInA() const; // only in A, not failing it
    QStringList onlyInB() const;
    QStringList tooFew() const; // gating figures in both sets, too few to tell
};

GateResult gate(const Statistics& a, const Statistics& b, const GateOptions& options);

} // namespace zudhost
