// Statistics over many start-ups: quantiles and the comparison against
// figures worked out here by other means (sorting, every pairwise
// difference, every arrangement of the ranks), the verdict on sets with a
// planted shift and on sets from one distribution, and --stats, --compare,
// --runs and --rows on the host's command line over generated logs: their
// figures against those the logs were generated with, the rows loaded into
// SQLite, the exit statuses and the messages for bad input.
#include "startup_log.h"
#include "stats/comparison.h"
#include "stats/samples.h"
#include "stats/statistics.h"

#include <QDir>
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
    std::sort(values.begin(), values.end());
    const double h = (values.size() - 1) * p;
    const int lo = int(h);
    const int hi = std::min<int>(lo + 1, int(values.size()) - 1);
    return values[lo] * (1 - (h - lo)) + values[hi] * (h - lo);
}

std::vector<double> allDifferences(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d;
    for (double y : b) {
        for (double x : a)
            d.push_back(double(float(y)) - double(float(x)));
    }
    std::sort(d.begin(), d.end());
    return d;
}

// Skewed start-up times: a floor plus a log-normal tail, in whole ms.
std::vector<double> skewed(QRandomGenerator& random, int n, double floorMs, double scale)
{
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        // Box-Muller from two uniforms.
        const double u = 1 - random.generateDouble();
        const double v = random.generateDouble();
        const double z = std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
        values.push_back(std::round(floorMs + scale * std::exp(0.5 * z)));
    }
    return values;
}

struct HostRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

HostRun runHost(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZUD_HOST_PATH), arguments);
    HostRun run;
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool writeFile(const QString& name, const QByteArray& data)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Writes the start-ups into logs of perLog start-ups each (the last may hold
// fewer), with other programs' lines between them.
QStringList writeLogs(const QString& dir, const QList<GeneratedStartup>& startups, int perLog)
{
    QStringList files;
    for (int from = 0; from < startups.size(); from += perLog) {
        QByteArray text;
        for (int i = from; i < std::min<int>(from + perLog, startups.size()); ++i) {
            text += "launcher: compositor ready\n";
            text += zudtest::startupLog(startups.at(i), 10.0 * (i - from + 1));
        }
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
    static const QRegularExpression row(QStringLiteral(
        "^    (\\S.*?)\\s+(\\d+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)$"));
    QHash<QString, QStringList> table;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            table.insert(m.captured(1), m.capturedTexts().mid(2));
    }
    return table;
}

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

// A set of generated start-ups: figures from skewed distributions, shifted.
QList<GeneratedStartup> generated(quint32 seed, int n, double directShift = 0)
{
    QRandomGenerator random(seed);
    const std::vector<double> direct = skewed(random, n, 250 + directShift, 40);
    const std::vector<double> normal = skewed(random, n, 400, 60);
    const std::vector<double> storage = skewed(random, n, 30, 10);
    QList<GeneratedStartup> startups;
    for (int i = 0; i < n; ++i) {
        GeneratedStartup s;
        s.directMs = direct[i];
        s.normalMs = normal[i];
        s.storageMs = storage[i];
        s.directHeldBy = i % 4 == 0 ? QStringLiteral("camera") : QStringLiteral("vehicle");
        startups.append(s);
    }
    return startups;
}

} // namespace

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

    void statsMatchTheGeneratedStartups();
    void rowsLoadIntoSqlite();
    void compareExitStatus_data();
    void compareExitStatus();
    void repeatedRuns();
    void inputsOfEveryKind();
    void journalStartupsByBootId();
    void badInput_data();
    void badInput();
    void chartOfTheDistributions();
};

void TestStats::quantilesByDefinition_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("odd") << 101;
    QTest::newRow("even") << 1000;
}

void TestStats::quantilesByDefinition()
{
    QFETCH(int, n);
    QRandomGenerator random(n);
    const std::vector<double> values = skewed(random, n, 100, 30);
    const Samples samples = samplesOf(values);
    for (double p : { 0.0, 0.5, 0.9, 0.99, 1.0 })
        QCOMPARE(quantile(samples, p), quantileOf(values, p));
    // The median of an even count: the mean of the middle two.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    QCOMPARE(quantile(samples, 0.5), median);
    QVERIFY(std::isnan(quantile(Samples(), 0.5)));
}

