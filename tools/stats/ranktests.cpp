#include "stats/ranktests.h"

#include "stats/comparison.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zudhost {

namespace {

double logChoose(long long n, long long k)
{
    return std::lgamma(double(n) + 1) - std::lgamma(double(k) + 1) - std::lgamma(double(n - k) + 1);
}

// The continued fraction of the regularized incomplete beta function
// (modified Lentz), converging for x < (a + 1) / (a + b + 2).
double betaFraction(double a, double b, double x)
{
    constexpr double tiny = 1e-300;
    double c = 1;
    double d = 1 - (a + b) * x / (a + 1);
    d = std::fabs(d) < tiny ? tiny : d;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 10000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
        d = 1 + aa * d;
        d = std::fabs(d) < tiny ? tiny : d;
        c = 1 + aa / c;
        c = std::fabs(c) < tiny ? tiny : c;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
        d = 1 + aa * d;
        d = std::fabs(d) < tiny ? tiny : d;
        c = 1 + aa / c;
        c = std::fabs(c) < tiny ? tiny : c;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < 1e-15)
            break;
    }
    return h;
}

// I_x(a, b).
double incompleteBeta(double a, double b, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b)
        + a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1) / (a + b + 2))
        return front * betaFraction(a, b, x) / a;
    return 1 - front * betaFraction(b, a, 1 - x) / b;
}

// The sum and the sum of squares of a set's placements.
struct Placements
{
    double sum = 0;
    double sumOfSquares = 0;
};

// For each x of `of` (sorted), #(y < x) + #(y == x) / 2 over `in` (sorted).
Placements placements(const Samples& of, const Samples& in)
{
    Placements p;
    std::size_t below = 0;
    std::size_t atOrBelow = 0;
    for (std::size_t i = 0; i < of.size(); ++i) {
        const float x = of[i];
        while (below < in.size() && in[below] < x)
            ++below;
        if (atOrBelow < below)
            atOrBelow = below;
        while (atOrBelow < in.size() && in[atOrBelow] <= x)
            ++atOrBelow;
        const double place = double(below) + double(atOrBelow - below) / 2;
        p.sum += place;
        p.sumOfSquares += place * place;
    }
    return p;
}

double sampleVariance(const Placements& p, double n)
{
    if (n < 2)
        return 0;
    return std::max(0.0, (p.sumOfSquares - p.sum * p.sum / n) / (n - 1));
}

// The one-sided p-values of the Mann–Whitney test for the count u (pairs
// with the one of B above, ties a half): exact without regard to ties where
// the sets are small enough, else the normal approximation with the tie
// correction left out (conservative) and a continuity correction.
void mannWhitneyTest(long long n, long long m, double u, double* slower, double* faster)
{
    const double nm = double(n) * double(m);
    if (mannWhitneyExact(n, m)) {
        const QVector<double> p = mannWhitneyDistribution(n, m);
        // A half from a tie is rounded towards the null's middle.
        const long long up = static_cast<long long>(std::floor(u));
        const long long down = static_cast<long long>(std::ceil(u));
        double atOrAbove = 0;
        double atOrBelow = 0;
        for (long long k = 0; k < p.size(); ++k) {
            if (k >= up)
                atOrAbove += p.at(int(k));
            if (k <= down)
                atOrBelow += p.at(int(k));
        }
        *slower = std::min(1.0, atOrAbove);
        *faster = std::min(1.0, atOrBelow);
        return;
    }
    const double sigma = std::sqrt(nm * double(n + m + 1) / 12.0);
    const double z = (u - nm / 2 - 0.5) / sigma;
    const double zf = (nm / 2 - u - 0.5) / sigma;
    *slower = 0.5 * std::erfc(z / std::sqrt(2.0));
    *faster = 0.5 * std::erfc(zf / std::sqrt(2.0));
}

} // namespace

