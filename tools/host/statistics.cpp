#include "host/statistics.h"

#include "chart/distribution.h"
#include "cli/exitstatus.h"
#include "cli/message.h"
#include "cli/wholewrite.h"
#include "run/summary.h"
#include "stats/figures.h"
#include "stats/rows.h"
#include "stats/runs.h"
#include "stats/startups.h"
#include "stats/statistics.h"

#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zudhost {

namespace {

constexpr int kLabelWidth = 40;
constexpr int kChartServices = 6; // the slowest services drawn

void message(const QString& text)
{
    printMessage("zudurered-host: ", text);
}

int failed(const QString& text, int status = kExitBadInput)
{
    message(text);
    return status;
}

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

QString signedMs(double value)
{
    const double shown = std::round(value * 10) / 10 + 0.0; // no -0.0
    return (shown > 0 ? QStringLiteral("+") : QString()) + ms(shown);
}

QString plural(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Reads one set: the inputs' start-ups (or --runs of the descriptions) into
// the statistics, and each start-up's row.
// False with *error and *status (2, or what an interruption of --runs gives).
bool collect(const QStringList& inputs, const StatsOptions& options, const QString& set,
    Statistics* stats, RowWriter* rows, QString* error, int* status)
{
    *status = kExitBadInput;
    QTemporaryDir directory;
    QList<InputFile> files;
    if (options.runs > 0) {
        if (!directory.isValid()) {
            *error = QStringLiteral("--runs: cannot make a temporary directory: %1")
                         .arg(directory.errorString());
            return false;
        }
        RunOptions run;
        run.host = options.host;
        run.runs = options.runs;
        run.extra = options.runArguments;
        run.directory = directory.path();
        if (!runDescriptions(inputs, run, &files, error, status))
            return false;
    } else if (!inputFiles(inputs, &files, error)) {
        return false;
    } else if (!options.rows.isEmpty()) {
        // The rows may go into a directory read: an earlier run's are not an input.
        const QString rowsFile = QFileInfo(options.rows).absoluteFilePath();
        files.erase(std::remove_if(files.begin(), files.end(),
                        [&rowsFile](const InputFile& file) {
                            return QFileInfo(file.path).absoluteFilePath() == rowsFile;
                        }),
            files.end());
    }
    const InputFile* lastInput = nullptr;
    int source = -1;
    QStringList warnings;
    const bool read = forEachStartup(
        files,
        [&](const Startup& s) {
            const QString name = s.input->name.isEmpty() ? s.input->path : s.input->name;
            if (s.input != lastInput) {
                lastInput = s.input;
                source = stats->addSource(name, s.fromLog);
            }
            StartupFigures figures = startupFigures(*s.run, s.preparing, s.firstLineAt);
            if (s.number == 0)
                figures.cut = QStringLiteral("the log begins inside it");
            stats->add({ source, s.number, s.bootId }, figures);
            if (rows)
                rows->add(set, name, s.number, s.bootId, figures);
        },
        &warnings, error);
    for (const QString& warning : counted(warnings))
        printMessage("warning: ", warning);
    if (!read)
        return false;
    stats->finish();
    return true;
}

QString setSummary(const Statistics& s)
{
    QStringList left;
    if (s.gaveUp.count > 0)
        left.append(QStringLiteral("%1 gave up").arg(s.gaveUp.count));
    if (s.cut.count > 0)
        left.append(QStringLiteral("%1 cut").arg(s.cut.count));
    if (s.refused.count > 0)
        left.append(QStringLiteral("%1 refused").arg(s.refused.count));
    QString text = QStringLiteral("%1 from %2, %3 complete")
                       .arg(plural(s.startups, "start-up", "start-ups"),
                           plural(s.sources.size(), "input", "inputs"))
                       .arg(s.complete);
    if (!left.isEmpty())
        text += QStringLiteral(" (not in the timings: %1)").arg(left.join(QLatin1String(", ")));
    return text;
}

void printExcluded(const Statistics& s, const Excluded& list, const char* what, QTextStream& out)
{
    if (list.count == 0)
        return;
    out << "  " << what << ": " << list.count << '\n';
    for (const Excluded::Named& named : list.first)
        out << "    " << s.nameOf(named.startup) << ": " << named.why << '\n';
    if (list.count > list.first.size())
        out << "    ... and " << (list.count - list.first.size()) << " more\n";
}

void printStatistics(const Statistics& s, QTextStream& out)
{
    out << "Statistics over " << setSummary(s) << '\n';
    out << "  " << QStringLiteral("Figure (ms)").leftJustified(kLabelWidth)
        << QStringLiteral("count").rightJustified(8) << QStringLiteral("min").rightJustified(10)
        << QStringLiteral("median").rightJustified(10) << QStringLiteral("p90").rightJustified(10)
        << QStringLiteral("p99").rightJustified(10) << QStringLiteral("max").rightJustified(10)
        << '\n';
    if (s.figures.isEmpty())
        out << "    none\n";
    for (const FigureSamples& f : s.figures) {
        out << "    " << f.label.leftJustified(kLabelWidth - 2)
            << QString::number(f.count()).rightJustified(8) << ms(f.min).rightJustified(10)
            << ms(f.median()).rightJustified(10) << ms(quantile(f.values, 0.9)).rightJustified(10)
            << ms(quantile(f.values, 0.99)).rightJustified(10) << ms(f.max).rightJustified(10)
            << '\n';
    }
    if (!s.figures.isEmpty()) {
        out << "  Fastest and slowest start-ups (ms)\n";
        for (const FigureSamples& f : s.figures) {
            QStringList slowest;
            for (const auto& tail : f.slowest)
                slowest.append(QStringLiteral("%1 (%2)").arg(s.nameOf(tail.second), ms(tail.first)));
            out << "    " << f.label << ": fastest " << s.nameOf(f.fastest) << " (" << ms(f.min)
                << "); slowest " << slowest.join(QLatin1String(", ")) << '\n';
        }
    }
    out << "  What held each stage\n";
    if (s.held.isEmpty())
        out << "    none\n";
    for (const auto& stage : s.held) {
        qint64 total = 0;
        for (const auto& service : stage.second)
            total += service.second;
        QStringList parts;
        for (const auto& service : stage.second)
            parts.append(QStringLiteral("%1 %2 (%3 %)")
                             .arg(service.first.isEmpty() ? QStringLiteral("no service")
                                                          : service.first)
                             .arg(service.second)
                             .arg(100.0 * service.second / total, 0, 'f', 1));
        out << "    " << stage.first << ": " << parts.join(QLatin1String(", ")) << '\n';
    }
    printExcluded(s, s.gaveUp, "Gave up", out);
    printExcluded(s, s.cut, "Cut short", out);
    printExcluded(s, s.refused, "Refused", out);
    out << "  Critical lines\n";
    if (s.criticals.isEmpty())
        out << "    none\n";
    for (auto it = s.criticals.cbegin(); it != s.criticals.cend(); ++it) {
        out << "    " << (it.key() >= 0 ? QStringLiteral("line %1").arg(it.key())
                                        : QStringLiteral("without a line"))
            << ": " << plural(it.value().startups, "start-up", "start-ups") << ", "
            << plural(it.value().lines, "line", "lines");
        if (it.value().expected == it.value().lines)
            out << ", expected: " << expectedCriticalReason();
        else if (it.value().expected > 0)
            out << ", " << it.value().expected
                << " of them expected: " << expectedCriticalReason();
        out << '\n';
    }
    if (!s.criticals.isEmpty()) {
        QStringList counts;
        for (auto it = s.criticalsPerStartup.cbegin(); it != s.criticalsPerStartup.cend(); ++it)
            counts.append(QStringLiteral("%1 with %2").arg(it.value()).arg(it.key()));
        out << "    start-ups by number of critical lines: " << counts.join(QLatin1String(", "))
            << '\n';
    }
}

bool gates(Figure::Kind kind)
{
    return kind != Figure::Service;
}

// Prints the comparison; returns whether a gating figure is slower.
bool printComparison(
    const Statistics& a, const Statistics& b, const Threshold& threshold, QTextStream& out)
{
    out << "Comparison of B with A, threshold " << threshold.text()
        << "; B - A is the Hodges-Lehmann shift with its 95 % interval (Mann-Whitney)\n";
    out << "  A: " << setSummary(a) << '\n';
    out << "  B: " << setSummary(b) << '\n';
    out << "  " << QStringLiteral("Figure (ms)").leftJustified(kLabelWidth)
        << QStringLiteral("A n").rightJustified(8) << QStringLiteral("A median").rightJustified(10)
        << QStringLiteral("B n").rightJustified(9) << QStringLiteral("B median").rightJustified(10)
        << QStringLiteral("B - A").rightJustified(10) << "  "
        << QStringLiteral("95 % interval").leftJustified(20) << "verdict\n";
    QStringList labels;
    for (const FigureSamples& f : a.figures)
        labels.append(f.label);
    for (const FigureSamples& f : b.figures) {
        if (!labels.contains(f.label))
            labels.append(f.label);
    }
    QStringList slower;
    QStringList faster;
    QStringList untold; // gating figures without a verdict: too few start-ups, or one set only
    int gating = 0;
    for (const QString& label : qAsConst(labels)) {
        const FigureSamples* fa = a.figure(label);
        const FigureSamples* fb = b.figure(label);
        gating += gates((fa ? fa : fb)->kind);
        out << "    " << label.leftJustified(kLabelWidth - 2)
            << QString::number(fa ? fa->count() : 0).rightJustified(8)
            << (fa ? ms(fa->median()) : QStringLiteral("-")).rightJustified(10)
            << QString::number(fb ? fb->count() : 0).rightJustified(9)
            << (fb ? ms(fb->median()) : QStringLiteral("-")).rightJustified(10);
        if (!fa || !fb) {
            out << QStringLiteral("-").rightJustified(10) << "  " << QString().leftJustified(20)
                << (fa ? "only in A" : "only in B") << '\n';
            if (gates((fa ? fa : fb)->kind))
                untold.append(label);
            continue;
        }
        const Shift shift = hodgesLehmann(fa->values, fb->values);
        const Verdict verdict = verdictOf(shift, threshold.ms(fa->median()));
        out << signedMs(shift.estimate).rightJustified(10) << "  "
            << (shift.enough ? QStringLiteral("%1 .. %2").arg(signedMs(shift.low), signedMs(shift.high))
                             : QStringLiteral("-"))
                   .leftJustified(20)
            << verdictText(verdict) << '\n';
        if (verdict == Verdict::Slower && gates(fa->kind))
            slower.append(label);
        if (verdict == Verdict::Faster && gates(fa->kind))
            faster.append(label);
        if (verdict == Verdict::TooFew && gates(fa->kind))
            untold.append(label);
    }
    // What the figures cannot tell is said, not taken for "not slower".
    const QString untoldText = untold.isEmpty()
        ? QString()
        : QStringLiteral("; too few start-ups to tell for ") + untold.join(QLatin1String(", "));
    if (!slower.isEmpty())
        out << "Verdict: slower (" << slower.join(QLatin1String(", ")) << ")" << untoldText << '\n';
    else if (!faster.isEmpty())
        out << "Verdict: faster (" << faster.join(QLatin1String(", ")) << "), nothing slower"
            << untoldText << '\n';
    else if (untold.size() == gating)
        out << "Verdict: too few start-ups to tell (" << untold.join(QLatin1String(", ")) << ")\n";
    else
        out << "Verdict: no stage and not the whole start-up slower" << untoldText << '\n';
    return !slower.isEmpty();
}

// The labels of the figures drawn: the whole start-up, the stages, and the
// slowest services, of either set (b may be empty).
QStringList charted(const Statistics& a, const Statistics& b)
{
    QStringList figures;
    QList<const FigureSamples*> services;
    QSet<QString> seen;
    for (const Statistics* s : { &a, &b }) {
        for (const FigureSamples& f : s->figures) {
            if (seen.contains(f.label))
                continue; // in both sets
            seen.insert(f.label);
            if (f.kind == Figure::Service)
                services.append(&f);
            else
                figures.append(f.label);
        }
    }
    std::stable_sort(services.begin(), services.end(),
        [](const FigureSamples* x, const FigureSamples* y) { return x->median() > y->median(); });
    for (const FigureSamples* f : services.mid(0, kChartServices))
        figures.append(f->label);
    return figures;
}

DistributionSet setOf(const FigureSamples* f)
{
    DistributionSet set;
    if (f) {
        set.values = f->values.begin();
        set.count = f->values.size();
        set.firstQuartile = quantile(f->values, 0.25);
        set.median = f->median();
        set.thirdQuartile = quantile(f->values, 0.75);
    }
    return set;
}

} // namespace

int runStats(const StatsOptions& options, QTextStream& out)
{
#ifdef __GLIBC__
    // Each log is read through a buffer of a MiB, freed at its end. Once one
    // is freed, glibc raises its mmap threshold past it and takes the next
    // from the heap, between the small allocations that live on (the
    // samples while small, the inputs' names): over thousands of logs the
    // heap then grows by what it cannot give back. A fixed threshold keeps
    // such buffers mapped and unmapped.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    QString error;
    RowWriter rows;
    if (!options.rows.isEmpty() && !rows.open(options.rows, &error))
        return failed(error);
    RowWriter* rowWriter = options.rows.isEmpty() ? nullptr : &rows;

    Statistics a;
    Statistics b;
    int failure = 2;
    if (!options.comparing) {
        if (!collect(options.stats, options, QString(), &a, rowWriter, &error, &failure))
            return failed(error, failure);
    } else if (!collect(options.compare, options, QStringLiteral("A"), &a, rowWriter, &error,
                   &failure)
        || !collect(options.with, options, QStringLiteral("B"), &b, rowWriter, &error, &failure)) {
        return failed(error, failure);
    }
    // An output that could not be written says so after the others, and
    // so does the exit status.
    QStringList unwritten;
    if (rowWriter && !rows.finish(&error))
        unwritten.append(error);

    int status = 0;
    if (options.comparing)
        status = printComparison(a, b, options.threshold, out) ? kExitFailed : kExitDone;
    else
        printStatistics(a, out);
    out.flush();

    if (!options.chart.isEmpty()) {
        QList<DistributionRow> chartRows;
        for (const QString& label : charted(a, b)) {
            DistributionRow row;
            row.label = label;
            row.sets.append(setOf(a.figure(label)));
            if (options.comparing)
                row.sets.append(setOf(b.figure(label)));
            chartRows.append(row);
        }
        const QStringList names = options.comparing
            ? QStringList { QStringLiteral("A: ") + options.compare.join(QLatin1String(", ")),
                  QStringLiteral("B: ") + options.with.join(QLatin1String(", ")) }
            : QStringList { options.stats.join(QLatin1String(", ")) };
        const QString title = options.comparing ? QStringLiteral("zudurered start-ups, B against A")
                                                : QStringLiteral("zudurered start-ups");
        const QString subtitle = options.comparing
            ? QStringLiteral("A: %1; B: %2").arg(setSummary(a), setSummary(b))
            : setSummary(a);
        if (!writeDistributionChart(chartRows, names, options.chart, title, subtitle, &error))
            unwritten.append(error);
    }
    for (const QString& text : qAsConst(unwritten))
        message(text);
    return unwritten.isEmpty() ? status : kExitUnwritten;
}

} // namespace zudhost
