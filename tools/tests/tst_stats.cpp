// Statistics over many start-ups: quantiles and the comparison against
// figures worked out here by other means (sorting, every pairwise
// difference, every arrangement of the ranks), the verdict on sets with a
// planted shift and on sets from one distribution, and --stats, --compare,
// --runs and --rows on the host's command line over generated logs: their
// figures against those the logs were generated with, the rows loaded into
// SQLite, the exit statuses and the messages for bad input.
#include "startup_log.h"
#include "run/runmodel.h"
#include "stats/abgate.h"
#include "stats/comparison.h"
#include "stats/figures.h"
#include "stats/ranktests.h"
#include "stats/runs.h"
#include "stats/samples.h"
#include "stats/statistics.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace zudhost;
using zudtest::GeneratedStartup;

namespace {

// Sorts first and narrows to float afterwards: rounding to float never swaps two values, so the
// samples are appended in ascending order and need no sort() here. defaultThreshold() appends out
// of order and has to call it.
Samples samplesOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    Samples samples;
    for (double v : values)
        samples.append(float(v));
    return samples;
}

// The quantile by its definition: the sorted values' h-th, h = (n - 1) p,
// between the two nearest ranks.
double quantileOf(std::vector<double> values, double p)
{
    // Needs at least one value: for an empty vector hi becomes -1 and the indexing below leaves
    // the vector. The empty case is checked apart, on quantile() itself, in
    // quantilesByDefinition().
    std::sort(values.begin(), values.end());
    // With four values and p = 0.9, h = 2.7: lo is 2, hi is 3, and the result is 0.3 of the third
    // value plus 0.7 of the fourth.
    const double h = (values.size() - 1) * p;
    const int lo = int(h);
    // For p = 1, h is n - 1 and lo + 1 would be one past the end. Held at the last index, hi
    // equals lo or carries no weight, so the maximum comes out exactly.
    const int hi = std::min<int>(lo + 1, int(values.size()) - 1);
    return values[lo] * (1 - (h - lo)) + values[hi] * (h - lo);
}

// Differences run B minus A, so a positive one means B is slower. Sorted, the element at index k -
// 1 is what kthDifference() has to return for rank k.
std::vector<double> allDifferences(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d;
    for (double y : b) {
        // Both values pass through float because samplesOf() stores floats. Subtracting the
        // unrounded doubles could differ in the last digits from what the code under test sees.
        for (double x : a)
            d.push_back(double(float(y)) - double(float(x)));
    }
    std::sort(d.begin(), d.end());
    return d;
}

// Skewed start-up times: a floor plus a log-normal tail, in whole ms.
std::vector<double> skewed(QRandomGenerator& random, int n, double floorMs, double scale)
{
    // Each value takes two draws from the shared generator, so the results depend on the seed and
    // on the order of the calls before this one. Adding a draw anywhere in a test shifts all the
    // sets drawn after it.
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        // Box-Muller from two uniforms.
        const double u = 1 - random.generateDouble();
        // generateDouble() returns values from 0 up to but not including 1. Taking it from 1 above
        // keeps u over 0, so the logarithm below is finite.
        const double v = random.generateDouble();
        // z is a standard normal value, and exp(0.5 z) has the median 1, so the median of the
        // results is near floorMs + scale. With 250 and 40, z = 0 gives 290 ms and z = 2 gives 250
        // + 40 * 2.718, rounded to 359 ms.
        const double z = std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
        // Whole milliseconds produce ties within and across sets, which the rank tests must cope
        // with. They are also exact as floats, so a comparison in double and one in float agree.
        values.push_back(std::round(floorMs + scale * std::exp(0.5 * z)));
    }
    return values;
}

// What a host process left behind. The exit code stays at -1, which no test expects, when the
// process did not finish in time or crashed, so a check of the exit code fails in those cases too.
struct HostRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the host under test to its end and collects both output streams. It blocks the calling
// test, and the host inherits this process's environment apart from the platform setting.
HostRun runHost(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform plugin lets the host run, and draw its charts, on a machine without
    // a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZUD_HOST_PATH), arguments);
    HostRun run;
    // The limit is four minutes. After the kill the second wait lets the process end before the
    // QProcess is destroyed, and the untouched run is returned with exit code -1 and empty output.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit. A crash is turned into -1 so
    // that it cannot pass for one of the host's own statuses 0, 1 or 2.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// True only when the file was opened and took all the bytes; empty data counts as success, which
// badInput() needs for its empty file. The file is flushed and closed on return, before a host is
// started to read it.
bool writeFile(const QString& name, const QByteArray& data)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Writes the start-ups into logs of perLog start-ups each (the last may hold
// fewer), with other programs' lines between them.
QStringList writeLogs(const QString& dir, const QList<GeneratedStartup>& startups, int perLog)
{
    // The names come back in the order written, so files.at(k) holds the start-ups from k * perLog
    // on. Any failed write gives an empty list, which callers check for.
    QStringList files;
    for (int from = 0; from < startups.size(); from += perLog) {
        QByteArray text;
        for (int i = from; i < std::min<int>(from + perLog, startups.size()); ++i) {
            // A line without the sequencer's tag before each start-up makes the host pick its own
            // lines out of a mixed log.
            text += "launcher: compositor ready\n";
            // The second argument begins again at 10 in each file and grows by 10 for each
            // start-up in it, which sets the start-ups of one log apart in time.
            text += zudtest::startupLog(startups.at(i), 10.0 * (i - from + 1));
        }
        // The number is padded to three digits, so that for up to 1000 logs the name order in
        // which the host reads a directory is also the order of writing. Tests rely on that when
        // they work out which log holds a given start-up.
        const QString name = QDir(dir).filePath(QStringLiteral("device-%1.log").arg(files.size(), 3, 10, QLatin1Char('0')));
        if (!writeFile(name, text))
            return {};
        files.append(name);
    }
    return files;
}

// The rows of --stats' table: label -> count, min, median, p90, p99, max.
QHash<QString, QStringList> statsTable(const QString& out)
{
    // The label is matched lazily and may hold blanks itself; what ends it is that exactly six
    // numeric columns must follow up to the end of the line. Other lines of the report do not have
    // this shape and are passed over.
    static const QRegularExpression row(QStringLiteral(
        "^    (\\S.*?)\\s+(\\d+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)$"));
    QHash<QString, QStringList> table;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        // capturedTexts() starts with the whole match and the label, and mid(2) drops both. Index
        // 0 is then the count, 1 the minimum, 2 the median, 3 p90, 4 p99 and 5 the maximum, all
        // still as text.
        if (m.hasMatch())
            table.insert(m.captured(1), m.capturedTexts().mid(2));
    }
    return table;
}

// Formats as the report's table does, with one decimal, so that expected figures can be compared
// as text.
QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

// A set of generated start-ups: figures from skewed distributions, shifted.
QList<GeneratedStartup> generated(quint32 seed, int n, double directShift = 0)
{
    // One generator feeds the three sets in a fixed order, so a seed always gives the same
    // start-ups. directShift only moves the floor of the direct stage: two calls that differ in it
    // alone have the same tails and the same other stages.
    QRandomGenerator random(seed);
    // The medians lie near 290 ms here, 460 ms for the normal stage and 40 ms for storage. A shift
    // of 60 is thus about a fifth of the direct stage but only about 8 % of the whole start-up.
    const std::vector<double> direct = skewed(random, n, 250 + directShift, 40);
    const std::vector<double> normal = skewed(random, n, 400, 60);
    const std::vector<double> storage = skewed(random, n, 30, 10);
    QList<GeneratedStartup> startups;
    for (int i = 0; i < n; ++i) {
        GeneratedStartup s;
        s.directMs = direct[i];
        s.normalMs = normal[i];
        s.storageMs = storage[i];
        // Every fourth start-up, beginning with the first, is held by the camera. Of 57 that makes
        // 15 for the camera and 42 for the vehicle service, which gives the held-by counts a known
        // split.
        s.directHeldBy = i % 4 == 0 ? QStringLiteral("camera") : QStringLiteral("vehicle");
        startups.append(s);
    }
    return startups;
}

// Midranks of values: ties share the mean of their ranks (from 1).
std::vector<double> midranks(const std::vector<double>& values)
{
    // Sorts indices instead of the values, so that the ranks can be written back in the caller's
    // order. For 300, 400, 300, 500 the result is 1.5, 3, 1.5, 4.
    std::vector<int> order(values.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int x, int y) { return values[x] < values[y]; });
    std::vector<double> ranks(values.size());
    for (size_t i = 0; i < order.size();) {
        // i to j - 1 is a run of equal values, which hold the ranks i + 1 to j. The mean of the
        // first and last rank is the mean of them all: for a tie over the first two places (1 + 2)
        // / 2 = 1.5.
        size_t j = i;
        while (j < order.size() && values[order[j]] == values[order[i]])
            ++j;
        for (size_t k = i; k < j; ++k)
            ranks[order[k]] = (double(i + 1) + double(j)) / 2;
        // Goes on behind the run of ties. j is at least i + 1, since a value equals itself, so the
        // loop always advances.
        i = j;
    }
    return ranks;
}

// Student's t by its density, integrated (Simpson's rule) from 0.
double tCdfByDensity(double t, double df)
{
    // The gamma functions are taken as logarithms and subtracted before the exponential, because
    // for a large df each alone would overflow a double while their ratio stays small.
    const double c = std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2)) / std::sqrt(df * M_PI);
    auto density = [&](double x) { return c * std::pow(1 + x * x / df, -(df + 1) / 2); };
    // Simpson's rule needs an even number of steps. So many of them keep the error far below the
    // 1e-6 with which slowerProbabilityAgainstReference() compares.
    const int steps = 20000;
    const double h = std::fabs(t) / steps;
    double sum = density(0) + density(std::fabs(t));
    // The end points were added once above; in between, odd points weigh 4 and even ones 2.
    for (int i = 1; i < steps; ++i)
        sum += density(i * h) * (i % 2 ? 4 : 2);
    const double half = sum * h / 3;
    // The density is symmetric about 0, so half of the probability lies below 0 and the integral
    // is added or taken away by the sign of t. For t = 0 the step is 0 and the result is exactly
    // 0.5.
    return t >= 0 ? 0.5 + half : 0.5 - half;
}

// The Brunner–Munzel test as its authors write it: from the midranks of
// the pooled and of each set's own values.
struct BrunnerMunzel
{
    // estimate is the chance that a start-up of B takes longer than one of A, a tie counting half;
    // low and high bound it at 95 %. pSlower is one-sided and small when B is slower.
    double estimate, low, high, pSlower;
};

// Each set needs at least two values, because the variances divide by n - 1. The sets must also
// overlap: when all of one lie below all of the other, both variances are 0 and the standard error
// divides by 0.
BrunnerMunzel brunnerMunzelByRanks(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n1 = a.size();
    const double n2 = b.size();
    const double total = n1 + n2;
    // A's values come first, so r[i] is the pooled rank of a[i] and r[a.size() + j] that of b[j].
    // The loops below depend on this layout.
    std::vector<double> pooled = a;
    pooled.insert(pooled.end(), b.begin(), b.end());
    const std::vector<double> r = midranks(pooled);
    const std::vector<double> r1 = midranks(a);
    const std::vector<double> r2 = midranks(b);
    double mean1 = 0;
    double mean2 = 0;
    for (size_t i = 0; i < a.size(); ++i)
        mean1 += r[i] / n1;
    for (size_t j = 0; j < b.size(); ++j)
        mean2 += r[a.size() + j] / n2;
    // A value's pooled rank less its rank in its own set is the number of the other set's values
    // below it, ties as halves. s1 and s2 are the sample variances of these counts for A and for
    // B.
    double s1 = 0;
    double s2 = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s1 += std::pow(r[i] - r1[i] - mean1 + (n1 + 1) / 2, 2) / (n1 - 1);
    for (size_t j = 0; j < b.size(); ++j)
        s2 += std::pow(r[a.size() + j] - r2[j] - mean2 + (n2 + 1) / 2, 2) / (n2 - 1);
    // total - n1 is the size of B, so this turns the variance of counts out of n2 into the
    // variance of shares between 0 and 1.
    const double sigma1 = s1 / ((total - n1) * (total - n1));
    const double sigma2 = s2 / ((total - n2) * (total - n2));
    const double se = std::sqrt(sigma1 / n1 + sigma2 / n2);
    // The degrees of freedom follow Welch and Satterthwaite, which lets the two sets differ in
    // spread and size. The smaller set with the larger variance pulls df down and widens the
    // interval.
    const double df = std::pow(s1 / (total - n1) + s2 / (total - n2), 2)
        / (std::pow(s1 / (total - n1), 2) / (n1 - 1) + std::pow(s2 / (total - n2), 2) / (n2 - 1));
    BrunnerMunzel bm;
    // Takes B's mean rank less the mean it would have within B alone and divides by A's size. For
    // A = 1, 2 and B = 3, 4 the mean rank is 3.5, and (3.5 - 1.5) / 2 = 1: B is always the larger.
    bm.estimate = (mean2 - (n2 + 1) / 2) / n1;
    bm.pSlower = 1 - tCdfByDensity((bm.estimate - 0.5) / se, df);
    double lo = 0;
    double hi = 100;
    // Halves the range 0 to 100 a hundred times to find the 97.5 % point of the t distribution. lo
    // stays below that point and hi at or above it, so afterwards lo is the factor for the
    // interval to within rounding.
    for (int i = 0; i < 100; ++i)
        (tCdfByDensity((lo + hi) / 2, df) < 0.975 ? lo : hi) = (lo + hi) / 2;
    // The interval is symmetric about the estimate and can reach beyond what a probability can be,
    // so both ends are cut off at 0 and 1.
    bm.low = std::max(0.0, bm.estimate - lo * se);
    bm.high = std::min(1.0, bm.estimate + lo * se);
    return bm;
}