void TestStats::shiftAgainstEveryDifference_data()
{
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
    b.push_back(a.front()); // a tie across the sets
    const Samples sa = samplesOf(a);
    const Samples sb = samplesOf(b);
    const std::vector<double> d = allDifferences(a, b);
    const long long nm = static_cast<long long>(d.size());
    for (long long k : { 1LL, nm / 3, nm / 2, nm })
        QCOMPARE(kthDifference(sa, sb, std::max(1LL, k)), d[size_t(std::max(1LL, k) - 1)]);

    const Shift s = hodgesLehmann(sa, sb);
    const double median = nm % 2 ? d[size_t(nm / 2)] : (d[size_t(nm / 2 - 1)] + d[size_t(nm / 2)]) / 2;
    QCOMPARE(s.estimate, median);
    QVERIFY(s.enough);
    const long long k = criticalRank(n, m + 1);
    QCOMPARE(s.low, d[size_t(k - 1)]);
    QCOMPARE(s.high, d[size_t(nm - k)]);
    QVERIFY(s.low <= s.estimate && s.estimate <= s.high);
}

void TestStats::criticalRankAgainstEveryArrangement_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("tableRank"); // -1: not in the table
    // Two-sided 5 %: the published critical values of U are 2 (5, 5), 0 (3, 5)
    // and 8 (6, 8); the interval's rank is one more. Too few for any: (2, 3).
    QTest::newRow("5 and 5") << 5 << 5 << 3;
    QTest::newRow("3 and 5") << 3 << 5 << 1;
    QTest::newRow("6 and 8") << 6 << 8 << 9;
    QTest::newRow("2 and 3") << 2 << 3 << 0;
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
    for (unsigned mask = 0; mask < (1u << (n + m)); ++mask) {
        if (__builtin_popcount(mask) != n)
            continue;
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
    while (k < n * m && double(below + counts[size_t(k)]) / double(total) <= 0.025)
        below += counts[size_t(k++)];
    QCOMPARE(criticalRank(n, m), k);
    if (tableRank >= 0)
        QCOMPARE(criticalRank(n, m), (long long)tableRank);
}

void TestStats::plantedShiftIsFound_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("shift");
    QTest::addColumn<int>("verdict");
    QTest::newRow("15 % slower, 30 a set") << 30 << 45.0 << int(Verdict::Slower);
    QTest::newRow("10 % faster, 200 a set") << 200 << -30.0 << int(Verdict::Faster);
    QTest::newRow("3 % slower, under the threshold") << 2000 << 9.0 << int(Verdict::NoChange);
    QTest::newRow("3 a set, too few") << 3 << 100.0 << int(Verdict::TooFew);
}

void TestStats::plantedShiftIsFound()
{
    QFETCH(int, n);
    QFETCH(double, shift);
    QFETCH(int, verdict);
    QRandomGenerator random(7);
    const Samples a = samplesOf(skewed(random, n, 280, 20));
    const Samples b = samplesOf(skewed(random, n, 280 + shift, 20));
    const Shift s = hodgesLehmann(a, b);
    Threshold threshold; // 5 %
    QCOMPARE(int(verdictOf(s, threshold.ms(quantile(a, 0.5)))), verdict);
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
        QRandomGenerator random(1000 + trial);
        const Samples a = samplesOf(skewed(random, 40, 300, 25));
        const Samples b = samplesOf(skewed(random, 40, 300, 25));
        const Shift s = hodgesLehmann(a, b);
        noChange += verdictOf(s, Threshold().ms(quantile(a, 0.5))) == Verdict::NoChange;
        intervalHoldsZero += s.low <= 0 && 0 <= s.high;
    }
    QVERIFY2(noChange >= 95, qPrintable(QString::number(noChange)));
    QVERIFY2(intervalHoldsZero >= 90, qPrintable(QString::number(intervalHoldsZero)));
}

