/*
 * Estimates how far B is shifted from A using all pairwise differences b - a, without ever listing
 * them. Both sample sets must be sorted upwards, since the ends are taken as least and greatest
 * and the counting relies on the order. A wanted rank is found by halving the range of possible
 * doubles and counting the differences at or below each guess. The median rank gives the estimate,
 * and a critical rank from each end gives the interval around it. Thresholds and verdicts are then
 * read against that shift.
 */
#include "stats/comparison.h"

#include "stats/ranktests.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zudhost {

namespace {

// Doubles in an unsigned order that is their numeric order (finite ones).
std::uint64_t orderKey(double d)
{
    // A negative double's bits grow as its value falls, so they are all flipped; the others get
    // the top bit, which puts them above. -0 lands just below +0.
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

double fromOrderKey(std::uint64_t key)
{
    const std::uint64_t bits = (key >> 63) ? key & ~(std::uint64_t(1) << 63) : ~key;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// How many differences b - a are at most d. A difference of two floats is
// exact in a double, so the comparison is too.
long long countAtMost(const Samples& a, const Samples& b, double d)
{
    long long count = 0;
    std::size_t i = 0; // the first a with b - a <= d, for the current b
    const std::size_t n = a.size();
    for (std::size_t j = 0; j < b.size(); ++j) {
        const double bj = b[j];
        // As b grows, an a that was too small stays too small, so i never goes back and one count
        // costs a single pass over both. For a = {1, 3}, b = {2, 5} and d = 1, b = 2 adds 2 and b
        // = 5 adds 0.
        while (i < n && bj - double(a[i]) > d)
            ++i;
        count += static_cast<long long>(n - i);
    }
    return count;
}

double normalQuantile(double p)
{
    // Acklam's rational approximation, refined by one Newton step on erfc.
    static const double a[] = { -3.969683028665376e+01, 2.209460984245205e+02,
        -2.759285104469687e+02, 1.383577518672690e+02, -3.066479806614716e+01,
        2.506628277459239e+00 };
    static const double b[] = { -5.447609879822406e+01, 1.615858368580409e+02,
        -1.556989798598866e+02, 6.680131188771972e+01, -1.328068155288572e+01 };
    static const double c[] = { -7.784894002430293e-03, -3.223964580411365e-01,
        -2.400758277161838e+00, -2.549732539343734e+00, 4.374664141464968e+00,
        2.938163982698783e+00 };
    static const double d[] = { 7.784695709041462e-03, 3.224671290700398e-01,
        2.445134137142996e+00, 3.754408661907416e+00 };
    double x;
    // p must be above 0. The caller passes half of alpha, so there is a branch for the lower tail
    // and one for the middle, but none for the upper tail. An alpha of 0.05 gives p = 0.025, just
    // inside the middle, and about -1.96.
    if (p < 0.02425) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5])
            / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q
            / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

} // namespace

// k counts from 1 to the number of pairs, and neither set may be empty.
double kthDifference(const Samples& a, const Samples& b, long long k)
{
    // The smallest d with at least k differences at or below it is itself a
    // difference: search the doubles between the least and the greatest.
    std::uint64_t lo = orderKey(double(b[0]) - double(a.end()[-1]));
    std::uint64_t hi = orderKey(double(b.end()[-1]) - double(a[0]));
    // The answer stays between lo and hi. Each turn halves the range of 64-bit keys, so at most 64
    // counts are made however many pairs there are.
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (countAtMost(a, b, fromOrderKey(mid)) >= k)
            hi = mid;
        else
            lo = mid + 1;
    }
    // A difference of zero can be found as -0, which compares equal to +0 but has the lower key;
    // adding 0.0 makes it +0.
    return fromOrderKey(lo) + 0.0; // no -0
}

// Gives the largest k for which a rank below k has a chance of at most alpha / 2, or 0 when the
// sets are too small for an interval.
long long criticalRank(long long n, long long m, double alpha)
{
    if (n < 1 || m < 1)
        return 0;
    const long long nm = n * m;
    if (mannWhitneyExact(n, m)) {
        const QVector<double> p = mannWhitneyDistribution(n, m);
        double below = 0; // P(U <= k - 1)
        long long k = 0;
        // By the exact distribution at alpha 0.05, 3 against 3 gives 0, as U = 0 alone has 1/20; 4
        // against 4 gives 1, as 1/70 fits under 0.025 and 2/70 does not. The tiny factor keeps
        // rounding from refusing a sum equal to the limit.
        while (k < nm && below + p.at(int(k)) <= alpha / 2 * (1 + 1e-12)) {
            below += p.at(int(k));
            ++k;
        }
        return k;
    }
    const double sigma = std::sqrt(double(nm) * double(n + m + 1) / 12.0);
    const double z = -normalQuantile(alpha / 2);
    // For 20 against 20 this formula gives sigma 36.97 and 200 - 72.46 + 0.5, so k = 128.
    const long long k = static_cast<long long>(std::floor(double(nm) / 2 - z * sigma + 0.5));
    return std::max(0LL, k);
}

Shift hodgesLehmann(const Samples& a, const Samples& b)
{
    Shift shift;
    if (a.empty() || b.empty())
        return shift;
    const long long nm = static_cast<long long>(a.size()) * static_cast<long long>(b.size());
    // Of 15 differences the median is the 8th, of 16 the mean of the 8th and 9th.
    shift.estimate = nm % 2 == 1
        ? kthDifference(a, b, (nm + 1) / 2)
        : (kthDifference(a, b, nm / 2) + kthDifference(a, b, nm / 2 + 1)) / 2;
    const long long k = criticalRank(a.size(), b.size());
    // The estimate is kept even without an interval, so callers must look at enough before they
    // trust it.
    if (k < 1)
        return shift;
    shift.enough = true;
    shift.low = kthDifference(a, b, k);
    // The same rank counted from the top: with 16 differences and k = 1, the interval runs from
    // the 1st to the 16th.
    shift.high = kthDifference(a, b, nm + 1 - k);
    return shift;
}

QString Threshold::text() const
{
    const QString text = relative ? QStringLiteral("%1% of A's median").arg(value)
                                  : QStringLiteral("%1 ms").arg(value);
    return floorMs > 0 ? text + QStringLiteral(", at least %1 ms").arg(floorMs) : text;
}

// Takes "5%" or "20 ms", but no sign and no bare number. The threshold is left as it was when the
// text does not fit.
bool parseThreshold(const QString& text, Threshold* threshold)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*(%|ms)\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    threshold->relative = m.captured(2) == QLatin1String("%");
    threshold->value = m.captured(1).toDouble();
    // A share keeps the floor of a log's resolution; a time is taken as given.
    threshold->floorMs = threshold->relative ? 1 : 0;
    return true;
}

Verdict verdictOf(const Shift& shift, double thresholdMs)
{
    if (!shift.enough)
        return Verdict::TooFew;
    // The whole interval must lie above 0 and the estimate beyond the threshold: 2 to 8 ms around
    // 5 is slower at a threshold of 4, but no change at 5.
    if (shift.low > 0 && shift.estimate > thresholdMs)
        return Verdict::Slower;
    if (shift.high < 0 && -shift.estimate > thresholdMs)
        return Verdict::Faster;
    return Verdict::NoChange;
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::TooFew: return QStringLiteral("too few start-ups");
    case Verdict::NoChange: return QStringLiteral("no change");
    case Verdict::Slower: return QStringLiteral("slower");
    case Verdict::Faster: return QStringLiteral("faster");
    }
    return QString();
}

} // namespace zudhost