// Puts figures made in memory into the form gate() takes, with no log or host process in between.
// All start-ups belong to one source and are numbered from 1; finish() follows the last add().
Statistics statisticsOf(const QList<StartupFigures>& startups)
{
    Statistics s;
    const int source = s.addSource(QStringLiteral("drawn"), false);
    for (int i = 0; i < startups.size(); ++i)
        s.add({ source, i + 1, QString() }, startups.at(i));
    s.finish();
    return s;
}

// The whole start-up is a fixed 2.5 ms plus both stages. It counts the direct stage even when
// withDirect leaves that figure out, so a set lacking the stage's figure does not look faster as a
// whole.
StartupFigures figuresOf(double direct, double normal, bool withDirect = true)
{
    StartupFigures f;
    f.figures.append({ Figure::Whole, "startup_ms", "Whole start-up", 2.5 + direct + normal });
    if (withDirect)
        f.figures.append({ Figure::Stage, "DirectStage_start_to_ready_ms", "DirectStage start to ready", direct });
    f.figures.append({ Figure::Stage, "NormalStage_start_to_ready_ms", "NormalStage start to ready", normal });
    return f;
}

} // namespace

// The tests up to restartFigures() call the statistics code directly; most of the later ones start
// the host and read its output. A slot ending in _data fills the table for the slot of the same
// name, which runs once per row and fetches the columns by their names.
class TestStats : public QObject
{
    Q_OBJECT

private slots:
    void quantilesByDefinition_data();
    void quantilesByDefinition();
    void shiftAgainstEveryDifference_data();
    void shiftAgainstEveryDifference();
    void criticalRankAgainstEveryArrangement_data();
    void criticalRankAgainstEveryArrangement();
    void plantedShiftIsFound_data();
    void plantedShiftIsFound();
    void oneDistributionIsNoChange();
    void thresholds_data();
    void thresholds();
    void defaultThreshold();
    void oneAgainstMany_data();
    void oneAgainstMany();
    void fisherAgainstEveryArrangement_data();
    void fisherAgainstEveryArrangement();
    void slowerProbabilityAgainstReference_data();
    void slowerProbabilityAgainstReference();
    void smallSetsAgainstEveryArrangement_data();
    void smallSetsAgainstEveryArrangement();
    void holmAgainstAdjustedP();
    void gateOnOneDistribution();
    void figureOnlyInA_data();
    void figureOnlyInA();
    void heldBy();
    void restartFigures();

    void statsMatchTheGeneratedStartups();
    void rowsLoadIntoSqlite();
    void compareExitStatus_data();
    void compareExitStatus();
    void repeatedRuns();
    void runsInterleaveAndTimeOut();
    void rowsLoadIntoDuckDb();
    void rowsWithSpecialCharacters();
    void inputsOfEveryKind();
    void wholeStartupFromItsFirstLine_data();
    void wholeStartupFromItsFirstLine();
    void journalStartupsByBootId();
    void badInput_data();
    void badInput();
    void chartOfTheDistributions();
};

void TestStats::quantilesByDefinition_data()
{
    // One value leaves nothing to interpolate between, two interpolate at every share between 0
    // and 1, and 101 against 1000 sets a median that is a value itself against one that is a mean.
    QTest::addColumn<int>("n");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("odd") << 101;
    QTest::newRow("even") << 1000;
}

void TestStats::quantilesByDefinition()
{
    QFETCH(int, n);
    // The count is the seed, so each row draws its own values and repeats them on every run.
    QRandomGenerator random(n);
    const std::vector<double> values = skewed(random, n, 100, 30);
    const Samples samples = samplesOf(values);
    // 0 and 1 must give the minimum and the maximum, the two ends at which interpolation could
    // reach beyond the samples.
    for (double p : { 0.0, 0.5, 0.9, 0.99, 1.0 })
        QCOMPARE(quantile(samples, p), quantileOf(values, p));
    // The median of an even count: the mean of the middle two.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // For 1000 values this is the mean of sorted[499] and sorted[500]; for 101 it is sorted[50].
    // It checks quantileOf() as well, which the loop above takes as its yardstick.
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    QCOMPARE(quantile(samples, 0.5), median);
    // No samples must give NaN, not 0, which could be taken for a measured time.
    QVERIFY(std::isnan(quantile(Samples(), 0.5)));
}

void TestStats::shiftAgainstEveryDifference_data()
{
    // The names give n and m as drawn. The test adds one more value to B, so the row with 5 and 5
    // in fact compares 5 with 6 start-ups and has 30 differences.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<double>("shift");
    QTest::newRow("5 and 5") << 5 << 5 << 10.0;
    QTest::newRow("7 and 12, ties") << 7 << 12 << 0.0;
    QTest::newRow("40 and 31") << 40 << 31 << -25.0;
    QTest::newRow("60 and 60, past the exact limit") << 60 << 60 << 3.0;
}

void TestStats::shiftAgainstEveryDifference()
{
    QFETCH(int, n);
    QFETCH(int, m);
    QFETCH(double, shift);
    QRandomGenerator random(n * 100 + m);
    const std::vector<double> a = skewed(random, n, 300, 20);
    std::vector<double> b = skewed(random, m, 300 + shift, 20);
    // The copied value makes at least one difference exactly 0, and B now holds m + 1 values,
    // which is the size criticalRank() has to be given below.
    b.push_back(a.front()); // a tie across the sets
    const Samples sa = samplesOf(a);
    const Samples sb = samplesOf(b);
    // The full list is the yardstick: n * (m + 1) differences, 3660 for the largest row, which is
    // still quick to sort.
    const std::vector<double> d = allDifferences(a, b);
    const long long nm = static_cast<long long>(d.size());
    // Ranks count from 1: the smallest, one a third of the way up, one at the middle and the
    // largest. The lower bound of 1 keeps the index d[k - 1] from falling below 0.
    for (long long k : { 1LL, nm / 3, nm / 2, nm })
        QCOMPARE(kthDifference(sa, sb, std::max(1LL, k)), d[size_t(std::max(1LL, k) - 1)]);

    const Shift s = hodgesLehmann(sa, sb);
    // With an even number of differences the estimate is the mean of the middle two, as for any
    // median.
    const double median = nm % 2 ? d[size_t(nm / 2)] : (d[size_t(nm / 2 - 1)] + d[size_t(nm / 2)]) / 2;
    QCOMPARE(s.estimate, median);
    QVERIFY(s.enough);
    // The interval runs from the k-th smallest to the k-th largest difference. With 30 differences
    // and k = 4 these are d[3] and d[26], each with three differences beyond it.
    const long long k = criticalRank(n, m + 1);
    QCOMPARE(s.low, d[size_t(k - 1)]);
    QCOMPARE(s.high, d[size_t(nm - k)]);
    QVERIFY(s.low <= s.estimate && s.estimate <= s.high);
}

void TestStats::criticalRankAgainstEveryArrangement_data()
{
    // A rank of 0 means that even the most extreme arrangement is likelier than 2.5 %, so no
    // interval can be given.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("tableRank"); // -1: not in the table
    // Two-sided 5 %: the published critical values of U are 2 (5, 5), 0 (3, 5)
    // and 8 (6, 8); the interval's rank is one more. Too few for any: (2, 3).
    QTest::newRow("5 and 5") << 5 << 5 << 3;
    // Of the 56 ways to place 3 among 8, one has U = 0, which is 1.8 %, and two have U of at most
    // 1, which is 3.6 %. Only the first stays within 2.5 %, so the rank is 1.
    QTest::newRow("3 and 5") << 3 << 5 << 1;
    QTest::newRow("6 and 8") << 6 << 8 << 9;
    QTest::newRow("2 and 3") << 2 << 3 << 0;
    // The edges of the sets too small for any interval (docs/compare.md).
    QTest::newRow("2 and 7, too few") << 2 << 7 << 0;
    // U = 0 has a chance of 1 in 45 here, 2.2 %, which is just within 2.5 %. With 2 and 7 it is 1
    // in 36, 2.8 %, and no rank is left.
    QTest::newRow("2 and 8") << 2 << 8 << 1;
    QTest::newRow("3 and 4, too few") << 3 << 4 << 0;
    // This row has no table value and is checked against the enumeration alone.
    QTest::newRow("4 and 9") << 4 << 9 << -1;
}

void TestStats::criticalRankAgainstEveryArrangement()
{
    QFETCH(int, n);
    QFETCH(int, m);
    QFETCH(int, tableRank);
    // U for every choice of A's ranks among n + m: how many B rank below each A.
    std::vector<long long> counts(size_t(n * m + 1), 0);
    long long total = 0;
    // Each mask with n bits set is one way to give A its ranks, the lowest bit being the lowest
    // rank. The work doubles with each start-up; the largest row has 14, which is 16384 masks.
    for (unsigned mask = 0; mask < (1u << (n + m)); ++mask) {
        if (__builtin_popcount(mask) != n)
            continue;
        // For the mask 1010 with two of each, read from the lowest bit, the order is B, A, B, A.
        // The first A has one B below it and the second has two, so u = 3.
        int u = 0;
        int bBelow = 0;
        for (int i = 0; i < n + m; ++i) {
            if (mask & (1u << i))
                u += bBelow;
            else
                ++bBelow;
        }
        ++counts[size_t(u)];
        ++total;
    }
    long long k = 0;
    long long below = 0;
    // Counts how many values of U, from 0 up, fit together into the lower 2.5 %. The sum is tested
    // with the next count already in it, so k stops before the value that would pass the limit.
    while (k < n * m && double(below + counts[size_t(k)]) / double(total) <= 0.025)
        below += counts[size_t(k++)];
    // The counts are exact integers and only the shares are doubles, so this holds for each row,
    // in the table or not.
    QCOMPARE(criticalRank(n, m), k);
    if (tableRank >= 0)
        QCOMPARE(criticalRank(n, m), (long long)tableRank);
}

void TestStats::plantedShiftIsFound_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("shift");
    // The verdict is carried as an int, which a test table takes without a metatype declaration.
    QTest::addColumn<int>("verdict");
    QTest::newRow("15 % slower, 30 a set") << 30 << 45.0 << int(Verdict::Slower);
    QTest::newRow("10 % faster, 200 a set") << 200 << -30.0 << int(Verdict::Faster);
    // A's median is near 300 ms, so the default threshold is about 15 ms. With 2000 start-ups a
    // side a shift of 9 ms shows clearly, and still has to be reported as no change.
    QTest::newRow("3 % slower, under the threshold") << 2000 << 9.0 << int(Verdict::NoChange);
    // Of the 20 ways to place 3 among 6 one has U = 0, which is 5 % and over the 2.5 % allowed.
    // Even a shift of 100 ms must not get a verdict then.
    QTest::newRow("3 a set, too few") << 3 << 100.0 << int(Verdict::TooFew);
}

