// Prints the ratios of a zud_bench JSON report against the targets.
//   zud_bench_table results.json
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

// Turns a JSON report of the benchmarks into Markdown tables of ratios, with a verdict where a
// figure has a target. readResults() fills g_runs with one entry per cleaned benchmark name, and
// the print functions look figures up there through t() and counter(), which give -1 for what is
// absent or failed. ratio() and the judging functions print such figures as n/a. A Table prints
// itself when it goes out of scope, so the braces in the print functions set the order of the
// output. The totals of the verdicts are complete only after the last section.
struct Run
{
    double time = -1; // nanoseconds, real time
    // The whole entry from the report. Google Benchmark writes user counters as plain fields
    // beside the times, so counter() finds them here by name.
    QJsonObject raw;
    // Empty unless the run was skipped with an error. A run with an error counts as unmeasured,
    // whatever figures it carries.
    QString error;
};

// Filled by readResults() alone; the print functions only read it.
QMap<QString, Run> g_runs;
// A figure adds to one of these two only if it could be judged. One that prints as n/a adds to
// neither.
int g_met = 0;
int g_missed = 0;

// The report names a unit for each run, so times are brought to nanoseconds before they are
// divided: 2.5 us becomes 2500. Nanoseconds, and a unit not listed here, pass through unchanged.
double toNs(double value, const QString& unit)
{
    if (unit == QLatin1String("us"))
        return value * 1e3;
    if (unit == QLatin1String("ms"))
        return value * 1e6;
    if (unit == QLatin1String("s"))
        return value * 1e9;
    return value;
}

// The -1 stored for a missing time fails the last test even after toNs() has scaled it, so callers
// need no check of their own.
bool has(const QString& name)
{
    return g_runs.contains(name) && g_runs.value(name).error.isEmpty()
        && g_runs.value(name).time > 0;
}

double t(const QString& name)
{
    return has(name) ? g_runs.value(name).time : -1;
}

// Gives -1 for an unknown run, a failed run and a run without a number under this key. Unlike t(),
// it does not look at the run's time, since a counter can be the result itself.
double counter(const QString& name, const char* key)
{
    if (!g_runs.contains(name) || !g_runs.value(name).error.isEmpty())
        return -1;
    return g_runs.value(name).raw.value(QLatin1String(key)).toDouble(-1);
}

// A peak of the desk host, "18.3 MiB"; "n/a" where it was not measured.
double kib(const QString& name)
{
    return counter(name, "peak_rss_kib");
}

QString mib(const QString& name)
{
    // 18739 KiB / 1024 prints as 18.3 MiB.
    return kib(name) > 0 ? QString::number(kib(name) / 1024.0, 'f', 1) + QStringLiteral(" MiB")
                         : QStringLiteral("n/a");
}

// Ratios below 0.1 get a third decimal, as two would leave little of them: 4 / 100 gives 0.040,
// while 105 / 100 gives 1.05. A zero or negative operand stands for a missing figure, and refusing
// it also rules out a division by zero.
QString ratio(double a, double b)
{
    if (a <= 0 || b <= 0)
        return QStringLiteral("n/a");
    return QString::number(a / b, 'f', a / b < 0.1 ? 3 : 2);
}