void TestStats::thresholds_data()
{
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
    if (!valid)
        return;
    QCOMPARE(t.relative, relative);
    QCOMPARE(t.value, value);
    // Taken as given: no floor.
    QCOMPARE(t.ms(10), relative ? value / 10 : value);
}

// The default: 5 % of A's median, at least 1 ms.
void TestStats::defaultThreshold()
{
    const Threshold t;
    QCOMPARE(t.ms(400), 20.0);
    QCOMPARE(t.ms(0.3), 1.0);
    QCOMPARE(t.text(), QStringLiteral("5% of A's median, at least 1 ms"));
    // A shift of a tenth of a millisecond in a sub-millisecond figure, beyond
    // doubt with 2,000 start-ups a side, is no change.
    Samples a;
    Samples b;
    for (int i = 0; i < 2000; ++i) {
        a.append(0.3f + 0.001f * (i % 50));
        b.append(0.4f + 0.001f * (i % 50));
    }
    a.sort();
    b.sort();
    const Shift s = hodgesLehmann(a, b);
    QVERIFY(s.enough && s.low > 0);
    QCOMPARE(verdictOf(s, t.ms(quantile(a, 0.5))), Verdict::NoChange);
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
    startups.insert(20, gaveUp); // start-up 21: the second log's 1st
    const QStringList logs = writeLogs(dir.path(), startups, 20);
    QCOMPARE(logs.size(), 3);

    const HostRun run = runHost({ QStringLiteral("--stats"), dir.path() });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral(
                 "Statistics over 58 start-ups from 3 inputs, 57 complete (not in the timings: 1 gave up)\n")),
        qPrintable(run.out));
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
    QCOMPARE(table.size(), figures.size());
    for (const Expected& e : figures) {
        std::vector<double> values;
        for (const GeneratedStartup& s : qAsConst(startups))
            values.push_back(e.value(s));
        const QStringList expected = { QString::number(values.size()), ms(quantileOf(values, 0)),
            ms(quantileOf(values, 0.5)), ms(quantileOf(values, 0.9)), ms(quantileOf(values, 0.99)),
            ms(quantileOf(values, 1)) };
        QCOMPARE(table.value(e.label), expected);
    }
    int camera = 0;
    for (const GeneratedStartup& s : qAsConst(startups))
        camera += s.directHeldBy == QLatin1String("camera");
    QVERIFY2(run.out.contains(QStringLiteral("    DirectStage: vehicle %1 (").arg(57 - camera)),
        qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral(", camera %1 (").arg(camera)), qPrintable(run.out));
    // In the summary's words; a log does not name what the stage still waited for.
    QVERIFY2(run.out.contains(QStringLiteral("  Gave up: 1\n    %1 --boot 1: NormalStage gave up "
                                             "waiting at %2 ms, still waiting for services it "
                                             "did not name\n")
                                  .arg(logs.at(1))
                                  .arg(qRound64(gaveUp.wholeMs()))),
        qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("    line 482: 58 start-ups, 58 lines, expected: ")),
        qPrintable(run.out));

    // The slow tail of the whole start-up, named so that --log opens each.
    QList<int> order;
    for (int i = 0; i < startups.size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [&startups](int a, int b) {
        return startups.at(a).wholeMs() > startups.at(b).wholeMs();
    });
    auto nameOf = [&logs](int i) {
        const int index = i >= 20 ? i + 1 : i; // back among the 58
        return QStringLiteral("%1 --boot %2").arg(logs.at(index / 20)).arg(index % 20 + 1);
    };
    // The first met at a value is the one named.
    int fastest = 0;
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
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    const QString jsonl = dir.filePath(QStringLiteral("rows.jsonl"));
    const HostRun run = runHost({ QStringLiteral("--stats"), dir.path(), QStringLiteral("--rows"), csv });
    QCOMPARE(run.exitCode, 0);
    const QHash<QString, QStringList> table = statsTable(run.out);

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 45 + 2); // header, rows, the last line's end
    QCOMPARE(lines.first(),
        QByteArray("set,source,startup,boot_id,status,gave_up,cut,refused,why,critical_lines,"
                   "critical_line_numbers,expected_critical_lines,startup_ms,"
                   "DirectStage_start_to_ready_ms,NormalStage_start_to_ready_ms,service_storage_ms,"
                   "DirectStage_held_by,NormalStage_held_by"));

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
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        const QStringList stats = table.value(column.second);
        QVERIFY2(!stats.isEmpty(), qPrintable(column.second));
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
    QCOMPARE(gaveUp.value("status").toString(), QStringLiteral("gave up"));
    QCOMPARE(gaveUp.value("startup").toInt(), 8);
    QVERIFY(!gaveUp.contains("NormalStage_start_to_ready_ms"));
    QCOMPARE(gaveUp.value("DirectStage_start_to_ready_ms").toDouble(), startups.at(7).directMs);
    rows.close();

    // Again, with the rows of the first run in the directory read: they are
    // not an input, and the same rows come out.
    QFile before(jsonl);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray written = before.readAll();
    before.close();
    const HostRun again = runHost({ QStringLiteral("--stats"), dir.path(), QStringLiteral("--rows"), jsonl });
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, json.out);
    QFile after(jsonl);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), written);
}