void TestStats::plantedShiftIsFound()
{
    QFETCH(int, n);
    QFETCH(double, shift);
    QFETCH(int, verdict);
    QRandomGenerator random(7);
    // A and B come one after the other from the same generator, so they are different draws and
    // not the same values moved by the shift.
    const Samples a = samplesOf(skewed(random, n, 280, 20));
    const Samples b = samplesOf(skewed(random, n, 280 + shift, 20));
    const Shift s = hodgesLehmann(a, b);
    Threshold threshold; // 5 %
    // The threshold is worked out from A's median, since A is the set compared against.
    QCOMPARE(int(verdictOf(s, threshold.ms(quantile(a, 0.5)))), verdict);
    // When a shift is found, the interval must also hold the shift that was planted. The row under
    // the threshold is left out, and so is the one with too few start-ups, which has no interval.
    if (s.enough && verdict != int(Verdict::NoChange))
        QVERIFY2(s.low <= shift && shift <= s.high,
            qPrintable(QStringLiteral("%1 .. %2").arg(s.low).arg(s.high)));
}

void TestStats::oneDistributionIsNoChange()
{
    // 100 seeded trials: both sets from one distribution. With no threshold
    // the interval alone misses zero in about 5 of them; with the default
    // threshold hardly ever.
    int noChange = 0;
    int intervalHoldsZero = 0;
    for (quint32 trial = 0; trial < 100; ++trial) {
        // Fixed seeds make the counts below the same on each run, so the test cannot fail by
        // chance.
        QRandomGenerator random(1000 + trial);
        const Samples a = samplesOf(skewed(random, 40, 300, 25));
        const Samples b = samplesOf(skewed(random, 40, 300, 25));
        const Shift s = hodgesLehmann(a, b);
        // The comparison adds 1 for no change only. A verdict of too few start-ups would not count
        // and would pull the total down.
        noChange += verdictOf(s, Threshold().ms(quantile(a, 0.5))) == Verdict::NoChange;
        intervalHoldsZero += s.low <= 0 && 0 <= s.high;
    }
    // Both limits leave room around the expected counts: the interval alone should hold zero in
    // about 95 of the 100 trials, and 90 are asked for.
    QVERIFY2(noChange >= 95, qPrintable(QString::number(noChange)));
    QVERIFY2(intervalHoldsZero >= 90, qPrintable(QString::number(intervalHoldsZero)));
}

void TestStats::thresholds_data()
{
    // The unit is required and only % and ms are taken; a blank before it is allowed. The value
    // column is the number as written, not a share of 1.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<double>("value");
    QTest::newRow("share") << "5%" << true << true << 5.0;
    QTest::newRow("share with a fraction") << "0.5 %" << true << true << 0.5;
    QTest::newRow("time") << "20ms" << true << false << 20.0;
    QTest::newRow("time with a blank") << "20 ms" << true << false << 20.0;
    QTest::newRow("no unit") << "20" << false << false << 0.0;
    QTest::newRow("seconds") << "2s" << false << false << 0.0;
    QTest::newRow("negative") << "-5%" << false << false << 0.0;
}

void TestStats::thresholds()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, relative);
    QFETCH(double, value);
    Threshold t;
    QCOMPARE(parseThreshold(text, &t), valid);
    // For text that is refused only the return value is checked, not what is left in t.
    if (!valid)
        return;
    QCOMPARE(t.relative, relative);
    QCOMPARE(t.value, value);
    // A share keeps the 1 ms floor; a time is taken as given.
    QCOMPARE(t.ms(10), relative ? std::max(1.0, value / 10) : value);
    // Of 1000 ms a share of 5 % is 5 * 10 = 50 ms, well over the floor. Of the 10 ms above it is
    // 0.5 ms, which the floor raises to 1 ms. A time such as 20ms gives 20 for both.
    QCOMPARE(t.ms(1000), relative ? value * 10 : value);
}

// The default: 5 % of A's median, at least 1 ms.
void TestStats::defaultThreshold()
{
    const Threshold t;
    // 5 % of 400 ms is 20 ms. 5 % of 0.3 ms would be 0.015 ms, so the floor of 1 ms takes its
    // place.
    QCOMPARE(t.ms(400), 20.0);
    QCOMPARE(t.ms(0.3), 1.0);
    QCOMPARE(t.text(), QStringLiteral("5% of A's median, at least 1 ms"));
    // A shift of a tenth of a millisecond in a sub-millisecond figure, beyond
    // doubt with 2,000 start-ups a side, is no change.
    Samples a;
    Samples b;
    // A runs over 0.300 to 0.349 ms and B over 0.400 to 0.449 ms, each value 40 times. All of B
    // lies above all of A, so no doubt is left about the shift itself.
    for (int i = 0; i < 2000; ++i) {
        a.append(0.3f + 0.001f * (i % 50));
        b.append(0.4f + 0.001f * (i % 50));
    }
    // The values repeat in cycles of 50 and were not appended in order, unlike those from
    // samplesOf(). They have to be sorted before a quantile or a shift is taken from them.
    a.sort();
    b.sort();
    const Shift s = hodgesLehmann(a, b);
    // The interval lies wholly above 0, so the threshold alone is what turns the verdict below
    // into no change.
    QVERIFY(s.enough && s.low > 0);
    QCOMPARE(verdictOf(s, t.ms(quantile(a, 0.5))), Verdict::NoChange);
}

// 1 against many: the exact distribution of U for n = 1 is uniform on
// 0 .. m, so the interval's rank is the largest k with k / (m + 1) <= 2.5 %.
void TestStats::oneAgainstMany_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::newRow("1 and 100") << 1 << 100;
    QTest::newRow("1 and 1000") << 1 << 1000;
    // With 1 and 39 the lowest rank has a chance of 1 in 40, exactly 2.5 %, and is still allowed.
    // With 1 and 38 it is 1 in 39, 2.56 %, and there is no interval.
    QTest::newRow("1 and 39, the least") << 1 << 39;
    QTest::newRow("1 and 38, too few") << 1 << 38;
}

void TestStats::oneAgainstMany()
{
    QFETCH(int, n);
    QFETCH(int, m);
    // For m = 39 the product is 1 on paper but may fall a hair short of it in binary; the small
    // addition keeps floor() from making that 0. For m = 100 the rank is floor(2.525) = 2.
    const long long expected = static_cast<long long>(std::floor(0.025 * (m + 1) + 1e-9));
    QCOMPARE(criticalRank(n, m), expected);
    // The rank must not depend on which of the two sets is the single start-up.
    QCOMPARE(criticalRank(m, n), expected);
    QRandomGenerator random(m);
    // A takes the m values and B the single one, the way a new start-up is held against a history.
    // enough must be true exactly when a rank of 1 or more exists.
    const Samples a = samplesOf(skewed(random, m, 300, 20));
    const Samples b = samplesOf({ 310 });
    const Shift s = hodgesLehmann(a, b);
    QCOMPARE(s.enough, expected >= 1);
}

// Fisher's test against the share of every way to place the failures among
// the start-ups with at least as many of them in B.
void TestStats::fisherAgainstEveryArrangement_data()
{
    QTest::addColumn<int>("failedA");
    QTest::addColumn<int>("countA");
    QTest::addColumn<int>("failedB");
    QTest::addColumn<int>("countB");
    // With no failure at all there is one arrangement, and it has as many in B as was seen, so the
    // result must be 1 and not a division by 0.
    QTest::newRow("none failed") << 0 << 6 << 0 << 6;
    // Three failures among 12 start-ups can fall in 220 ways, and in 20 of them all three are in
    // B. The probability is 20 / 220, about 9 %.
    QTest::newRow("B 3 of 6, A none") << 0 << 6 << 3 << 6;
    QTest::newRow("both some") << 2 << 7 << 4 << 7;
    QTest::newRow("B fewer") << 4 << 8 << 1 << 6;
    // The far end: only 1 of the 2002 ways to place five failures among 14 puts them all in B.
    QTest::newRow("every one of B") << 0 << 9 << 5 << 5;
}

void TestStats::fisherAgainstEveryArrangement()
{
    QFETCH(int, failedA);
    QFETCH(int, countA);
    QFETCH(int, failedB);
    QFETCH(int, countB);
    const int total = countA + countB;
    const int failed = failedA + failedB;
    long long all = 0;
    long long asMany = 0;
    // A set bit is a failed start-up. The low countA bits stand for A and those above for B, and
    // masks with another number of failures than observed are skipped, as the test holds that
    // total fixed.
    for (unsigned mask = 0; mask < (1u << total); ++mask) {
        if (__builtin_popcount(mask) != failed)
            continue;
        ++all;
        asMany += __builtin_popcount(mask >> countA) >= failedB; // B: the high bits
    }
    // The test is one-sided: arrangements with fewer failures in B do not count as extreme, so the
    // row where B fails less often gives a large probability.
    QVERIFY(qAbs(fisherWorse(failedA, countA, failedB, countB) - double(asMany) / double(all)) < 1e-12);
}

void TestStats::slowerProbabilityAgainstReference_data()
{
    // Both sets have 10 values or more in each row, where slowerProbability() is expected to use
    // the Brunner–Munzel test; the smaller sets have a test of their own below.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<double>("shift");
    QTest::addColumn<double>("spreadB"); // B's scale against A's
    QTest::addColumn<bool>("twoValues"); // ties throughout: 300 or 400 ms
    QTest::newRow("12 and 15, shifted") << 12 << 15 << 15.0 << 1.0 << false;
    QTest::newRow("40 and 10, B spread 3 times") << 40 << 10 << 0.0 << 3.0 << false;
    QTest::newRow("30 and 30, two values") << 30 << 30 << 0.0 << 1.0 << true;
    QTest::newRow("200 and 150, faster") << 200 << 150 << -8.0 << 1.0 << false;
}

void TestStats::slowerProbabilityAgainstReference()
{
    QFETCH(int, n);
    QFETCH(int, m);
    QFETCH(double, shift);
    QFETCH(double, spreadB);
    QFETCH(bool, twoValues);
    QRandomGenerator random(n * 1000 + m);
    std::vector<double> a;
    std::vector<double> b;
    // A takes 400 ms in about 20 % of its start-ups and B in about 60 %. The expected estimate is
    // 0.6 * 0.8 for B slower plus half of the 0.44 for ties, 0.7, though the median difference is
    // 0.
    if (twoValues) {
        for (int i = 0; i < n; ++i)
            a.push_back(random.generateDouble() < 0.2 ? 400 : 300);
        for (int j = 0; j < m; ++j)
            b.push_back(random.generateDouble() < 0.6 ? 400 : 300);
    } else {
        a = skewed(random, n, 300, 20);
        // B's floor is lowered so that a wider spread keeps the median. For spreadB = 3 it is 300
        // - 40 = 260, and with a scale of 60 the median is 320, the same as A's 300 + 20. Only the
        // spread then differs.
        b = skewed(random, m, 300 + shift - 20 * (spreadB - 1), 20 * spreadB);
    }
    const SlowerProbability s = slowerProbability(samplesOf(a), samplesOf(b));
    const BrunnerMunzel reference = brunnerMunzelByRanks(a, b);
    // The estimate by its definition too: every pair.
    double pairs = 0;
    // Compares each start-up of A with each of B, a tie counting as half. This uses no ranks, so
    // it checks both the code under test and the reference above.
    for (double x : a) {
        for (double y : b)
            pairs += y > x ? 1 : y == x ? 0.5 : 0;
    }
    QVERIFY(s.brunnerMunzel && s.interval);
    QCOMPARE(s.estimate, pairs / (double(n) * m));
    QVERIFY2(qAbs(s.estimate - reference.estimate) < 1e-12, qPrintable(QString::number(reference.estimate)));
    // The p-values and the interval get a looser bound than the estimate, because the reference
    // takes them from a numeric integral while the estimate needs plain arithmetic only.
    QVERIFY2(qAbs(s.pSlower - reference.pSlower) < 1e-6,
        qPrintable(QStringLiteral("%1 against %2").arg(s.pSlower).arg(reference.pSlower)));
    // The two one-sided p-values of this test add up to 1, unlike those for small sets, where the
    // observed arrangement counts in both.
    QVERIFY2(qAbs(s.pFaster - (1 - reference.pSlower)) < 1e-6, qPrintable(QString::number(s.pFaster)));
    QVERIFY2(qAbs(s.low - reference.low) < 1e-6 && qAbs(s.high - reference.high) < 1e-6,
        qPrintable(QStringLiteral("%1 .. %2 against %3 .. %4")
                       .arg(s.low).arg(s.high).arg(reference.low).arg(reference.high)));
}