// "18.0 MiB (<= 64 MiB met)"
QString judgedMib(double kib, double limitMib)
{
    if (kib <= 0)
        return QStringLiteral("n/a");
    // The unrounded value is compared, so 64.04 MiB against 64 prints as 64.0 and is still missed.
    const bool ok = kib / 1024.0 <= limitMib;
    (ok ? g_met : g_missed)++;
    return QStringLiteral("%1 MiB (<= %2 MiB) %3")
        .arg(kib / 1024.0, 0, 'f', 1)
        .arg(limitMib)
        .arg(ok ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

// "1.05 (<= 1.20 met)"
QString judged(double a, double b, double limit)
{
    if (a <= 0 || b <= 0)
        return QStringLiteral("n/a");
    // The limit itself still meets the target. The comparison uses the unrounded quotient, so 1201
    // / 1000 against 1.2 prints as 1.20 and is missed.
    const bool ok = a / b <= limit;
    (ok ? g_met : g_missed)++;
    return QStringLiteral("%1 %2").arg(
        ratio(a, b), ok ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

// A Markdown table, printed once all its rows are in.
class Table
{
public:
    explicit Table(const QStringList& header) { m_rows.append(header); }
    void add(const QStringList& cells) { m_rows.append(cells); }
    ~Table()
    {
        // The first line can be printed only when the widest cell of each column is known, so the
        // rows are gone through twice. A column starts at width 3, which gives the line under the
        // header at least three dashes.
        QList<int> widths;
        for (const QStringList& r : m_rows) {
            for (int i = 0; i < r.size(); ++i) {
                if (widths.size() <= i)
                    widths.append(3);
                widths[i] = qMax(widths[i], r.at(i).size());
            }
        }
        for (int n = 0; n < m_rows.size(); ++n) {
            print(m_rows.at(n), widths);
            // Markdown takes the first row for a header only if a line of dashes follows it.
            if (n == 0) {
                QStringList rules;
                for (int w : widths)
                    rules.append(QString(w, QLatin1Char('-')));
                print(rules, widths);
            }
        }
        std::printf("\n");
    }

private:
    static void print(const QStringList& cells, const QList<int>& widths)
    {
        // Each cell needs an entry in widths, which holds because the destructor built that list
        // from all the rows. leftJustified() pads short cells and does not cut long ones.
        QString line = QStringLiteral("|");
        for (int i = 0; i < cells.size(); ++i)
            line += QLatin1Char(' ') + cells.at(i).leftJustified(widths.at(i))
                + QStringLiteral(" |");
        std::printf("%s\n", qPrintable(line));
    }
    QList<QStringList> m_rows;
};

// The generated graphs of the resume benchmarks.
const QStringList kShapes = { "chain", "fanout", "layered", "random" };
// Kept as text because they become parts of run names, as in resume/chain/5000/debug_on. They have
// to match the sizes that registerResumeBenchmarks() uses.
const QStringList kSizes = { "10", "100", "1000", "5000" };

// Reads the runs of a zud_bench JSON report into g_runs; false, with a
// message on standard error, when it cannot.
bool readResults(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    // The aggregates of a counter averaged over iterations can be NaN, which
    // Google Benchmark writes as a bare word: not JSON.
    QByteArray json = file.readAll();
    json = QString::fromUtf8(json)
               .replace(QRegularExpression(QStringLiteral(":\\s*-?(NaN|nan|inf|Infinity)\\b")),
                   QStringLiteral(": null"))
               .toUtf8();
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError) {
        std::fprintf(stderr, "%s: %s at %d\n", path, qPrintable(error.errorString()), error.offset);
        return false;
    }
    // Google Benchmark appends the run settings to the registered name. Without them the print
    // functions can look a run up by the name it was registered with:
    // stage/direct/poll_delay/iterations:1/real_time becomes stage/direct/poll_delay.
    const QRegularExpression suffix(
        QStringLiteral("/(min_time:[^/]*|real_time|manual_time|iterations:\\d+|repeats:\\d+)"));
    for (const QJsonValue& v : root.value(QLatin1String("benchmarks")).toArray()) {
        const QJsonObject b = v.toObject();
        // Repeated benchmarks count by their median.
        QString name = b.value(QLatin1String("run_name")).toString();
        // The name of an aggregate ends in the kind of aggregate, which would break the lookup, so
        // name serves only where run_name is absent.
        if (name.isEmpty())
            name = b.value(QLatin1String("name")).toString();
        if (b.value(QLatin1String("run_type")).toString() == QLatin1String("aggregate")) {
            // With repetitions, the single runs and their aggregates share one run name, and each
            // would overwrite the one before in g_runs. Only the median passes; the branch below
            // drops the single runs. A benchmark run once has no aggregate and is taken as it is.
            if (b.value(QLatin1String("aggregate_name")).toString() != QLatin1String("median"))
                continue;
        } else if (b.value(QLatin1String("repetitions")).toInt(1) > 1) {
            continue;
        }
        name.remove(suffix);
        Run r;
        r.raw = b;
        r.error = b.value(QLatin1String("error_message")).toString();
        // Single-threaded runs count by CPU time, which a busy machine's
        // preemptions leave out; runs across threads by real time.
        const bool real
            = b.value(QLatin1String("name")).toString().contains(QLatin1String("real_time"))
            || b.value(QLatin1String("name")).toString().contains(QLatin1String("manual_time"));
        // The choice of clock rests on the name as the report gives it, because the cleaned name
        // has lost these suffixes by now.
        r.time = toNs(b.value(QLatin1String(real ? "real_time" : "cpu_time")).toDouble(-1),
            b.value(QLatin1String("time_unit")).toString());
        // A later entry with the same cleaned name replaces an earlier one.
        g_runs.insert(name, r);
    }
    return true;
}

void printResumeRatios()
{
    std::printf("Resume preparation: ratios of run times on the same graph\n\n");
    {
        Table table({ "graph", "modules", "debug off / no-log copy (<= 1.20)",
            "critical lines off too / no-log copy", "debug on / no-log copy",
            "debug off / DFS floor (<= 10 at 5,000)", "scanning copy / no-log copy" });
        for (const QString& shape : kShapes) {
            for (const QString& size : kSizes) {
                const QString p = QStringLiteral("resume/%1/%2/").arg(shape, size);
                // The sequencer and the no-log copy are counters of one paired run, while debug
                // on, the scanning copy and the DFS floor are times of runs of their own. The last
                // three columns therefore divide figures from different runs.
                const double off = counter(p + "off_vs_copy", "debug_off_ns");
                const double copy = counter(p + "off_vs_copy", "nolog_copy_ns");
                // Leaves out graphs that the report does not have, as after a run with a filter.
                // If one of the two figures exists, the row stays and the gaps show n/a.
                if (off < 0 && !has(p + "dfs_floor"))
                    continue;
                const double floor = t(p + "dfs_floor");
                // The DFS target applies at 5000 modules only. Smaller sizes show the ratio
                // without a verdict and leave the totals alone.
                table.add({ shape, size, judged(off, copy, 1.2),
                    ratio(counter(p + "off_vs_copy", "critical_off_ns"), copy),
                    ratio(t(p + "debug_on"), copy),
                    size == QLatin1String("5000") ? judged(off, floor, 10) : ratio(off, floor),
                    ratio(t(p + "scanning_copy"), copy) });
            }
        }
    }
}

void printResumeGrowth()
{
    std::printf("Resume preparation: growth from 100 to 5,000 modules (50 times the modules)\n\n");
    {
        Table table({ "graph", "debug off (<= 100 x)", "debug on", "no-log copy", "scanning copy",
            "DFS floor" });
        for (const QString& shape : kShapes) {
            // Hides where a variant's time is kept: debug_off and nolog_copy are counters of the
            // paired run, and the other variants are runs under their own name.
            auto at = [&](const char* size, const char* variant) {
                const QString p = QStringLiteral("resume/%1/%2/").arg(shape, QLatin1String(size));
                if (!qstrcmp(variant, "debug_off"))
                    return counter(p + "off_vs_copy", "debug_off_ns");
                if (!qstrcmp(variant, "nolog_copy"))
                    return counter(p + "off_vs_copy", "nolog_copy_ns");
                return t(p + QLatin1String(variant));
            };
            // Growth in step with the number of modules would print as 50.00 x. An n/a is passed
            // on without the unit.
            auto growth = [&](const char* variant) {
                const QString r = ratio(at("5000", variant), at("100", variant));
                return r == QLatin1String("n/a") ? r : r + QStringLiteral(" x");
            };
            // A limit of 100 allows twice the growth of a linear method. judged() puts one space
            // between number and verdict, so replacing it adds the unit: 52.10 met becomes 52.10 x
            // met, and n/a, having no space, stays as it is.
            QString off = judged(at("5000", "debug_off"), at("100", "debug_off"), 100);
            table.add(
                { shape, off.replace(QLatin1Char(' '), QStringLiteral(" x ")), growth("debug_on"),
                    growth("nolog_copy"), growth("scanning_copy"), growth("dfs_floor") });
        }
    }
}

void printLogStatements()
{
    std::printf("One log statement: the logging header against plain qDebug()\n\n");
    // Declared outside the braces because the note below needs it after the table has been
    // printed. It ends up as the largest overhead of the statements listed.
    double measuring = 0;
    {
        Table table({ "statement", "header / qDebug, debug on (<= 1)", "header off / on (<= 0.05)",
            "qDebug off / on" });
        const QStringList names = { "short", "line304_list50", "line215_map50", "tracer_pair" };
        const QStringList labels = { "short literal line", "line 304, 50 names",
            "line 215, 50 entries", "tracer entry + exit" };
        for (int i = 0; i < names.size(); ++i) {
            const QString p = QStringLiteral("log/%1").arg(names.at(i));
            // Each figure less the measuring's own cost per call (an empty
            // statement called the same way): a disabled statement costs
            // about as much as the call that measures it.
            const double overhead = std::max(0.0, counter(p, "no_statement_ns"));
            // A missing figure keeps its -1 and so prints as n/a. The others lose the overhead but
            // never fall below zero: 12 ns measured with 2 ns of overhead counts as 10.
            auto statement = [&](const char* key) {
                const double ns = counter(p, key);
                return ns < 0 ? ns : std::max(0.0, ns - overhead);
            };
            const double clogOn = statement("clog_on_ns");
            const double qdebugOn = statement("qdebug_on_ns");
            // The second column sets the header's disabled statement against its own enabled one,
            // so 0.05 lets it cost a twentieth. The last column shows the same relation for
            // qDebug() without a verdict.
            table.add({ labels.at(i), judged(clogOn, qdebugOn, 1.0),
                judged(statement("clog_off_ns"), clogOn, 0.05),
                ratio(statement("qdebug_off_ns"), qdebugOn) });
            measuring = std::max(measuring, overhead);
        }
    }
    std::printf("Each figure of that table is less the cost of the measuring itself, an empty\n"
                "statement called the same way: %.2f ns a call at the most.\n\n",
        measuring);
}

void printReadiness()
{
    std::printf("Readiness check against its bare property reads (no target)\n\n");
    {
        Table table(
            { "services", "all running, debug off", "all running, debug on", "none running" });
        for (const char* n : { "1", "10", "100" }) {
            const QString p = QStringLiteral("readiness/%1").arg(QLatin1String(n));
            // Checks on running services are divided by reads of running services, and the last
            // column by reads of stopped ones. The ratio then shows what the check adds and not
            // what the state of the property costs.
            const double allBare = counter(p, "all_running_bare_reads_ns");
            table.add({ QLatin1String(n), ratio(counter(p, "all_running_debug_off_ns"), allBare),
                ratio(counter(p, "all_running_debug_on_ns"), allBare),
                ratio(counter(p, "none_running_debug_off_ns"),
                    counter(p, "none_running_bare_reads_ns")) });
        }
    }
}

void printStage()
{
    std::printf("Direct boot stage, services running: queued exeStage() to stageReady, each\n"
                "against its bare calls plus a round trip with its threads placed alike\n\n");
    {
        Table table({ "measured", "/ (bare calls + round trip), one CPU",
            "/ (bare calls + round trip), across two CPUs" });
        // The sum is the yardstick for a stage. If either part is missing the result is -1, so
        // that no ratio is formed with half a sum.
        auto floorOf = [](const QString& p) {
            const double bare = counter(p, "bare_calls_ns");
            const double trip = counter(p, "round_trip_ns");
            return bare > 0 && trip > 0 ? bare + trip : -1;
        };
        const QString one = QStringLiteral("stage/direct/one_cpu");
        const QString across = QStringLiteral("stage/direct/across_cpus");
        struct Row
        {
            const char* label;
            const char* key;
        };
        for (const Row& row : { Row { "stage, debug off (<= 2)", "debug_off_ns" },
                 Row { "stage, debug on, TZ unset (<= 2)", "debug_on_ns" },
                 Row { "stage, debug on, TZ set (<= 2)", "debug_on_tz_set_ns" } }) {
            table.add({ QLatin1String(row.label), judged(counter(one, row.key), floorOf(one), 2.0),
                judged(counter(across, row.key), floorOf(across), 2.0) });
        }
        // These two rows split the yardstick into shares that add up to 1: a round trip of 6 us
        // and bare calls of 4 us print as 0.60 and 0.40.
        table.add({ "queued round trip alone", ratio(counter(one, "round_trip_ns"), floorOf(one)),
            ratio(counter(across, "round_trip_ns"), floorOf(across)) });
        table.add({ "bare calls alone", ratio(counter(one, "bare_calls_ns"), floorOf(one)),
            ratio(counter(across, "bare_calls_ns"), floorOf(across)) });
    }
}

void printCrossCpu()
{
    {
        // A round trip wakes a thread twice; across CPUs each wake-up also
        // reaches the other CPU.
        const double tripOne = counter(QStringLiteral("stage/direct/one_cpu"), "round_trip_ns");
        const double tripAcross
            = counter(QStringLiteral("stage/direct/across_cpus"), "round_trip_ns");
        const double stageOne = counter(QStringLiteral("stage/direct/one_cpu"), "debug_off_ns");
        const double stageAcross
            = counter(QStringLiteral("stage/direct/across_cpus"), "debug_off_ns");
        // A difference of zero or less prints as n/a, and callers pass -1 to ask for that.
        auto us = [](double ns) {
            return ns > 0 ? QString::number(ns / 1000, 'f', 1) + QStringLiteral(" us")
                          : QStringLiteral("n/a");
        };
        std::printf("The cost of crossing CPUs (no target)\n\n");
        Table table({ "figure", "value" });
        // Both trips have to be measured before they are subtracted, or a -1 would enter the sum.
        // With 8,000 ns on one CPU and 20,000 ns across, 12,000 / 2 prints as 6.0 us.
        table.add({ "cross-CPU wake-up: (round trip across - on one CPU) / 2",
            tripOne > 0 && tripAcross > 0 ? us((tripAcross - tripOne) / 2) : us(-1) });
        table.add({ "stage, debug off, across - on one CPU",
            stageOne > 0 && stageAcross > 0 ? us(stageAcross - stageOne) : us(-1) });
    }
}

void printPollDelay()
{
    const QString pd = QStringLiteral("stage/direct/poll_delay");
    // Without this run the section is left out, heading included.
    if (has(pd)) {
        const double poll = counter(pd, "poll_ms");
        // Delays and poll_ms are both in milliseconds, so the quotient counts polling intervals:
        // 5.2 ms with a poll of 10 ms prints as 0.52 poll.
        auto polls = [&](const char* key) {
            return QString::number(counter(pd, key) / poll, 'f', 2) + QStringLiteral(" poll");
        };
        std::printf(
            "Delay from a service turning \"running\" to the stage going on, in 10 ms polls "
            "(%d samples)\n\n",
            static_cast<int>(counter(pd, "samples")));
        Table table({ "mean", "median", "90th percentile", "99th percentile", "max" });
        table.add({ polls("mean_ms"), polls("p50_ms"), polls("p90_ms"), polls("p99_ms"),
            polls("max_ms") });
    }
}

void printHostMemory()
{
    std::printf("Peak memory of the desk host (/usr/bin/time -v), layered device\n\n");
    {
        const QString p = QStringLiteral("host/peak_memory/");
        // One of the two larger runs is enough for the table; what the other lacks is shown as
        // n/a.
        if (kib(p + "1000/debug_on") > 0 || kib(p + "1000/debug_off") > 0) {
            Table table({ "modules", "peak, debug on", "peak, debug off", "exit codes" });
            for (const char* n : { "10", "1000" }) {
                const QString on = p + QLatin1String(n) + QStringLiteral("/debug_on");
                const QString off = p + QLatin1String(n) + QStringLiteral("/debug_off");
                // An exit code of -1 here means that the run has no such counter.
                table.add({ QLatin1String(n), mib(on), mib(off),
                    QStringLiteral("%1, %2")
                        .arg(counter(on, "exit_code"))
                        .arg(counter(off, "exit_code")) });
            }
            // This row sets 100 times the modules against the growth in memory. A value near 1
            // means that most of the peak does not depend on the device.
            table.add({ "1000 / 10", ratio(kib(p + "1000/debug_on"), kib(p + "10/debug_on")),
                ratio(kib(p + "1000/debug_off"), kib(p + "10/debug_off")), "" });
        } else {
            // Looking up an absent name gives an empty Run, so an empty error means there was no
            // such run, and a text is the reason it was skipped.
            const QString why = g_runs.value(p + "1000/debug_on").error;
            std::printf("not measured: %s\n\n",
                qPrintable(why.isEmpty() ? QStringLiteral("no result") : why));
        }
    }
}

void printHostMemoryAtScale()
{
    // The host at scale (bench/bench_host.cpp's host/memory/ runs).
    std::printf("Peak memory of the desk host at scale (/usr/bin/time -v)\n\n");
    {
        const QStringList graphs = { "chain", "layered" };
        // Builds names such as host/memory/quiet_debug_on/layered/10000.
        auto at = [](const char* what, const QString& graph, int modules) {
            return QStringLiteral("host/memory/%1/%2/%3")
                .arg(QLatin1String(what), graph)
                .arg(modules);
        };
        {
            // The braces around this table end its life before the table of targets is created,
            // which keeps the two in order.
            Table table(
                { "graph", "modules", "--check", "--quiet, debug off", "--quiet, debug on" });
            for (const QString& graph : graphs) {
                for (int n : { 1000, 10000, 50000 }) {
                    // Debug output at 50,000 modules would take hours to write.
                    table.add({ graph, QString::number(n), mib(at("check", graph, n)),
                        mib(at("quiet", graph, n)),
                        n < 50000 ? mib(at("quiet_debug_on", graph, n))
                                  : QStringLiteral("not run") });
                }
            }
        }
        Table table({ "target", "chain", "layered" });
        QStringList check = { "--check, 50,000 / 1,000 modules (<= 4)" };
        QStringList debug = { "--quiet, debug on / off, 10,000 modules (<= 1.25)" };
        // Each target is a row and each graph a column, so the cells have to be added in the order
        // of the header: chain, then layered.
        for (const QString& graph : graphs) {
            // Fifty times the modules may take four times the memory: 36 MiB against 10 MiB prints
            // as 3.60 met.
            check.append(
                judged(kib(at("check", graph, 50000)), kib(at("check", graph, 1000)), 4.0));
            debug.append(judged(
                kib(at("quiet_debug_on", graph, 10000)), kib(at("quiet", graph, 10000)), 1.25));
        }
        table.add(check);
        table.add(debug);
    }
}

void printCheckFloor()
{
    const int checkRuns = int(counter(QStringLiteral("host/check_floor/layered/1000"), "runs"));
    // The heading takes its count from the smallest layered run and falls back to plain words when
    // that is absent. The text that qPrintable() points to lasts only until this statement ends,
    // so it has to be made inside the call.
    std::printf("The desk host's --check against its floor program (CPU time, median of %s)\n\n",
        checkRuns > 0 ? qPrintable(QString::number(checkRuns)) : "the runs");
    {
        Table table({ "graph", "modules", "--check / floor (<= 1.5 at 100,000)",
            "growth per tenfold, --check / floor's (<= 1.2)" });
        for (const char* graph : { "layered", "random" }) {
            auto at = [graph](int modules, const char* key) {
                return counter(
                    QStringLiteral("host/check_floor/%1/%2").arg(QLatin1String(graph)).arg(modules),
                    key);
            };
            for (int n : { 1000, 10000, 100000 }) {
                const double check = at(n, "check_ns");
                const double floor = at(n, "floor_ns");
                QString growth = QStringLiteral("");
                // The smallest size has none before it to grow from, so its cell stays empty.
                if (n > 1000) {
                    const double checkGrowth = check / at(n / 10, "check_ns");
                    const double floorGrowth = floor / at(n / 10, "floor_ns");
                    const QString both = QStringLiteral(" (%1 x / %2 x)")
                                             .arg(checkGrowth, 0, 'f', 1)
                                             .arg(floorGrowth, 0, 'f', 1);
                    // The two growth factors are compared, not the times. If the check goes from
                    // 10 to 110 ms and the floor from 8 to 80 ms, the cell at 100,000 modules
                    // reads 1.10 met (11.0 x / 10.0 x). At 10,000 it has no verdict.
                    growth = (n == 100000 ? judged(checkGrowth, floorGrowth, 1.2)
                                          : ratio(checkGrowth, floorGrowth))
                        + both;
                }
                table.add({ QLatin1String(graph), QString::number(n),
                    n == 100000 ? judged(check, floor, 1.5) : ratio(check, floor), growth });
            }
        }
    }
}

void printDeviceLog()
{
    // bench/bench_devicelog.cpp: the fastest of five runs of each, in turn.
    const QString dl = QStringLiteral("devicelog/read");
    // The size of the log stands for the whole measurement: without it the section gives only the
    // reason.
    if (counter(dl, "bytes") > 0) {
        const double grep = counter(dl, "grep_s"), last = counter(dl, "last_s");
        const double first = counter(dl, "first_s");
        // Sizes are in decimal gigabytes, the unit that --write-log takes.
        std::printf("Reading a start-up back from a generated journal log of %.2f GB holding %d "
                    "start-ups (exit code %d)\n\n",
            counter(dl, "bytes") / 1e9, int(counter(dl, "startups")),
            int(counter(dl, "exit_code")));
        auto seconds = [](double s) { return QString::number(s, 'f', 2) + QStringLiteral(" s"); };
        Table table({ "measured", "time", "ratio", "peak memory" });
        table.add({ "grep -F '[exeSVC]' FILE, into a pipe to cat", seconds(grep), "", "" });
        table.add({ "--log FILE --quiet (the last start-up) / grep (<= 1.5)", seconds(last),
            judged(last, grep, 1.5), judgedMib(counter(dl, "last_peak_kib"), 64) });
        // The first start-up is judged against the last one and not against grep, so a limit of
        // 1.00 asks that finding it takes no longer.
        table.add({ "--log FILE --quiet --boot 1 / the last (<= 1.00)", seconds(first),
            judged(first, last, 1.0), judgedMib(counter(dl, "first_peak_kib"), 64) });
    } else {
        const QString why = g_runs.value(dl).error;
        std::printf("Reading a start-up back from a generated log: not measured: %s\n\n",
            qPrintable(why.isEmpty() ? QStringLiteral("no result") : why));
    }
}

void printBombs()
{
    // bench/bench_devicelog.cpp: the logs whose size once set the reader's
    // memory, each read once by each mode.
    std::printf("Reading the logs that once grew the reader's memory with their size, "
                "gzip-compressed, against zcat FILE | wc -l\n\n");
    // In Markdown a bare pipe would end the cell, so the ones in commands are escaped with a
    // backslash.
    Table table({ "log", "mode", "time", "/ zcat \\| wc -l", "peak memory" });
    for (const char* kind : { "recoveries", "first-line" }) {
        const QString b = QStringLiteral("devicelog/bomb/") + QLatin1String(kind);
        // A log without figures gets one row with the reason, and the loop goes on with the next.
        if (counter(b, "bytes") <= 0) {
            const QString why = g_runs.value(b).error;
            table.add({ QLatin1String(kind), "not measured",
                why.isEmpty() ? QStringLiteral("no result") : why, "", "" });
            continue;
        }
        // These sizes are binary, unlike the gigabytes of the section before: 10,485,760 bytes
        // print as 10 MiB.
        const QString name = QStringLiteral("%1, %2 MiB").arg(QLatin1String(kind))
                                 .arg(counter(b, "bytes") / 1048576.0, 0, 'f', 0);
        const double zcat = counter(b, "zcat_s");
        auto seconds = [](double s) { return QString::number(s, 'f', 2) + QStringLiteral(" s"); };
        table.add({ name, "zcat FILE \\| wc -l", seconds(zcat), "", "" });
        for (const auto& mode : { std::make_pair("--log FILE --quiet", "log"),
                 std::make_pair("--stats FILE", "stats"),
                 std::make_pair("zcat FILE \\| --log - --follow --quiet", "follow") }) {
            // One prefix leads to two counters: log gives log_s and log_peak_kib. The joined name
            // is a temporary that lasts until the call of counter() has returned.
            const QByteArray key = mode.second;
            const double s = counter(b, (key + "_s").constData());
            table.add({ name, QLatin1String(mode.first), seconds(s), ratio(s, zcat),
                judgedMib(counter(b, (key + "_peak_kib").constData()), 64) });
        }
    }
}

void printCompare()
{
    // bench/bench_compare.cpp: each rate over 500 seeded trials; "before":
    // the gate of the Hodges-Lehmann interval alone, figure by figure.
    if (counter(QStringLiteral("compare/null/30"), "trials") <= 0) {
        // The first case stands for the group: if it has no trials, none of the table is printed.
        std::printf("The A/B gate's operating characteristics: not measured\n\n");
        return;
    }
    const int trials = int(counter(QStringLiteral("compare/null/30"), "trials"));
    std::printf("The A/B gate's operating characteristics: how often --compare fails B, over %d "
                "seeded trials each\n(default threshold, 5 %% of A's median; and --threshold "
                "0ms; before: the shift's interval alone)\n\n",
        trials);
    struct Row
    {
        const char* key;
        const char* what;
        bool falseAlarm; // the target is an upper bound
        // A share from 0 to 1. A negative value marks a case that is shown for information and
        // gets no verdict.
        double target;
    };
    // 5 % and two standard deviations of 500 trials' rate.
    const double alarms = 0.07;
    // The bound for false alarms is 0.05 + 2 * sqrt(0.05 * 0.95 / 500), about 0.0695, rounded up
    // to 0.07. Each key is the part of a run name after compare/.
    const QList<Row> rows = {
        { "null/30", "nothing changed, 30 a side", true, alarms },
        { "null/100", "nothing changed, 100 a side", true, alarms },
        { "null/40_10", "nothing changed, 40 against 10", true, alarms },
        { "null/spread", "same median, B 3 x the spread, 40 against 10", true, alarms },
        { "null/failures", "10 % of start-ups fail in both, 30 a side", true, alarms },
        { "shift5/30", "direct stage +5 %, 30 a side (at the threshold)", false, -1 },
        { "shift10/30", "direct stage +10 %, 30 a side", false, 0.9 },
        { "shift20/30", "direct stage +20 %, 30 a side", false, 0.95 },
        { "shift10/100", "direct stage +10 %, 100 a side", false, 0.95 },
        { "shift20/10_40", "direct stage +20 %, 10 against 40", false, 0.9 },
        { "slowpath/30", "direct stage +100 ms in 10 % -> 40 %, 30 a side", false, -1 },
        { "slowpath/100", "direct stage +100 ms in 10 % -> 40 %, 100 a side", false, 0.9 },
        { "twovalues/30", "300 or 400 ms, 20 % -> 60 % at 400, 30 a side", false, 0.75 },
        { "spread_shift/40_10", "B 3 x the spread and +20 %, 40 against 10", false, 0.6 },
        { "failures/30", "B's start-ups fail 30 % against 0 %, 30 a side", false, 0.9 },
    };
    Table table({ "case", "fails the gate", "target", "--threshold 0ms", "before", "before, 0ms" });
    // Turns a share into a percentage: 0.07 prints as 7.0 %.
    auto rate = [](double r) {
        return r < 0 ? QStringLiteral("n/a") : QString::number(100 * r, 'f', 1) + QStringLiteral(" %");
    };
    for (const Row& row : rows) {
        const QString name = QStringLiteral("compare/") + QLatin1String(row.key);
        const double r = counter(name, "rate");
        const double any = counter(name, "rate_any");
        QString target = QStringLiteral("");
        // The direction depends on the kind of row: 0.08 misses a false alarm bound of 0.07, while
        // 0.92 meets a wanted power of 0.9. A case that was not measured keeps an empty target and
        // is not counted as missed.
        if (row.target >= 0 && r >= 0) {
            // False alarms are held against both thresholds, power against the default.
            const bool ok = row.falseAlarm ? (r <= row.target && any <= row.target) : r >= row.target;
            (ok ? g_met : g_missed)++;
            // All three texts go in with one call of arg(), which fills the places in a single
            // pass, so the percent sign from rate() is not taken for another place.
            target = QStringLiteral("%1 %2 %3")
                         .arg(QLatin1String(row.falseAlarm ? "<=" : ">="), rate(row.target),
                             ok ? QStringLiteral("met") : QStringLiteral("MISSED"));
        }
        // The two columns for the earlier gate are there to compare with and do not affect the
        // verdict.
        table.add({ QLatin1String(row.what), rate(r), target, rate(any),
            rate(counter(name, "before")), rate(counter(name, "before_any")) });
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exit code 2 stands for a missing argument as well as for a report that cannot be read or
    // parsed.
    if (argc < 2) {
        std::fprintf(stderr, "usage: zud_bench_table results.json\n");
        return 2;
    }
    if (!readResults(argv[1]))
        return 2;
    printResumeRatios();
    printResumeGrowth();
    printLogStatements();
    printReadiness();
    printStage();
    printCrossCpu();
    printPollDelay();
    printHostMemory();
    printHostMemoryAtScale();
    printCheckFloor();
    printDeviceLog();
    printBombs();
    printCompare();
    // Missed targets do not change the exit code, which tells only that a report was read. A
    // script that needs the verdict has to read this line.
    std::printf("Targets: %d met, %d missed\n", g_met, g_missed);
    return 0;
}
