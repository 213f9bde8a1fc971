// The tests the A/B gate decides by, each one-sided ("B is worse") and each
// free of any assumption on the shape of the times:
//
// - Fisher's exact test on the counts of start-ups that did not complete;
// - the Brunner–Munzel test on the probability that a start-up of B is
//   slower than one of A (ties counting half). It compares whole
//   distributions, so a slow path taken more often moves it as a shift
//   does, and it stays valid when the two sets differ in spread and in
//   size, where the Mann–Whitney test (and the Hodges–Lehmann interval
//   built on it) assumes one shape shifted;
// - below kBrunnerMunzelMin start-ups in a set, where the test's t
//   approximation is not to be trusted, the Mann–Whitney test, exact;
// - Holm's step-down method over a family of such tests, so that the whole
//   gate, not each figure, errs at most at the level asked for.
#pragma once

#include "stats/samples.h"

#include <QVector>

namespace zudhost {

constexpr int kBrunnerMunzelMin = 10;

// P(X >= failedB) for the failures of B when the failures of both sets are
// drawn at random among their start-ups (the hypergeometric tail).
double fisherWorse(long long failedA, long long countA, long long failedB, long long countB);

// Student's t distribution: P(T <= t) with df degrees of freedom (df > 0),
// and the t with P(T <= t) = p.
double studentCdf(double t, double df);
double studentQuantile(double p, double df);

// The exact null distribution of the Mann–Whitney count U (how many of the
// n * m pairs have the one of B above) of sets of n and m without ties:
// P(U = u) for u = 0 .. n * m; empty when the sets are too large for it
// (mannWhitneyExact()).
bool mannWhitneyExact(long long n, long long m);
QVector<double> mannWhitneyDistribution(long long n, long long m);

struct SlowerProbability
{
    bool interval = false; // the Brunner–Munzel interval is given
    double estimate = 0.5; // P(B > A) + P(B = A) / 2
    double low = 0; // its 95 % interval
    double high = 1;
    double pSlower = 1; // one-sided p of "B is slower" (estimate above 1/2)
    double pFaster = 1;
    bool brunnerMunzel = false; // false: the Mann–Whitney test gave the p-values
};

// Both sets sorted and not empty.
SlowerProbability slowerProbability(const Samples& a, const Samples& b);

// Which of the p-values Holm's method rejects at level alpha.
QVector<bool> holm(const QVector<double>& p, double alpha);

} // namespace zudhost