// Below kBrunnerMunzelMin a set: the Mann–Whitney test's p-values, against
// the share of every arrangement of the ranks with as large a count.
void TestStats::smallSetsAgainstEveryArrangement_data()
{
    // No set here has more than 9 values. The largest row has 18 start-ups, which is 262144 masks
    // to go through, 48620 of them with nine bits set.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<double>("shift");
    QTest::newRow("4 and 6, slower") << 4 << 6 << 30.0;
    QTest::newRow("7 and 5, faster") << 7 << 5 << -15.0;
    QTest::newRow("9 and 9, the same") << 9 << 9 << 0.0;
}

void TestStats::smallSetsAgainstEveryArrangement()
{
    QFETCH(int, n);
    QFETCH(int, m);
    QFETCH(double, shift);
    QRandomGenerator random(n * 10 + m);
    // Distinct values: no ties.
    std::vector<double> a;
    std::vector<double> b;
    // The values are left unrounded here, unlike those from skewed(), whose whole milliseconds
    // would produce ties and spoil the comparison with plain arrangements of ranks.
    for (int i = 0; i < n; ++i)
        a.push_back(300 + 40 * random.generateDouble());
    for (int j = 0; j < m; ++j)
        b.push_back(300 + shift + 40 * random.generateDouble());
    // The number of pairs in which B is slower, compared as floats because that is how Samples
    // receives the values.
    long long observed = 0;
    for (double x : a) {
        for (double y : b)
            observed += float(y) > float(x);
    }
    long long all = 0;
    long long atLeast = 0;
    long long atMost = 0;
    for (unsigned mask = 0; mask < (1u << (n + m)); ++mask) {
        if (__builtin_popcount(mask) != n)
            continue;
        // Here u counts the A values below each B, so it is large when B is slow. That is the same
        // sense as observed, and the reverse of the count in
        // criticalRankAgainstEveryArrangement().
        long long u = 0; // for each of B, the A below it
        int aBelow = 0;
        for (int i = 0; i < n + m; ++i) {
            if (mask & (1u << i))
                ++aBelow;
            else
                u += aBelow;
        }
        ++all;
        // An arrangement with exactly the observed count goes into both tails, so the two p-values
        // add up to more than 1.
        atLeast += u >= observed;
        atMost += u <= observed;
    }
    const SlowerProbability s = slowerProbability(samplesOf(a), samplesOf(b));
    // For such small sets there is no interval for the probability, and the flag tells that the
    // exact test was used.
    QVERIFY(!s.brunnerMunzel && !s.interval);
    QVERIFY(qAbs(s.pSlower - double(atLeast) / all) < 1e-9);
    QVERIFY(qAbs(s.pFaster - double(atMost) / all) < 1e-9);
}

// Holm's method against its adjusted p-values: the j-th smallest times
// (m - j + 1), made non-decreasing, at most 1.
void TestStats::holmAgainstAdjustedP()
{
    QRandomGenerator random(5);
    for (int trial = 0; trial < 200; ++trial) {
        const int count = 1 + int(random.bounded(8));
        QVector<double> p;
        // Cubing crowds the values towards 0: they range up to 0.2 and about 63 % lie under 0.05.
        // Most trials thus have values on both sides of Holm's limits.
        for (int i = 0; i < count; ++i)
            p.append(std::pow(random.generateDouble(), 3) * 0.2);
        std::vector<int> order(count);
        for (int i = 0; i < count; ++i)
            order[i] = i;
        // Sorts indices, so that the adjusted values can be put back beside the p-values they
        // belong to.
        std::sort(order.begin(), order.end(), [&p](int x, int y) { return p[x] < p[y]; });
        QVector<double> adjusted(count);
        double running = 0;
        for (int j = 0; j < count; ++j) {
            // For 0.01, 0.03 and 0.04 the products are 0.03, 0.06 and 0.04. The running maximum
            // raises the last to 0.06, so at 5 % only the first is rejected, though 0.04 alone
            // would pass.
            running = std::max(running, std::min(1.0, (count - j) * p[order[j]]));
            adjusted[order[j]] = running;
        }
        const QVector<bool> rejected = holm(p, 0.05);
        // holm() answers in the order of its input, not sorted by p-value.
        for (int i = 0; i < count; ++i)
            QCOMPARE(rejected.at(i), adjusted.at(i) <= 0.05);
    }
}

// The whole gate on 400 fixed-seed pairs of sets from one distribution,
// with 0 ms for a threshold (the tests alone decide): it fails about 5 %
// of them, not each figure's 5 % added up. And when B is three times as
// spread about the same median and fewer, no more often.
void TestStats::gateOnOneDistribution()
{
    GateOptions any;
    // With a threshold of 0 ms no small difference is waved through, so the share of failures
    // measured here is that of the statistical tests themselves.
    parseThreshold(QStringLiteral("0ms"), &any.threshold);
    int failedAlike = 0;
    int failedSpread = 0;
    for (quint32 trial = 0; trial < 400; ++trial) {
        QRandomGenerator random(7000 + trial);
        QList<StartupFigures> a;
        QList<StartupFigures> b;
        for (int i = 0; i < 30; ++i)
            a.append(figuresOf(skewed(random, 1, 250, 40)[0], skewed(random, 1, 400, 60)[0]));
        for (int i = 0; i < 30; ++i)
            b.append(figuresOf(skewed(random, 1, 250, 40)[0], skewed(random, 1, 400, 60)[0]));
        // Adds 1 for each failing gate. The sets come from one distribution, so each such failure
        // is a false alarm.
        failedAlike += gate(statisticsOf(a), statisticsOf(b), any).fails();
        // Draws from a normal distribution, which is symmetric: a change of the spread leaves the
        // median in place. It takes the trial's generator by reference, so its draws follow on
        // from those above.
        auto normal = [&random](double median, double sd) {
            const double u = 1 - random.generateDouble();
            return median + sd * std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * random.generateDouble());
        };
        a.clear();
        b.clear();
        // A has 40 start-ups and B only 10 with three times the spread. A test that assumes equal
        // spreads would raise too many false alarms for a small and widely spread set.
        for (int i = 0; i < 40; ++i)
            a.append(figuresOf(normal(290, 20), normal(460, 30)));
        for (int i = 0; i < 10; ++i)
            b.append(figuresOf(normal(290, 60), normal(460, 90)));
        failedSpread += gate(statisticsOf(a), statisticsOf(b), any).fails();
    }
    // 1 to 7 % of 400 (these seeds give 10 and 21).
    QVERIFY2(failedAlike >= 4 && failedAlike <= 28, qPrintable(QString::number(failedAlike)));
    // The same band as for equal spreads: at 5 % about 20 failures are expected, and a count of
    // nearly 0 would be as wrong as a high one, as the gate would then miss real changes.
    QVERIFY2(failedSpread >= 4 && failedSpread <= 28, qPrintable(QString::number(failedSpread)));
}

// A stage A has and B lacks: named, and failing the gate when A has it too
// often for B's never to be chance, unless it is allowed to go missing.
void TestStats::figureOnlyInA_data()
{
    QTest::addColumn<int>("withDirectInA"); // of A's 30
    QTest::addColumn<bool>("allowMissing");
    QTest::addColumn<bool>("fails");
    QTest::newRow("in every start-up of A") << 30 << false << true;
    QTest::newRow("in every one, allowed") << 30 << true << false;
    // With one start-up in 60 having the stage, the chance that it falls in A is 30 / 60. Its
    // absence from B therefore says nothing.
    QTest::newRow("in 1 of A's 30: chance") << 1 << false << false;
    // 8 of 30 and none of 30: chance in 0.2 % (Fisher's test), beyond Holm's
    // 5 % / 4 for the first of the gate's 4 tests.
    QTest::newRow("in 8 of A's 30") << 8 << false << true;
}

void TestStats::figureOnlyInA()
{
    QFETCH(int, withDirectInA);
    QFETCH(bool, allowMissing);
    QFETCH(bool, fails);
    QList<StartupFigures> a;
    QList<StartupFigures> b;
    // Both sets get the same times, so nothing is slower and only the presence of the direct stage
    // tells them apart. It is present in the first withDirectInA start-ups of A and in none of B.
    for (int i = 0; i < 30; ++i) {
        a.append(figuresOf(290 + i, 460 + i, i < withDirectInA));
        b.append(figuresOf(290 + i, 460 + i, false));
    }
    GateOptions options;
    options.allowMissing = allowMissing;
    const GateResult g = gate(statisticsOf(a), statisticsOf(b), options);
    QCOMPARE(g.fails(), fails);
    // The stage is in exactly one of the two lists: missing() when it makes the gate fail,
    // onlyInA() when it is merely reported. The check on the joined lists below makes sure that it
    // is named once.
    QCOMPARE(g.missing().isEmpty(), !fails);
    QCOMPARE(g.onlyInA().isEmpty(), fails);
    QCOMPARE((g.missing() + g.onlyInA()), QStringList { "DirectStage start to ready" });
    QVERIFY(g.slower().isEmpty());
}

// What held a boot stage: the service seen running last, and of one that
// gave up waiting, the services it still waited for, not the last it saw.
void TestStats::heldBy()
{
    // A run is built by hand, with times in ms, so that the case of a stage that gave up can name
    // its services; the host's logs do not name them.
    RunModel run;
    StageRun direct;
    direct.stage = stages::DirectStage;
    direct.name = QStringLiteral("DirectStage");
    direct.startedAt = 10;
    direct.readyAt = 300;
    direct.ended = true;
    direct.waits = { { "audio", 10, 120, 120 }, { "vehicle", 10, 290, 290 } };
    // The normal stage starts as a copy of the direct one, ended included, and then replaces the
    // times and the waits.
    StageRun normal = direct;
    normal.stage = stages::NormalStage;
    normal.name = QStringLiteral("NormalStage");
    normal.startedAt = 300;
    // The stage gives up at 10320 and is still marked ready at 10330. The status must follow from
    // its giving up, not from its having become ready in the end.
    normal.gaveUpAt = 10320;
    normal.readyAt = 10330;
    // The last number is when the service was seen running, -1 when it was not. media came up at
    // 600 and is no cause; the two with -1 are, and they are joined by a semicolon in this order.
    normal.waits = { { "media", 300, 600, 600 }, { "connectivity", 300, 10320, -1 },
        { "gps", 300, 10320, -1 } };
    run.stages = { direct, normal };
    const StartupFigures f = startupFigures(run, false, 0);
    QCOMPARE(f.held.size(), 2);
    QCOMPARE(f.held.at(0).service, QStringLiteral("vehicle"));
    QCOMPARE(f.held.at(1).stage, QStringLiteral("NormalStage"));
    QCOMPARE(f.held.at(1).service, QStringLiteral("connectivity;gps"));
    QCOMPARE(f.status(), QStringLiteral("gave_up"));
}