double fisherWorse(long long failedA, long long countA, long long failedB, long long countB)
{
    const long long total = countA + countB;
    const long long failed = failedA + failedB;
    if (countB <= 0 || failedB <= 0)
        return 1;
    const double all = logChoose(total, countB);
    double p = 0;
    for (long long x = failedB; x <= std::min(failed, countB); ++x) {
        if (countB - x > total - failed)
            continue;
        p += std::exp(logChoose(failed, x) + logChoose(total - failed, countB - x) - all);
    }
    return std::min(1.0, p);
}

double studentCdf(double t, double df)
{
    const double tail = 0.5 * incompleteBeta(df / 2, 0.5, df / (df + t * t));
    return t >= 0 ? 1 - tail : tail;
}

double studentQuantile(double p, double df)
{
    if (p == 0.5)
        return 0;
    if (p < 0.5)
        return -studentQuantile(1 - p, df);
    double lo = 0;
    double hi = 1;
    while (studentCdf(hi, df) < p && hi < 1e12)
        hi *= 2;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; ++i) {
        const double mid = (lo + hi) / 2;
        (studentCdf(mid, df) < p ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

bool mannWhitneyExact(long long n, long long m)
{
    if (n < 1 || m < 1)
        return false;
    return n + m <= kExactLimit || (std::min(n, m) <= 20 && n * m <= 2000000);
}

QVector<double> mannWhitneyDistribution(long long n, long long m)
{
    if (!mannWhitneyExact(n, m))
        return {};
    // U is distributed alike for (n, m) and (m, n): the fewer steps.
    if (n > m)
        std::swap(n, m);
    const long long nm = n * m;
    // The counts of U: the coefficients of the Gaussian binomial
    // [n + m over n] in q, as the product of (1 - q^(m + i)) / (1 - q^i).
    QVector<double> f(int(nm + 1), 0.0);
    f[0] = 1;
    long long degree = 0;
    for (long long i = 1; i <= n; ++i) {
        const long long up = m + i;
        for (long long u = std::min(nm, degree + up); u >= up; --u)
            f[int(u)] -= f[int(u - up)];
        degree = std::min(nm, degree + m);
        for (long long u = i; u <= nm; ++u)
            f[int(u)] += f[int(u - i)];
    }
    const double total = std::accumulate(f.cbegin(), f.cend(), 0.0);
    for (double& v : f)
        v = std::max(0.0, v / total);
    return f;
}

SlowerProbability slowerProbability(const Samples& a, const Samples& b)
{
    SlowerProbability s;
    const double n = double(a.size());
    const double m = double(b.size());
    const Placements ofA = placements(a, b); // B below each of A
    const Placements ofB = placements(b, a); // A below each of B
    const double u = ofB.sum; // pairs with B above, ties a half
    s.estimate = u / (n * m);
    const double v1 = sampleVariance(ofA, n) / (m * m * n);
    const double v2 = sampleVariance(ofB, m) / (n * n * m);
    const double se = std::sqrt(v1 + v2);
    if (std::min(a.size(), b.size()) >= std::size_t(kBrunnerMunzelMin) && se > 0) {
        const double df = (v1 + v2) * (v1 + v2)
            / (v1 * v1 / (n - 1) + v2 * v2 / (m - 1));
        const double t = (s.estimate - 0.5) / se;
        s.brunnerMunzel = true;
        s.pSlower = 1 - studentCdf(t, df);
        s.pFaster = studentCdf(t, df);
        const double half = studentQuantile(0.975, df) * se;
        s.interval = true;
        s.low = std::max(0.0, s.estimate - half);
        s.high = std::min(1.0, s.estimate + half);
        return s;
    }
    // Too few for the t approximation, or no spread in the placements
    // (the sets apart, or one value throughout).
    mannWhitneyTest(a.size(), b.size(), u, &s.pSlower, &s.pFaster);
    return s;
}

QVector<bool> holm(const QVector<double>& p, double alpha)
{
    QVector<int> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&p](int x, int y) { return p.at(x) < p.at(y); });
    QVector<bool> rejected(p.size(), false);
    const int count = p.size();
    for (int r = 0; r < count; ++r) {
        if (!(p.at(order.at(r)) <= alpha / double(count - r)))
            break;
        rejected[order.at(r)] = true;
    }
    return rejected;
}

} // namespace zudhost