void TestStats::compareExitStatus_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("shift");
    QTest::addColumn<QString>("threshold"); // empty: the default
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("direct stage slower") << 40 << 60.0 << "" << 1 << "Verdict: slower (Whole start-up, DirectStage start to ready)";
    QTest::newRow("faster") << 40 << -60.0 << "" << 0 << "Verdict: faster (Whole start-up, DirectStage start to ready), nothing slower";
    QTest::newRow("the same") << 40 << 0.0 << "" << 0 << "Verdict: no stage and not the whole start-up slower";
    QTest::newRow("slower, under a 100 ms threshold") << 40 << 60.0 << "100ms" << 0 << "Verdict: no stage and not the whole start-up slower";
    // Said, not taken for "not slower".
    QTest::newRow("too few") << 3 << 60.0 << "" << 0
                             << "Verdict: too few start-ups to tell (Whole start-up, DirectStage "
                                "start to ready, NormalStage start to ready)";
}

void TestStats::compareExitStatus()
{
    QFETCH(int, n);
    QFETCH(double, shift);
    QFETCH(QString, threshold);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("a");
    QDir(dir.path()).mkpath("b");
    QVERIFY(!writeLogs(dir.filePath("a"), generated(31, n), 10).isEmpty());
    QVERIFY(!writeLogs(dir.filePath("b"), generated(32, n, shift), 10).isEmpty());
    QStringList arguments = { "--compare", dir.filePath("a"), "--with", dir.filePath("b") };
    if (!threshold.isEmpty())
        arguments << "--threshold" << threshold;
    const HostRun run = runHost(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.endsWith(verdict + QLatin1Char('\n')), qPrintable(run.out));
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
    QCOMPARE(failed.exitCode, 2);
    QVERIFY2(failed.err.contains(QStringLiteral("--runs: %1 run ").arg(bad))
            && failed.err.contains(QStringLiteral("failed (exit status 2): zudurered-host: ")),
        qPrintable(failed.err));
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
    QCOMPARE(QProcess::execute(gzip, { dir.filePath("b.log") }), 0);
    QVERIFY(QFile::copy(QStringLiteral(ZUD_EXAMPLES_DIR "/logs/default-qt.1.events.jsonl"),
        dir.filePath("c.events.jsonl")));
    QVERIFY(QFile::copy(QStringLiteral(ZUD_EXAMPLES_DIR "/default.json"), dir.filePath("d.json")));

    const HostRun run = runHost({ QStringLiteral("--stats"), dir.path() });
    QCOMPARE(run.exitCode, 0);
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
            const int blank = line.indexOf(' ');
            const qint64 us = qRound64(line.left(blank).toDouble() * 1e6);
            QJsonObject entry;
            entry.insert("__REALTIME_TIMESTAMP", QString::number(1766000000000000LL + us));
            entry.insert("__MONOTONIC_TIMESTAMP", QString::number(us));
            entry.insert("_BOOT_ID", boots.at(b));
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
    QVERIFY2(run.out.contains(QStringLiteral("; slowest %1 --boot %2 (").arg(log, boots.at(slowest))),
        qPrintable(run.out));
    QFile file(rows);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int b = 0; b < 3; ++b)
        QVERIFY2(lines.value(b + 1).startsWith(
                     QStringLiteral(",%1,%2,%3,complete,").arg(log).arg(b + 1).arg(boots.at(b)).toUtf8()),
            lines.value(b + 1).constData());
}