// A service's first start and its first restart are figures apart; one
// that a log knows only as a bound is left out.
void TestStats::restartFigures()
{
    // Each service's events are in order of time, but those of tts at 900 come after those of
    // audio at 1000. The figures are kept per service and must not be mixed up by this.
    zudhost::RunBuilder builder;
    const QString audio = QStringLiteral("audio"), tts = QStringLiteral("tts");
    builder.serviceStartRequested(audio, 10);
    builder.serviceRunning(audio, 110);
    builder.serviceStartRequested(tts, 12);
    builder.serviceRunningBy(tts, 300); // a late line: by then
    // The restart is timed from the request at 501 and not from the stop at 500, so the figure is
    // 700 - 501 = 199.
    builder.serviceStopped(audio, 500);
    builder.restartRequested(audio, 501);
    builder.serviceRunning(audio, 700);
    builder.serviceStopped(audio, 800); // its second restart is not the figure
    builder.restartRequested(audio, 801);
    builder.serviceRunning(audio, 1000);
    // The first start of tts is known only as running by 300 and gives no figure. Its restart has
    // both ends, 950 - 901 = 49, and must be given all the same.
    builder.serviceStopped(tts, 900);
    builder.restartRequested(tts, 901);
    builder.serviceRunning(tts, 950);
    const StartupFigures f = startupFigures(builder.model(), false, 0);
    QStringList figures;
    for (const Figure& figure : f.figures)
        figures.append(QStringLiteral("%1 (%2): %3").arg(figure.label, figure.key).arg(figure.ms));
    // The list is compared whole, so it also shows that neither the first start of tts nor the
    // second restart of audio, 199 ms as well, has added an entry.
    QCOMPARE(figures,
        QStringList({ "audio start to running (service_audio_ms): 100",
            "audio restart to running (restart_audio_ms): 199",
            "tts restart to running (restart_tts_ms): 49" }));
}

// --stats over logs of generated start-ups: each figure's count, min,
// median, p90, p99 and max as worked out here from the generated values;
// what held the direct stage; the start-ups left out named.
void TestStats::statsMatchTheGeneratedStartups()
{
    QTemporaryDir dir;
    QList<GeneratedStartup> startups = generated(11, 57);
    GeneratedStartup gaveUp;
    gaveUp.normalGivesUp = true;
    // The insertion makes 58 start-ups, in logs of 20, 20 and 18. Every later one moves on by one
    // place, which nameOf() below has to allow for.
    startups.insert(20, gaveUp); // start-up 21: the second log's 1st
    const QStringList logs = writeLogs(dir.path(), startups, 20);
    QCOMPARE(logs.size(), 3);

    const HostRun run = runHost({ QStringLiteral("--stats"), dir.path() });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral(
                 "Statistics over 58 start-ups from 3 inputs, 57 complete (not in the timings: 1 gave up)\n")),
        qPrintable(run.out));
    // The start-up that gave up is counted in the heading but not in the timings, so it is taken
    // out before the expected figures are worked out.
    startups.removeAt(20);
    const QHash<QString, QStringList> table = statsTable(run.out);
    struct Expected
    {
        QString label;
        std::function<double(const GeneratedStartup&)> value;
    };
    const QList<Expected> figures = {
        { "Whole start-up", [](const GeneratedStartup& s) { return s.wholeMs(); } },
        { "DirectStage start to ready", [](const GeneratedStartup& s) { return s.directMs; } },
        { "NormalStage start to ready", [](const GeneratedStartup& s) { return s.normalMs; } },
        { "storage start to running", [](const GeneratedStartup& s) { return s.storageMs; } },
    };
    // As many rows as expected figures: a figure the logs give no ground for would show up here.
    QCOMPARE(table.size(), figures.size());
    for (const Expected& e : figures) {
        std::vector<double> values;
        for (const GeneratedStartup& s : qAsConst(startups))
            values.push_back(e.value(s));
        // The quantiles at 0 and 1 stand for the minimum and maximum columns. The order is that of
        // the row as statsTable() returns it.
        const QStringList expected = { QString::number(values.size()), ms(quantileOf(values, 0)),
            ms(quantileOf(values, 0.5)), ms(quantileOf(values, 0.9)), ms(quantileOf(values, 0.99)),
            ms(quantileOf(values, 1)) };
        QCOMPARE(table.value(e.label), expected);
    }
    int camera = 0;
    for (const GeneratedStartup& s : qAsConst(startups))
        camera += s.directHeldBy == QLatin1String("camera");
    // Of the 57 complete start-ups 42 are held by the vehicle service and 15 by the camera. The
    // more frequent one comes first in the line.
    QVERIFY2(run.out.contains(QStringLiteral("    DirectStage: vehicle %1 (").arg(57 - camera)),
        qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral(", camera %1 (").arg(camera)), qPrintable(run.out));
    // In the summary's words; a log does not name what the stage still waited for.
    QVERIFY2(run.out.contains(QStringLiteral("  Gave up: 1\n    %1 --boot 1: NormalStage gave up "
                                             "waiting at %2 ms, still waiting for services the "
                                             "log does not name\n")
                                  .arg(logs.at(1))
                                  .arg(qRound64(gaveUp.wholeMs()))),
        qPrintable(run.out));
    // Each start-up, the one that gave up too, logs this critical line once. It is listed as
    // expected, so it does not change the exit status of 0 checked above.
    QVERIFY2(run.out.contains(QStringLiteral("    line 482: 58 start-ups, 58 lines, expected: ")),
        qPrintable(run.out));

    // The slow tail of the whole start-up, named so that --log opens each.
    QList<int> order;
    for (int i = 0; i < startups.size(); ++i)
        order.append(i);
    // A stable sort keeps start-ups of equal length in the order read. Whole milliseconds make
    // such ties possible, and the host names the first it met.
    std::stable_sort(order.begin(), order.end(), [&startups](int a, int b) {
        return startups.at(a).wholeMs() > startups.at(b).wholeMs();
    });
    // Turns an index among the 57 into a log and a start-up number there. Index 19 is the 20th of
    // the first log; index 20 becomes 21, which is the 2nd of the second log, behind the one that
    // gave up.
    auto nameOf = [&logs](int i) {
        const int index = i >= 20 ? i + 1 : i; // back among the 58
        return QStringLiteral("%1 --boot %2").arg(logs.at(index / 20)).arg(index % 20 + 1);
    };
    // The first met at a value is the one named.
    int fastest = 0;
    // Strictly less keeps the first of equal start-ups, as the stable sort does at the slow end.
    for (int i = 1; i < startups.size(); ++i) {
        if (startups.at(i).wholeMs() < startups.at(fastest).wholeMs())
            fastest = i;
    }
    QStringList tail;
    for (int i : order.mid(0, 3))
        tail.append(QStringLiteral("%1 (%2)").arg(nameOf(i), ms(startups.at(i).wholeMs())));
    QVERIFY2(run.out.contains(QStringLiteral("    Whole start-up: fastest %1 (%2); slowest %3\n")
                                  .arg(nameOf(fastest), ms(startups.at(fastest).wholeMs()),
                                      tail.join(QStringLiteral(", ")))),
        qPrintable(run.out));
    const int slowest = order.first();
    const QString name = nameOf(slowest);
    // The name printed in the report is used as it stands: split at the blanks it gives --log, the
    // path, --boot and the number. Opening it must lead to the same start-up.
    const HostRun opened = runHost(QStringLiteral("--log %1").arg(name).split(QLatin1Char(' ')));
    QCOMPARE(opened.exitCode, 0);
    QVERIFY2(opened.out.contains(
                 QStringLiteral("NormalStage ready at %1 ms").arg(qRound64(startups.at(slowest).wholeMs()))),
        qPrintable(opened.out));
}

// The CSV rows loaded into SQLite with its own command: a query's medians
// over the complete start-ups are those --stats prints.
void TestStats::rowsLoadIntoSqlite()
{
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty())
        QSKIP("sqlite3 is not installed (scripts/setup.sh lists it for the tests)");
    QTemporaryDir dir;
    QList<GeneratedStartup> startups = generated(23, 45);
    startups[7].normalGivesUp = true; // 44 complete: medians of an even count
    QVERIFY(!writeLogs(dir.filePath(QString()), startups, 10).isEmpty());
    // The rows are written into the directory that is read as input. This is intended: the last
    // part of the test runs the host again with these files in place.
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    const QString jsonl = dir.filePath(QStringLiteral("rows.jsonl"));
    const HostRun run = runHost({ QStringLiteral("--stats"), dir.path(), QStringLiteral("--rows"), csv });
    QCOMPARE(run.exitCode, 0);
    const QHash<QString, QStringList> table = statsTable(run.out);

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The file ends in a line break, so the split yields an empty last piece besides the header
    // and the 45 rows.
    QCOMPARE(lines.size(), 45 + 2); // header, rows, the last line's end
    // The columns' names and order are what users' queries depend on. The figure columns come from
    // the generated stages and the storage service.
    QCOMPARE(lines.first(),
        QByteArray("set,source,startup,boot_id,boot,status,timed_out,gave_up,cut,refused,why,critical_lines,"
                   "critical_line_numbers,expected_critical_lines,startup_ms,"
                   "DirectStage_start_to_ready_ms,NormalStage_start_to_ready_ms,service_storage_ms,"
                   "DirectStage_held_by,NormalStage_held_by"));

    // SQLite's integer division picks the middle rows: for n = 44 these are 22 and 23, for an odd
    // n = 45 both are 23. The rows were imported as text, so the cast is needed for a numeric
    // order.
    const QString query = QStringLiteral(
        ".import --csv %1 rows\n"
        "WITH v AS (SELECT CAST(%2 AS REAL) AS x FROM rows WHERE status = 'complete' AND %2 <> ''),"
        " o AS (SELECT x, ROW_NUMBER() OVER (ORDER BY x) AS r, COUNT(*) OVER () AS n FROM v)"
        " SELECT printf('%.1f', AVG(x)), MAX(n) FROM o WHERE r IN ((n + 1) / 2, (n + 2) / 2);\n");
    const QList<QPair<QString, QString>> columns = {
        { "startup_ms", "Whole start-up" },
        { "DirectStage_start_to_ready_ms", "DirectStage start to ready" },
        { "NormalStage_start_to_ready_ms", "NormalStage start to ready" },
        { "service_storage_ms", "storage start to running" },
    };
    for (const auto& column : columns) {
        QProcess process;
        process.start(sqlite, { QStringLiteral(":memory:") });
        process.write(query.arg(csv, column.first).toUtf8());
        // sqlite3 reads its commands from standard input and ends when that is closed.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        const QStringList stats = table.value(column.second);
        QVERIFY2(!stats.isEmpty(), qPrintable(column.second));
        // SQLite separates the two columns with a bar, and both sides round to one decimal, so
        // text can be compared with text.
        QCOMPARE(answer, stats.at(2) + QLatin1Char('|') + stats.at(0)); // median|count
    }

    // The same rows as JSON Lines: one object a start-up, the unknown left out.
    const HostRun json = runHost({ QStringLiteral("--stats"), dir.path(), QStringLiteral("--rows"), jsonl });
    QCOMPARE(json.exitCode, 0);
    QFile rows(jsonl);
    QVERIFY(rows.open(QIODevice::ReadOnly));
    const QList<QByteArray> objects = rows.readAll().trimmed().split('\n');
    QCOMPARE(objects.size(), 45);
    const QJsonObject gaveUp = QJsonDocument::fromJson(objects.at(7)).object();
    QCOMPARE(gaveUp.value("status").toString(), QStringLiteral("gave_up"));
    QCOMPARE(gaveUp.value("startup").toInt(), 8);
    // Its normal stage has no time worth comparing, so the key is left out; the direct stage was
    // complete and keeps its time.
    QVERIFY(!gaveUp.contains("NormalStage_start_to_ready_ms"));
    QCOMPARE(gaveUp.value("DirectStage_start_to_ready_ms").toDouble(), startups.at(7).directMs);
    rows.close();

    // Again, with the rows of the first run in the directory read: they are
    // not an input, and the same rows come out.
    QFile before(jsonl);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // Read before the next run, which writes to the same file.
    const QByteArray written = before.readAll();
    before.close();
    const HostRun again = runHost({ QStringLiteral("--stats"), dir.path(), QStringLiteral("--rows"), jsonl });
    QCOMPARE(again.exitCode, 0);
    // The first JSON run found no rows.jsonl and this one does. Equal reports show that the file
    // was not taken for an input, although .jsonl is an ending the host reads.
    QCOMPARE(again.out, json.out);
    QFile after(jsonl);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), written);
}

void TestStats::compareExitStatus_data()
{
    QTest::addColumn<QString>("kind"); // of B (and of A): see compareExitStatus()
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    // Status 1 goes with a verdict that fails the comparison and 0 with the others. A direct stage
    // that is 60 ms slower makes the whole start-up slower too, so both are named.
    QTest::newRow("direct stage slower") << "shift 60" << QStringList() << 1 << "Verdict: slower (Whole start-up, DirectStage start to ready)";
    QTest::newRow("faster") << "shift -60" << QStringList() << 0 << "Verdict: faster (Whole start-up, DirectStage start to ready), nothing slower";
    QTest::newRow("the same") << "the same" << QStringList() << 0 << "Verdict: no stage and not the whole start-up slower";
    QTest::newRow("slower, under a 100 ms threshold") << "shift 60" << QStringList { "--threshold", "100ms" } << 0 << "Verdict: no stage and not the whole start-up slower";
    // Said, not taken for "not slower".
    QTest::newRow("too few") << "3 a set" << QStringList() << 0
                             << "Verdict: too few start-ups to tell (Whole start-up, DirectStage "
                                "start to ready, NormalStage start to ready)";
    // Failures come first, and the figures of the start-ups that completed
    // do not hide them.
    QTest::newRow("10 of B's 30 gave up") << "gave up" << QStringList() << 1
                                          << "Verdict: B fails more often (10 of 30 start-ups, A 0 of 30)";
    // The allowance includes its limit: ten failures pass with 10 and fail with 9 in the next row.
    // A given number replaces the comparison with A's failures, as the other wording of the
    // verdict shows.
    QTest::newRow("10 gave up, 10 allowed") << "gave up" << QStringList { "--max-failures", "10" } << 0
                                            << "Verdict: no stage and not the whole start-up slower";
    QTest::newRow("10 gave up, 9 allowed") << "gave up" << QStringList { "--max-failures", "9" } << 1
                                           << "Verdict: B fails more often than --max-failures 9 allows (10 of 30 start-ups)";
    QTest::newRow("every one of B gave up") << "all gave up" << QStringList() << 1
                                            << "Verdict: B fails more often (30 of 30 start-ups, A 0 of 30); only in A (Whole start-up, "
                                               "DirectStage start to ready, NormalStage start to ready, storage start to running)";
    QTest::newRow("10 of B's 30 cut") << "cut" << QStringList() << 1
                                      << "Verdict: B fails more often (10 of 30 start-ups, A 0 of 30)";
    QTest::newRow("a stage B lacks") << "no direct stage" << QStringList() << 1
                                     << "Verdict: only in A (DirectStage start to ready)";
    QTest::newRow("a stage B lacks, allowed") << "no direct stage" << QStringList { "--allow-missing" } << 0
                                              << "Verdict: no stage and not the whole start-up slower; only in A (DirectStage start to ready)";
    // 300 or 400 ms, 400 in 20 % of A and 60 % of B: the shift is 0.
    QTest::newRow("a time taken more often") << "two values" << QStringList { "--threshold", "0ms" } << 1
                                             << "Verdict: slower (Whole start-up, DirectStage start to ready)";
    // 0.30 against 0.34 ms: under the 1 ms floor that a share given keeps.
    QTest::newRow("a sub-millisecond stage, 5% given") << "sub-ms" << QStringList { "--threshold", "5%" } << 0
                                                       << "Verdict: no stage and not the whole start-up slower";
    // One start-up against 100 is enough for an interval, as oneAgainstMany() shows, so the
    // verdict is not that there are too few.
    QTest::newRow("1 against 100") << "one" << QStringList() << 0
                                   << "Verdict: no stage and not the whole start-up slower";
}

// Writes a set's logs, 3 start-ups a log; cut: the last of each stops
// inside the direct stage; noDirect: without the direct stage's lines.
void writeSet(const QString& dir, const QList<GeneratedStartup>& startups, bool cut = false, bool noDirect = false)
{
    // The comparison needs each set in a directory of its own. Three start-ups a log make ten logs
    // out of 30, so with cut exactly 10 of the 30 are incomplete.
    QDir().mkpath(dir);
    for (int from = 0; from < startups.size(); from += 3) {
        QByteArray text;
        const int to = std::min<int>(from + 3, startups.size());
        for (int i = from; i < to; ++i) {
            QByteArray one = zudtest::startupLog(startups.at(i), 10.0 * (i - from + 1));
            // Keeps everything up to the end of the line before the one searched for, so the log
            // stops at a line's end. Only the last start-up of a file is cut, because in the
            // middle of a log the next one would follow it.
            if (cut && i == to - 1)
                one = one.left(one.lastIndexOf('\n', one.indexOf("directStageRun():535")) + 1);
            if (noDirect) {
                QByteArray kept;
                for (const QByteArray& line : one.split('\n')) {
                    // Drops the lines that tell of the direct stage and leaves the rest, so the
                    // start-up is complete but has no figure for that stage. Empty pieces from the
                    // split are dropped with them.
                    if (!line.isEmpty() && !line.contains("directStageRun") && !line.contains("direct stage ready"))
                        kept += line + '\n';
                }
                one = kept;
            }
            text += one;
        }
        // The number in the name is that of the file's first start-up: 000, 003, 006 and so on,
        // which still sorts in the order of writing.
        QVERIFY(writeFile(QDir(dir).filePath(QStringLiteral("device-%1.log").arg(from, 3, 10, QLatin1Char('0'))), text));
    }
}

void TestStats::compareExitStatus()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    // Shifts and the same distribution get 40 start-ups a set, and the other kinds get 30 so that
    // the failure counts in the verdicts come out as 10 of 30.
    const int n = kind == QLatin1String("3 a set") ? 3 : kind.startsWith(QLatin1String("shift")) || kind == QLatin1String("the same") ? 40 : 30;
    QList<GeneratedStartup> a = generated(31, kind == QLatin1String("one") ? 100 : n);
    // Another seed than A's, so the sets are independent draws. The shift is the number after the
    // six characters of the word and its blank: "shift -60" gives -60.
    QList<GeneratedStartup> b = generated(33,
        kind == QLatin1String("one") ? 1 : n,
        kind.startsWith(QLatin1String("shift ")) ? kind.mid(6).toDouble() : kind == QLatin1String("3 a set") ? 60 : 0);
    QRandomGenerator random(9);
    for (int i = 0; i < b.size(); ++i) {
        // Every third of 30 start-ups, beginning with the first, is 10. Those that give up also
        // take 10 s longer, which must not enter the timings.
        if ((kind == QLatin1String("gave up") && i % 3 == 0) || kind == QLatin1String("all gave up")) {
            b[i].normalGivesUp = true;
            b[i].normalMs += 10000;
        }
    }
    for (QList<GeneratedStartup>* set : { &a, &b }) {
        for (GeneratedStartup& s : *set) {
            // A draws 400 ms with a chance of 0.2 and B with 0.6. The set's address tells which of
            // the two the loop is at.
            if (kind == QLatin1String("two values"))
                s.directMs = random.generateDouble() < (set == &a ? 0.2 : 0.6) ? 400 : 300;
            if (kind == QLatin1String("sub-ms")) {
                // A lies between 0.300 and 0.319 ms and B between 0.340 and 0.359 ms: a clear
                // shift of more than 10 % that is still far below 1 ms.
                s.directMs = (set == &a ? 0.30 : 0.34) + 0.001 * random.bounded(20);
                s.storageMs = 0.1;
            }
        }
    }
    writeSet(dir.filePath("a"), a);
    writeSet(dir.filePath("b"), b, kind == QLatin1String("cut"), kind == QLatin1String("no direct stage"));
    const HostRun run = runHost(QStringList { "--compare", dir.filePath("a"), "--with", dir.filePath("b") } + options);
    // Prints the whole report before the checks below end the test, since a wrong verdict can
    // hardly be explained from the exit status alone.
    if (run.exitCode != exitCode || !run.out.endsWith(verdict + QLatin1Char('\n')))
        qWarning().noquote() << run.out;
    QCOMPARE(run.exitCode, exitCode);
    // The verdict must be the last line, where a script can find it.
    QVERIFY(run.out.endsWith(verdict + QLatin1Char('\n')));
    if (n < 4)
        QVERIFY2(run.out.contains(QStringLiteral("too few start-ups")), qPrintable(run.out));
    // The services are reported, and never gate.
    QVERIFY2(run.out.contains(QStringLiteral("    storage start to running")), qPrintable(run.out));
}

// --runs: the description run in separate processes; each run a start-up.
void TestStats::repeatedRuns()
{
    QTemporaryDir dir;
    const QString rows = dir.filePath(QStringLiteral("runs.jsonl"));
    const HostRun run = runHost({ QStringLiteral("--runs"), QStringLiteral("3"),
        QStringLiteral(ZUD_EXAMPLES_DIR "/default.json"), QStringLiteral("--rows"), rows });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("Statistics over 3 start-ups from 3 inputs, 3 complete\n")),
        qPrintable(run.out + run.err));
    // The request of the stage is known from the events of a run and not from a plain log, so this
    // row also shows that the runs were read from their records.
    QVERIFY2(statsTable(run.out).value(QStringLiteral("DirectStage request to start")).value(0) == "3",
        qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral(ZUD_EXAMPLES_DIR "/default.json run 3")), qPrintable(run.out));
    QFile file(rows);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed().split('\n').size(), 3);
    // The records went with the run.
    QVERIFY(!run.out.contains(QStringLiteral(".events.jsonl")));

    // A description the host cannot read: its message, exit status 2.
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    QVERIFY(writeFile(bad, "{ not json"));
    const HostRun failed = runHost({ QStringLiteral("--runs"), QStringLiteral("2"), bad });
    // Status 2 stands for input the host cannot use, apart from the 1 of a failed comparison. The
    // number of the run is left open in the message.
    QCOMPARE(failed.exitCode, 2);
    QVERIFY2(failed.err.contains(QStringLiteral("--runs: %1 run ").arg(bad))
            && failed.err.contains(QStringLiteral("failed (exit status 2): zudurered-host: ")),
        qPrintable(failed.err));
}

// --runs' order and its timed-out runs, with a stand-in for the host that
// notes the description each run is given and times out on b.json's.
void TestStats::runsInterleaveAndTimeOut()
{
    QTemporaryDir dir;
    const QString order = dir.filePath(QStringLiteral("order.txt"));
    const QString host = dir.filePath(QStringLiteral("host.sh"));
    // The loop in the script leaves the last argument in the variable, which is where the
    // description is passed. Status 1 for b.json is what the runner takes for a run that timed
    // out.
    QVERIFY(writeFile(host,
        QStringLiteral("#!/bin/sh\nfor last; do :; done\necho \"$last\" >> '%1'\n"
                       "case \"$last\" in *b.json) exit 1;; esac\nexit 0\n")
            .arg(order)
            .toUtf8()));
    // A file written by QFile is not executable, and the script could not be started without this.
    QVERIFY(QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    RunOptions options;
    options.host = host;
    options.runs = 3;
    options.directory = dir.path();
    // One run at a time makes the order of the lines in order.txt the order in which the runs were
    // started.
    options.parallel = 1;
    QList<QList<InputFile>> files;
    QString error;
    int interrupted = 0;
    // The call succeeds although the runs of b.json end with status 1: a timed-out run is a result
    // and not an error.
    QVERIFY2(runDescriptions({ { "a.json" }, { "b.json", "c.json" } }, options, &files, &error,
                 &interrupted),
        qPrintable(error));
    QFile file(order);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each round runs every description of both sets once. A machine that slows down during the
    // runs then affects both sets alike and does not pass for a difference between them.
    QCOMPARE(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
        QStringList({ "a.json", "b.json", "c.json", "a.json", "b.json", "c.json", "a.json",
            "b.json", "c.json" }));
    QCOMPARE(files.size(), 2);
    QStringList names;
    QList<bool> timedOut;
    // The results are grouped by set and description, unlike the order of running. The bar marks
    // the end of each set.
    for (const QList<InputFile>& set : qAsConst(files)) {
        for (const InputFile& input : set) {
            names.append(input.name);
            timedOut.append(input.timedOut);
        }
        names.append(QStringLiteral("|"));
    }
    QCOMPARE(names, QStringList({ "a.json run 1", "a.json run 2", "a.json run 3", "|",
                        "b.json run 1", "b.json run 2", "b.json run 3", "c.json run 1",
                        "c.json run 2", "c.json run 3", "|" }));
    QCOMPARE(timedOut, QList<bool>({ false, false, false, true, true, true, false, false, false }));

    // The host itself: a stage that waits for a service that never runs,
    // past --timeout 1, is timed out, not complete, and so is its row.
    QFile example(QStringLiteral(ZUD_EXAMPLES_DIR "/default.json"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    // The JSON types hand out copies, so each changed service is put back into the array and the
    // array into the description. Without runningAtMs the connectivity service never runs.
    QJsonObject description = QJsonDocument::fromJson(example.readAll()).object();
    QJsonArray services = description.value("services").toArray();
    for (int i = 0; i < services.size(); ++i) {
        QJsonObject service = services.at(i).toObject();
        if (service.value("name").toString() == QLatin1String("connectivity"))
            service.remove("runningAtMs");
        services[i] = service;
    }
    description.insert("services", services);
    const QString never = dir.filePath(QStringLiteral("never.json"));
    QVERIFY(writeFile(never, QJsonDocument(description).toJson()));
    const QString rows = dir.filePath(QStringLiteral("rows.jsonl"));
    const HostRun run = runHost({ "--runs", "2", "--timeout", "1", never, "--rows", rows });
    // Timed-out runs do not make --stats-like reports fail; they are named in the heading and
    // counted out of the timings.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral(
                 "Statistics over 2 start-ups from 2 inputs, 0 complete (not in the timings: 2 timed out)\n")),
        qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("  Timed out: 2\n    %1 run 1: the host's --timeout "
                                             "ended the run\n")
                                  .arg(never)),
        qPrintable(run.out));
    QFile written(rows);
    QVERIFY(written.open(QIODevice::ReadOnly));
    for (const QByteArray& line : written.readAll().trimmed().split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        QCOMPARE(row.value("status").toString(), QStringLiteral("timed_out"));
        QCOMPARE(row.value("timed_out").toInt(), 1);
    }
}