void TestStats::badInput_data()
{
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
        << "zudurered-host: DIR/bell.log:2: cannot read the time prefix \"[ 1.5\\x07]\" (see --help "
           "for the forms read)\n";
    QTest::newRow("a bad record") << QStringList { "--stats", "DIR/bad.events.jsonl" }
                                  << "zudurered-host: DIR/bad.events.jsonl:2: not a record of an --events file\n";
    QTest::newRow("a directory without logs") << QStringList { "--stats", "DIR/nothing" }
                                              << "zudurered-host: DIR/nothing: a directory without a log or an events record (files ending in .log, .txt, .jsonl, .journal or a compressed or archive ending)\n";
    QTest::newRow("no files") << QStringList { "--stats" } << "zudurered-host: --stats: expected at least one file\n";
    QTest::newRow("no second set") << QStringList { "--compare", "DIR/empty.log" }
                                   << "zudurered-host: --compare A... goes with --with B...\n";
    QTest::newRow("an empty second set") << QStringList { "--compare", "DIR/empty.log", "--with" }
                                         << "zudurered-host: --with: expected at least one file\n";
    QTest::newRow("bad threshold") << QStringList { "--compare", "DIR/a.log", "--with", "DIR/a.log", "--threshold", "5" }
                                   << "zudurered-host: --threshold: expected a share like 5% or a time like 20ms, got \"5\"\n";
    QTest::newRow("threshold without --compare") << QStringList { "--stats", "DIR/a.log", "--threshold", "5%" }
                                                 << "zudurered-host: --threshold goes only with --compare\n";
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
    QVERIFY(writeFile(dir.filePath("bell.log"),
        "[ 1.0] [exeSVC] [Debug] prepare4ActivityResume [--IN--]\n"
        "[ 1.5\a] [exeSVC] [Debug] prepare4ActivityResume [--OUT--]\n"));
    QVERIFY(writeFile(dir.filePath("a.log"), zudtest::startupLog(GeneratedStartup(), 5)));
    QVERIFY(writeFile(dir.filePath("bad.events.jsonl"),
        "{\"kind\":\"log\",\"t\":0.5,\"text\":\"[exeSVC] x\"}\n{\"t\":1}\n"));
    QVERIFY(QDir(dir.path()).mkpath("nothing"));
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
    QVERIFY(!writeLogs(dir.filePath("b"), generated(42, 20, 30), 10).isEmpty());
    // A service B has and A has not is drawn too.
    for (const QFileInfo& log : QDir(dir.filePath("b")).entryInfoList(QDir::Files)) {
        QFile file(log.filePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray text = file.readAll().replace("\"storage\"", "\"backup\"");
        QVERIFY(file.seek(0) && file.resize(text.size()));
        QCOMPARE(file.write(text), qint64(text.size()));
    }
    for (const char* name : { "chart.svg", "chart.png" }) {
        const QString chart = dir.filePath(QLatin1String(name));
        const HostRun run = runHost({ "--compare", dir.filePath("a"), "--with", dir.filePath("b"),
            "--chart", chart });
        QCOMPARE(run.exitCode, 1);
        QFile file(chart);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(run.err));
        const QByteArray data = file.readAll();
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

QTEST_GUILESS_MAIN(TestStats)
#include "tst_stats.moc"