// Runs a query in DuckDB (the npm registry's @duckdb/node-api, which
// ./test.sh installs into the build tree); the rows of its answer, their
// cells '|'-separated.
QStringList duckDb(const QString& query, QString* error)
{
    // NODE_PATH lets require() find the module in the build tree, whatever directory the test is
    // started from.
    const QString modules = QStringLiteral(ZUD_NPM_DIR "/node_modules");
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), modules);
    node.setProcessEnvironment(env);
    // With -e, node puts the first further argument into process.argv[1], so the query needs no
    // quoting within the script. A null cell is printed as the word null.
    node.start(QStringLiteral("node"),
        { QStringLiteral("-e"),
            QStringLiteral(
                "const { DuckDBInstance } = require('@duckdb/node-api');"
                "(async () => { const db = await DuckDBInstance.create(':memory:');"
                " const c = await db.connect(); const r = await c.runAndReadAll(process.argv[1]);"
                " for (const row of r.getRows()) console.log(row.map(String).join('|')); })()"
                ".catch(e => { console.error(String(e)); process.exit(1); });"),
            query });
    // Covers a node that did not start or finish in time as well as a failed query. The answer is
    // then empty, which callers treat as a failure and report with the error text.
    if (!node.waitForFinished(120000) || node.exitCode() != 0) {
        *error = QString::fromUtf8(node.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(node.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The JSON Lines rows in DuckDB, which types each column from the rows it
// samples (here only the first): every time is a decimal, the medians over
// the complete start-ups are those --stats prints, the unknown boot ID is
// no column, and the held_by of the stage that gave up names what it still
// waited for.
void TestStats::rowsLoadIntoDuckDb()
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()
        || !QFileInfo::exists(QStringLiteral(ZUD_NPM_DIR "/node_modules/@duckdb/node-api")))
        QSKIP("DuckDB is not installed (./test.sh installs it: npm install --prefix "
              ZUD_NPM_DIR " @duckdb/node-api)");
    QTemporaryDir dir;
    QList<GeneratedStartup> startups = generated(71, 41);
    // Whole milliseconds first, then a part of one.
    for (int i = 20; i < startups.size(); ++i)
        startups[i].directMs += 0.125;
    startups[3].normalGivesUp = true;
    QVERIFY(!writeLogs(dir.path(), startups, 10).isEmpty());
    const QString jsonl = dir.filePath(QStringLiteral("rows.jsonl"));
    const HostRun run = runHost({ "--stats", dir.path(), "--rows", jsonl });
    QCOMPARE(run.exitCode, 0);
    const QHash<QString, QStringList> table = statsTable(run.out);
    QFile file(jsonl);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readLine();
    // Even a whole number is written with its decimals. Written as 290 it would have DuckDB take
    // the column for integers and stumble over the fractions further down.
    QVERIFY2(first.contains(QStringLiteral("\"DirectStage_start_to_ready_ms\":%1.000,")
                                .arg(startups.at(0).directMs)
                                .toUtf8()),
        first.constData());
    QVERIFY2(!first.contains("boot_id") && !first.contains("\"set\""), first.constData());

    QString error;
    // A sample of one row is the hardest case: the types rest on the first line alone.
    const QString from = QStringLiteral("read_json_auto('%1', sample_size = 1)").arg(jsonl);
    const QStringList types = duckDb(
        QStringLiteral("SELECT typeof(startup_ms), typeof(DirectStage_start_to_ready_ms) FROM %1 LIMIT 1")
            .arg(from),
        &error);
    QVERIFY2(!types.isEmpty(), qPrintable(error));
    QCOMPARE(types.first(), QStringLiteral("DOUBLE|DOUBLE"));
    const QList<QPair<QString, QString>> columns = {
        { "startup_ms", "Whole start-up" },
        { "DirectStage_start_to_ready_ms", "DirectStage start to ready" },
        { "NormalStage_start_to_ready_ms", "NormalStage start to ready" },
        { "service_storage_ms", "storage start to running" },
    };
    for (const auto& column : columns) {
        // count() passes over nulls, so the answer is the number of complete start-ups that have
        // the figure, as in the report's first column.
        const QStringList answer = duckDb(
            QStringLiteral("SELECT printf('%.1f', median(%1)), count(%1) FROM %2 WHERE status = 'complete'")
                .arg(column.first, from),
            &error);
        QVERIFY2(!answer.isEmpty(), qPrintable(error));
        const QStringList stats = table.value(column.second);
        QCOMPARE(answer.first(), stats.at(2) + QLatin1Char('|') + stats.at(0));
    }
    // Index 3 is the fourth start-up of the first log, which was made to give up.
    const QStringList gaveUp = duckDb(
        QStringLiteral("SELECT status, NormalStage_held_by FROM %1 WHERE startup = 4 AND source LIKE '%device-000.log'")
            .arg(from),
        &error);
    QVERIFY2(!gaveUp.isEmpty(), qPrintable(error));
    // A log does not name what a stage that gave up still waited for:
    // unknown, no value.
    QCOMPARE(gaveUp.first(), QStringLiteral("gave_up|null"));
}

// A source file's name with a quote, a comma and a line break in it: the
// CSV cell is quoted and its quote doubled, and SQLite reads the name back
// whole.
void TestStats::rowsWithSpecialCharacters()
{
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty())
        QSKIP("sqlite3 is not installed (scripts/setup.sh lists it for the tests)");
    QTemporaryDir dir;
    // All three characters have a meaning in CSV. The file is given by name and not through its
    // directory, so the path appears in the row as passed.
    const QString name = dir.filePath(QStringLiteral("the \"front\", left\nunit.log"));
    QVERIFY(writeFile(name, zudtest::startupLog(generated(81, 1).first(), 5)));
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    const HostRun run = runHost({ "--stats", name, "--rows", csv });
    QCOMPARE(run.exitCode, 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The cells are an empty set, the quoted source, start-up 1, an empty boot ID, boot 1 and the
    // status. Unknown values are empty cells, not missing ones.
    QVERIFY2(text.contains(",\"" + QByteArray(name.toUtf8()).replace("\"", "\"\"") + "\",1,,1,complete,"),
        text.constData());
    QProcess process;
    process.start(sqlite, { QStringLiteral(":memory:") });
    // Within the SQL text a single quote in the path would end the string, so it is doubled. The
    // comparison is made by SQLite and answers 1 when the name came through unchanged.
    process.write(QStringLiteral(".import --csv %1 rows\nSELECT count(*), source = '%2', startup_ms FROM rows;\n")
                      .arg(csv, QString(name).replace(QLatin1Char('\''), QLatin1String("''")))
                      .toUtf8());
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    // The same seed gives the same start-up again, so its length need not be kept from above. The
    // three answers are the row count, the comparison of names and the time with three decimals.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
        QStringLiteral("1|1|%1").arg(generated(81, 1).first().wholeMs(), 0, 'f', 3));
}

// A directory holding a log, a compressed log, an events record and a
// description: the description is not read, the rest are, in name order.
void TestStats::inputsOfEveryKind()
{
    const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    if (gzip.isEmpty())
        QSKIP("gzip is not installed (scripts/setup.sh lists it for the tests)");
    QTemporaryDir dir;
    const QList<GeneratedStartup> startups = generated(51, 6);
    QByteArray two;
    for (int i = 0; i < 2; ++i)
        two += zudtest::startupLog(startups.at(i), 10.0 * (i + 1));
    QVERIFY(writeFile(dir.filePath("a.log"), two));
    QByteArray four;
    for (int i = 2; i < 6; ++i)
        four += zudtest::startupLog(startups.at(i), 10.0 * i);
    QVERIFY(writeFile(dir.filePath("b.log"), four));
    // gzip replaces b.log with b.log.gz, so the directory holds the compressed file only.
    QCOMPARE(QProcess::execute(gzip, { dir.filePath("b.log") }), 0);
    QVERIFY(QFile::copy(QStringLiteral(ZUD_EXAMPLES_DIR "/logs/default-qt.1.events.jsonl"),
        dir.filePath("c.events.jsonl")));
    QVERIFY(QFile::copy(QStringLiteral(ZUD_EXAMPLES_DIR "/default.json"), dir.filePath("d.json")));

    const HostRun run = runHost({ QStringLiteral("--stats"), dir.path() });
    QCOMPARE(run.exitCode, 0);
    // Two start-ups from a.log, four from b.log.gz and one from the events record make 7 from 3
    // inputs. The description d.json adds nothing to either number.
    QVERIFY2(run.out.startsWith(QStringLiteral("Statistics over 7 start-ups from 3 inputs, 7 complete\n")),
        qPrintable(run.out + run.err));
    // The direct stage from each log and from the simulated run; its request
    // only from the run's stage marks.
    QCOMPARE(statsTable(run.out).value(QStringLiteral("DirectStage start to ready")).value(0),
        QStringLiteral("7"));
    QCOMPARE(statsTable(run.out).value(QStringLiteral("DirectStage request to start")).value(0),
        QStringLiteral("1"));
    QVERIFY2(run.out.contains(dir.filePath("b.log.gz") + QStringLiteral(" --boot ")), qPrintable(run.out));
}

// A simulated run's whole start-up, from its record's first log line (not
// the host's start, a little before it) to the normal stage's stageReady,
// read straight from the record.
void TestStats::wholeStartupFromItsFirstLine_data()
{
    QTest::addColumn<QString>("events");
    for (const char* name : { "default-qt.1", "hibernate-journal.1", "two-boots-logcat.1",
             "two-boots-logcat.2", "recoveries-monotonic.1" })
        QTest::newRow(name) << QStringLiteral(ZUD_EXAMPLES_DIR "/logs/%1.events.jsonl").arg(QLatin1String(name));
}

void TestStats::wholeStartupFromItsFirstLine()
{
    QFETCH(QString, events);
    QFile file(events);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // -1 stands for not met yet, so only the first record of each kind is taken. An empty last
    // line parses to an empty object and matches neither.
    double firstLine = -1, ready = -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        if (r.value("kind") == "log" && firstLine < 0)
            firstLine = r.value("t").toDouble();
        if (r.value("kind") == "signal" && r.value("name") == "stageReady" && r.value("stage") == 2
            && ready < 0)
            ready = r.value("t").toDouble();
    }
    QVERIFY(firstLine > 0 && ready > firstLine);
    QTemporaryDir dir;
    const QString rows = dir.filePath(QStringLiteral("rows.jsonl"));
    const HostRun run = runHost({ QStringLiteral("--stats"), events, QStringLiteral("--rows"), rows });
    // Status 1 is accepted besides 0, because some of these example runs contain trouble that the
    // report flags. What matters here is that the figure can be worked out.
    QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(run.err));
    QFile written(rows);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The record holds one start-up, so the whole file is one JSON object and can be parsed at
    // once.
    const QJsonObject row = QJsonDocument::fromJson(written.readAll().trimmed()).object();
    QVERIFY2(row.contains("startup_ms"), qPrintable(QJsonDocument(row).toJson()));
    // The row is written with three decimals, so the two can differ by rounding, though by less
    // than a thousandth.
    QVERIFY2(std::abs(row.value("startup_ms").toDouble() - (ready - firstLine)) < 1e-3,
        qPrintable(QStringLiteral("startup_ms %1, the record's %2 - %3")
                       .arg(row.value("startup_ms").toDouble())
                       .arg(ready)
                       .arg(firstLine)));
    // The table (of the complete start-ups) rounds it to 0.1 ms.
    if (row.value("status") == "complete")
        QCOMPARE(statsTable(run.out).value(QStringLiteral("Whole start-up")).value(1),
            QString::number(ready - firstLine, 'f', 1));
}

// The journal's JSON form: each start-up in a boot of its own, named by the
// boot's ID (which --boot takes) and with it in the rows.
void TestStats::journalStartupsByBootId()
{
    QTemporaryDir dir;
    const QList<GeneratedStartup> startups = generated(61, 3);
    const QStringList boots = { "0123456789abcdef0123456789abcdef",
        "fedcba9876543210fedcba9876543210", "00112233445566778899aabbccddeeff" };
    QByteArray json;
    for (int b = 0; b < 3; ++b) {
        for (const QByteArray& line : zudtest::startupLog(startups.at(b), 10.0 * (b + 1)).split('\n')) {
            if (line.isEmpty())
                continue;
            // The generated lines begin with the time in seconds, then a blank. 10.5 becomes
            // 10500000, as the journal counts in microseconds.
            const int blank = line.indexOf(' ');
            const qint64 us = qRound64(line.left(blank).toDouble() * 1e6);
            QJsonObject entry;
            // Both clocks advance by the same amounts, and the journal's JSON form writes them as
            // strings. The base only places the wall-clock time.
            entry.insert("__REALTIME_TIMESTAMP", QString::number(1766000000000000LL + us));
            entry.insert("__MONOTONIC_TIMESTAMP", QString::number(us));
            entry.insert("_BOOT_ID", boots.at(b));
            // The journal keeps the level in a field of its own, in syslog's numbers: 2 is
            // critical and 7 is debug. The message is therefore cut to begin at the sequencer's
            // tag.
            entry.insert("PRIORITY", line.mid(blank + 1).startsWith("critical") ? "2" : "7");
            entry.insert("MESSAGE", QString::fromUtf8(line.mid(line.indexOf("[exeSVC]"))));
            json += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
        }
    }
    const QString log = dir.filePath("journal.jsonl");
    QVERIFY(writeFile(log, json));
    const QString rows = dir.filePath("rows.csv");
    const HostRun run = runHost({ "--stats", log, "--rows", rows });
    QCOMPARE(run.exitCode, 0);
    int slowest = 0;
    for (int b = 1; b < 3; ++b) {
        if (startups.at(b).wholeMs() > startups.at(slowest).wholeMs())
            slowest = b;
    }
    // Each named as the first start-up of its boot: --boot ID:1 reads it back.
    QVERIFY2(run.out.contains(QStringLiteral("; slowest %1 --boot %2:1 (").arg(log, boots.at(slowest))),
        qPrintable(run.out));
    QFile file(rows);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int b = 0; b < 3; ++b)
        QVERIFY2(lines.value(b + 1).startsWith(
                     QStringLiteral(",%1,%2,%3,%3:1,complete,").arg(log).arg(b + 1).arg(boots.at(b)).toUtf8()),
            lines.value(b + 1).constData());
}

void TestStats::badInput_data()
{
    // Every row must end with status 2, exactly this message and nothing on standard output. DIR
    // is replaced in the message as well as in the arguments.
    QTest::addColumn<QStringList>("arguments"); // DIR: a temporary directory
    QTest::addColumn<QString>("message");
    QTest::newRow("no such file") << QStringList { "--stats", "DIR/none.log" }
                                  << "zudurered-host: DIR/none.log: no such file or directory\n";
    QTest::newRow("empty file") << QStringList { "--stats", "DIR/empty.log" }
                                << "zudurered-host: DIR/empty.log: empty file\n";
    QTest::newRow("no sequencer line") << QStringList { "--stats", "DIR/other.log" }
                                       << "zudurered-host: DIR/other.log: no sequencer line (no line holds \"[exeSVC]\")\n";
    // The input a message quotes is shown, never acted on by the terminal.
    QTest::newRow("a control byte in a time prefix")
        << QStringList { "--stats", "DIR/bell.log" }
        << "zudurered-host: DIR/bell.log:2: cannot read the time prefix \"[ 1.5\\x07]\" (see --help log "
           "for the forms read)\n";
    // The second record has no kind. The message names the file and the line, counted from 1.
    QTest::newRow("a bad record") << QStringList { "--stats", "DIR/bad.events.jsonl" }
                                  << "zudurered-host: DIR/bad.events.jsonl:2: not a record of an --events file\n";
    QTest::newRow("a stage mark without its stage")
        << QStringList { "--stats", "DIR/nostage.events.jsonl" }
        << "zudurered-host: DIR/nostage.events.jsonl:2: not a record of an --events file\n";
    QTest::newRow("a directory without logs") << QStringList { "--stats", "DIR/nothing" }
                                              << "zudurered-host: DIR/nothing: a directory without a log or an events record (files ending in .log, .txt, .jsonl, .journal or a compressed or archive ending)\n";
    QTest::newRow("no files") << QStringList { "--stats" } << "zudurered-host: --stats: expected at least one file\n";
    QTest::newRow("no second set") << QStringList { "--compare", "DIR/empty.log" }
                                   << "zudurered-host: --compare A... goes with --with B...\n";
    QTest::newRow("an empty second set") << QStringList { "--compare", "DIR/empty.log", "--with" }
                                         << "zudurered-host: --with: expected at least one file\n";
    // The rows about options use a.log, which is a readable log, so that the option is the only
    // thing to complain about.
    QTest::newRow("bad threshold") << QStringList { "--compare", "DIR/a.log", "--with", "DIR/a.log", "--threshold", "5" }
                                   << "zudurered-host: --threshold: expected a share like 5% or a time like 20ms, got \"5\"\n";
    QTest::newRow("threshold without --compare") << QStringList { "--stats", "DIR/a.log", "--threshold", "5%" }
                                                 << "zudurered-host: --threshold goes only with --compare\n";
    QTest::newRow("bad failure count") << QStringList { "--compare", "DIR/a.log", "--with", "DIR/a.log", "--max-failures", "-1" }
                                       << "zudurered-host: --max-failures: expected a number from 0, got \"-1\"\n";
    QTest::newRow("failure count without --compare") << QStringList { "--stats", "DIR/a.log", "--max-failures", "2" }
                                                     << "zudurered-host: --max-failures goes only with --compare\n";
    QTest::newRow("missing allowed without --compare") << QStringList { "--stats", "DIR/a.log", "--allow-missing" }
                                                       << "zudurered-host: --allow-missing goes only with --compare\n";
    QTest::newRow("no runs") << QStringList { "--runs", "0" }
                             << "zudurered-host: --runs: expected a number of runs from 1, got \"0\"\n";
    QTest::newRow("rows of another kind") << QStringList { "--stats", "DIR/a.log", "--rows", "DIR/rows.txt" }
                                          << "zudurered-host: --rows DIR/rows.txt: the file name must end in .csv or .jsonl\n";
    QTest::newRow("rows without --stats") << QStringList { "--rows", "DIR/rows.csv" }
                                          << "zudurered-host: --rows goes only with --stats or --compare\n";
    QTest::newRow("with --log") << QStringList { "--stats", "DIR/a.log", "--log", "DIR/a.log" }
                                << "zudurered-host: --log cannot go with --stats, --runs or --compare\n";
    QTest::newRow("timeout without --runs") << QStringList { "--stats", "DIR/a.log", "--timeout", "5" }
                                            << "zudurered-host: --timeout goes only with --runs\n";
    QTest::newRow("a file outside the sets") << QStringList { "--stats", "DIR/a.log", "--quiet" }
                                             << "zudurered-host: --quiet cannot go with --stats, --runs or --compare\n";
}

void TestStats::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("empty.log"), ""));
    QVERIFY(writeFile(dir.filePath("other.log"), "kernel: booting\n"));
    // The second line has the bell character, byte 7, within its time prefix. The expected message
    // shows it as \x07.
    QVERIFY(writeFile(dir.filePath("bell.log"),
        "[ 1.0] [exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
        "[ 1.5\a] [exeSVC] [Debug] prepare4ActivityResume [--OUT--]\n"));
    QVERIFY(writeFile(dir.filePath("a.log"), zudtest::startupLog(GeneratedStartup(), 5)));
    QVERIFY(writeFile(dir.filePath("bad.events.jsonl"),
        "{\"kind\":\"log\",\"t\":0.5,\"text\":\"[exeSVC] x\"}\n{\"t\":1}\n"));
    // The stage mark has a name, a phase and a request but no stage number, which is enough to
    // refuse the record.
    QVERIFY(writeFile(dir.filePath("nostage.events.jsonl"),
        "{\"kind\":\"log\",\"t\":0.5,\"text\":\"[exeSVC] x\"}\n"
        "{\"kind\":\"stage\",\"t\":1,\"name\":\"DirectStage\",\"phase\":\"requested\",\"request\":1}\n"));
    QVERIFY(QDir(dir.path()).mkpath("nothing"));
    // The directory is not empty, but .md is not among the endings the host looks for.
    QVERIFY(writeFile(dir.filePath("nothing/notes.md"), "nothing\n"));
    for (QString& argument : arguments)
        argument.replace(QLatin1String("DIR"), dir.path());
    const HostRun run = runHost(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QString(message).replace(QLatin1String("DIR"), dir.path()));
    QCOMPARE(run.out, QString());
}

// --chart with --compare: one row per figure, A beside B, in the size the
// rows give.
void TestStats::chartOfTheDistributions()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    QVERIFY(!writeLogs(dir.filePath("a"), generated(41, 20), 10).isEmpty());
    // B's direct stage is about 30 ms slower, roughly 10 % of its median and over the default
    // threshold.
    QVERIFY(!writeLogs(dir.filePath("b"), generated(42, 20, 30), 10).isEmpty());
    // A service B has and A has not is drawn too.
    for (const QFileInfo& log : QDir(dir.filePath("b")).entryInfoList(QDir::Files)) {
        // Renames the storage service in B's logs, so each set has a service that the other lacks.
        // Both names must then appear in the chart.
        QFile file(log.filePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray text = file.readAll().replace("\"storage\"", "\"backup\"");
        // The new name is shorter, so the file is cut to the new length; otherwise the end of the
        // old text would stay behind. The seek is needed because reading left the position at the
        // end.
        QVERIFY(file.seek(0) && file.resize(text.size()));
        QCOMPARE(file.write(text), qint64(text.size()));
    }
    for (const char* name : { "chart.svg", "chart.png" }) {
        const QString chart = dir.filePath(QLatin1String(name));
        const HostRun run = runHost({ "--compare", dir.filePath("a"), "--with", dir.filePath("b"),
            "--chart", chart });
        // The comparison fails because of the planted shift, and the chart has to be written
        // nonetheless.
        QCOMPARE(run.exitCode, 1);
        QFile file(chart);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(run.err));
        const QByteArray data = file.readAll();
        // The ending of the name decides the format. An SVG holds its labels as text and can be
        // searched for them; of the PNG only the signature at its start is checked.
        if (chart.endsWith(".svg")) {
            QVERIFY(data.contains("<svg"));
            QVERIFY(data.contains("DirectStage start to ready"));
            QVERIFY(data.contains("storage start to running"));
            QVERIFY(data.contains("backup start to running"));
        } else {
            QVERIFY(data.startsWith("\x89PNG"));
        }
    }
}

// The tests themselves need no window, only the event loop's core; charts are drawn in the host's
// own process. The .moc file is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestStats)
#include "tst_stats.moc"
