/*
 * Turns recorded start-ups into a report on one set, or into a comparison of set B with set A that
 * also decides the exit status. runStats drives it: filesOf finds the input files or has the runs
 * made, and collect feeds each start-up into a Statistics and, if asked, into the rows file. Then
 * printStatistics or printComparison writes the text, and a chart may be drawn from the same
 * samples. The printing and charting helpers read a Statistics that collect has finished, so
 * reading comes before all output but the rows. Outputs that fail late are gathered and reported
 * last.
 */
#include "host/statistics.h"

#include "chart/distribution.h"
#include "cli/exitstatus.h"
#include "cli/message.h"
#include "cli/wholewrite.h"
#include "run/summary.h"
#include "run/texttable.h"
#include "stats/abgate.h"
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

// Hands the status back after printing, so a caller can report and leave in one return statement.
int failed(const QString& text, int status = kExitBadInput)
{
    message(text);
    return status;
}

// A figure to 0.1 ms; to the second ("12 s") where a start-up of it was
// read from a log to the second.
QString ms(double value, double resolutionMs = 0)
{
    // A resolution of 1000 ms or more means the source had whole seconds, so a decimal would claim
    // precision the samples lack.
    if (resolutionMs >= 1000)
        return formatSeconds(value);
    return QString::number(value, 'f', 1);
}

QString signedMs(double value, double resolutionMs = 0)
{
    // Rounding comes before the choice of sign, so the sign fits the printed digits: 0.04 rounds
    // to 0 and prints as "0.0" without a plus, while 0.06 prints as "+0.1". To the second, 1499
    // becomes 1000 and 400 becomes 0.
    const double shown = resolutionMs >= 1000 ? qRound64(value / 1000) * 1000.0
                                              : std::round(value * 10) / 10 + 0.0; // no -0.0
    return (shown > 0 ? QStringLiteral("+") : QString()) + ms(shown, resolutionMs);
}

QString plural(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The files of each set: the inputs found, or with --runs the records of
// the runs of the descriptions, the sets' runs interleaved. False with
// *error and *status (2, or what an interruption of --runs gives).
bool filesOf(const QList<QStringList>& sets, const StatsOptions& options,
    const QString& directory, QList<QList<InputFile>>* files, QString* error, int* status)
{
    *status = kExitBadInput;
    // The sets are passed on whole, and runDescriptions may overwrite the status preset above. The
    // records it makes go into the caller's directory, which must outlast the reading of them.
    if (options.runs > 0) {
        RunOptions run;
        run.host = options.host;
        run.runs = options.runs;
        run.extra = options.runArguments;
        run.directory = directory;
        return runDescriptions(sets, run, files, error, status);
    }
    for (const QStringList& inputs : sets) {
        QList<InputFile> found;
        if (!inputFiles(inputs, &found, error))
            return false;
        // runStats opens the rows file before it comes here, so a search of the same directory can
        // already find it. Both sides are made absolute, so a relative and an absolute spelling of
        // the path match.
        if (!options.rows.isEmpty()) {
            // The rows may go into a directory read: an earlier run's are not an input.
            const QString rowsFile = QFileInfo(options.rows).absoluteFilePath();
            found.erase(std::remove_if(found.begin(), found.end(),
                            [&rowsFile](const InputFile& file) {
                                return QFileInfo(file.path).absoluteFilePath() == rowsFile;
                            }),
                found.end());
        }
        // One list is appended for each set, in the order of the sets, even if it is empty;
        // runStats takes A's files from index 0 and B's from index 1.
        files->append(found);
    }
    return true;
}

// Reads one set's start-ups into the statistics, and each start-up's row.
bool collect(const QList<InputFile>& files, const QString& set, Statistics* stats,
    RowWriter* rows, QString* error)
{
    // Start-ups name their input by pointer, and a changed pointer begins a new source. This needs
    // the start-ups of one input to arrive in a row: if two inputs alternated, each would be added
    // as a source again and again.
    const InputFile* lastInput = nullptr;
    int source = -1;
    QStringList warnings;
    const bool read = forEachStartUp(
        files,
        [&](const InputStartUp& s) {
            const QString name = s.input->name.isEmpty() ? s.input->path : s.input->name;
            if (s.input != lastInput) {
                lastInput = s.input;
                source = stats->addSource(name, s.fromLog);
            }
            // Its texts' times to the second where its log's are.
            const SecondsOnly seconds(s.resolutionMs);
            // Computed while the SecondsOnly object above is alive. It lives to the end of the
            // lambda, so the row written below is covered as well.
            StartupFigures figures = startupFigures(*s.run, s.preparing, s.firstLineAt);
            figures.resolutionMs = s.resolutionMs;
            // Read up to its clock's step: what it did after is not known,
            // however whole the part before looks.
            if (!s.clockStep.isEmpty())
                figures.cut = s.clockStep;
            // Number 0 stands for a start-up whose beginning the log does not hold. Its reason
            // replaces that of a clock step, as the missing beginning spoils the figures in any
            // case.
            if (s.number == 0) {
                figures.cut = QStringLiteral("the log begins inside it");
                figures.begunInside = true;
            }
            // Has to follow both settings of cut, since it quotes the reason: a timed-out run
            // whose log begins inside it reads "the host's --timeout ended the run (the log begins
            // inside it)". The cut itself stays set beside it.
            if (s.input->timedOut)
                figures.timedOut = QStringLiteral("the host's --timeout ended the run")
                    + (figures.cut.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(figures.cut));
            // The statistics and the row get the same figures, with the cut and timeout reasons
            // already filled in, so both outputs class a start-up alike.
            stats->add({ source, s.number, s.bootArgument() }, figures);
            if (rows)
                rows->add(set, name, s.number, s.bootId, s.bootArgument(), figures);
        },
        &warnings, error);
    // Printed before the result is looked at, so the warnings gathered up to a failed read are
    // still shown.
    for (const QString& warning : counted(warnings))
        printMessage("warning: ", warning);
    if (!read)
        return false;
    // Called once, after the last start-up is added; the printing, the gate and the chart read the
    // statistics after this point.
    stats->finish();
    return true;
}

// One line for a set, naming just the kinds of left-out start-ups that occurred, for example "20
// start-ups from 2 inputs, 18 complete (not in the timings: 1 timed out, 1 cut)".
QString setSummary(const Statistics& s)
{
    QStringList left;
    if (s.timedOut.count > 0)
        left.append(QStringLiteral("%1 timed out").arg(s.timedOut.count));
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

// The count covers every start-up of the kind, while the list may name just the first of them.
// With a count of 12 and 5 named, the last line says "... and 7 more"; with a count of 0 not even
// the heading is printed.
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
    TextTable table({ { TextTable::Left, kLabelWidth + 2 }, { TextTable::Right, 8 },
        { TextTable::Right, 10 }, { TextTable::Right, 10 }, { TextTable::Right, 10 },
        { TextTable::Right, 10 }, { TextTable::Right, 10 } });
    table.addRow(QStringLiteral("  "),
        { QStringLiteral("Figure (ms)"), QStringLiteral("count"), QStringLiteral("min"),
            QStringLiteral("median"), QStringLiteral("p90"), QStringLiteral("p99"),
            QStringLiteral("max") });
    // Each figure brings its own resolution, so a row in whole seconds can stand beside one in
    // tenths of a millisecond.
    for (const FigureSamples& f : s.figures)
        table.addRow(QStringLiteral("    "),
            { f.label, QString::number(f.count()), ms(f.min, f.resolutionMs),
                ms(f.median(), f.resolutionMs), ms(quantile(f.values, 0.9), f.resolutionMs),
                ms(quantile(f.values, 0.99), f.resolutionMs), ms(f.max, f.resolutionMs) });
    table.write(out);
    if (s.figures.isEmpty())
        out << "    none\n";
    if (!s.figures.isEmpty()) {
        out << "  Fastest and slowest start-ups (ms)\n";
        for (const FigureSamples& f : s.figures) {
            QStringList slowest;
            for (const auto& tail : f.slowest)
                slowest.append(QStringLiteral("%1 (%2)").arg(
                    s.nameOf(tail.second), ms(tail.first, f.resolutionMs)));
            out << "    " << f.label << ": fastest " << s.nameOf(f.fastest) << " ("
                << ms(f.min, f.resolutionMs)
                << "); slowest " << slowest.join(QLatin1String(", ")) << '\n';
        }
    }
    out << "  What held each stage\n";
    if (s.held.isEmpty())
        out << "    none\n";
    // Shares are taken of the stage's own total, not of all start-ups: services counted 3 and 1
    // give a total of 4 and print as 75.0 % and 25.0 %. An empty service name is a counted case
    // too, shown as "no service", and belongs in the total.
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
    printExcluded(s, s.timedOut, "Timed out", out);
    printExcluded(s, s.gaveUp, "Gave up", out);
    printExcluded(s, s.cut, "Cut short", out);
    printExcluded(s, s.refused, "Refused", out);
    out << "  Critical lines\n";
    if (s.criticals.isEmpty())
        out << "    none\n";
    // A negative key collects the critical messages that carry no line number.
    for (auto it = s.criticals.cbegin(); it != s.criticals.cend(); ++it) {
        out << "    " << (it.key() >= 0 ? QStringLiteral("line %1").arg(it.key())
                                        : QStringLiteral("without a line"))
            << ": " << plural(it.value().startups, "start-up", "start-ups") << ", "
            << plural(it.value().lines, "line", "lines");
        // Three cases: all lines expected, some, or none. With 2 expected of 5 the text says "2 of
        // them expected", and with none it adds nothing, so an unexpected critical line is not
        // passed off as a known one.
        if (it.value().expected == it.value().lines)
            out << ", expected: " << expectedCriticalReason();
        else if (it.value().expected > 0)
            out << ", " << it.value().expected
                << " of them expected: " << expectedCriticalReason();
        out << '\n';
    }
    if (!s.criticals.isEmpty()) {
        // Here the key is the number of critical lines and the value the number of start-ups that
        // had so many, so the value is printed first: "18 with 0, 2 with 3".
        QStringList counts;
        for (auto it = s.criticalsPerStartup.cbegin(); it != s.criticalsPerStartup.cend(); ++it)
            counts.append(QStringLiteral("%1 with %2").arg(it.value()).arg(it.key()));
        out << "    start-ups by number of critical lines: " << counts.join(QLatin1String(", "))
            << '\n';
    }
}

// Two significant digits, so 0.0312 gives "0.031". The 'g' format turns to exponents below 0.0001,
// and the cut-off at that value keeps them out of the report.
QString pText(double p)
{
    return p < 0.0001 ? QStringLiteral("< 0.0001") : QString::number(p, 'g', 2);
}

QString probability(double p)
{
    return QString::number(p, 'f', 2);
}

// A negative maxFailures means no fixed limit was given, and the verdict is then worded as that of
// Fisher's test. With 0 or more the limit is quoted and no p value is printed.
QString failuresText(const GateResult& g, const GateOptions& options)
{
    QString text = QStringLiteral("  Failed start-ups: A %1 of %2, B %3 of %4")
                       .arg(g.failedA)
                       .arg(g.countedA)
                       .arg(g.failedB)
                       .arg(g.countedB);
    if (options.maxFailures >= 0)
        return text
            + (g.failuresWorse ? QStringLiteral(": more than --max-failures %1 allows")
                               : QStringLiteral(": within --max-failures %1"))
                  .arg(options.maxFailures);
    return text
        + QStringLiteral(": %1 (Fisher's exact test, one-sided p %2)")
              .arg(g.failuresWorse ? QStringLiteral("B fails more often")
                                   : QStringLiteral("B does not fail more often"),
                  pText(g.pFailures));
}

// Words the verdict by precedence: whatever fails the gate, then what is faster, then that too
// little is known, then that nothing is slower. If one figure is slower and another faster, the
// line names the slower one and leaves the faster to the table.
QString verdictLine(const GateResult& g, const GateOptions& options)
{
    auto named = [](const char* what, const QStringList& labels) {
        return QStringLiteral("%1 (%2)").arg(QLatin1String(what), labels.join(QLatin1String(", ")));
    };
    QStringList failing;
    if (g.failuresWorse)
        failing.append(options.maxFailures >= 0
                ? QStringLiteral("B fails more often than --max-failures %1 allows (%2 of %3 start-ups)")
                      .arg(options.maxFailures)
                      .arg(g.failedB)
                      .arg(g.countedB)
                : QStringLiteral("B fails more often (%1 of %2 start-ups, A %3 of %4)")
                      .arg(g.failedB)
                      .arg(g.countedB)
                      .arg(g.failedA)
                      .arg(g.countedA));
    if (!g.slower().isEmpty())
        failing.append(named("slower", g.slower()));
    if (!g.missing().isEmpty())
        failing.append(named("only in A", g.missing()));
    QStringList notes;
    // Of the stages only A has, those that may be chance; the services never gate.
    QStringList seldom;
    QStringList onlyA;
    // Figures whose absence fails the gate are skipped here, as they are already among the failing
    // ones. For a gating stage, chance is offered as the reason only if some start-up of B did not
    // fail. With 10 of 10 failed, none is left that could have shown the stage, so it is listed as
    // plainly missing.
    for (const FigureResult& r : g.figures) {
        if (!r.onlyA() || r.missingFails)
            continue;
        const bool chance = r.gating && !options.allowMissing && g.countedB > g.failedB;
        (chance ? seldom : onlyA).append(r.label);
    }
    if (!onlyA.isEmpty())
        notes.append(named("only in A", onlyA));
    if (!seldom.isEmpty())
        notes.append(named("only in A, too seldom there to fail the gate", seldom));
    if (!g.onlyInB().isEmpty())
        notes.append(named("only in B", g.onlyInB()));
    if (!g.tooFew().isEmpty())
        notes.append(QStringLiteral("too few start-ups to tell for ")
            + g.tooFew().join(QLatin1String(", ")));
    const QString rest = notes.isEmpty() ? QString() : QStringLiteral("; ") + notes.join(QLatin1String("; "));
    if (!failing.isEmpty())
        return QStringLiteral("Verdict: ") + failing.join(QLatin1String("; ")) + rest;
    if (!g.faster().isEmpty())
        return QStringLiteral("Verdict: ") + named("faster", g.faster()) + QStringLiteral(", nothing slower") + rest;
    // Something was told if at least one gating figure was measured in both sets and got a verdict
    // other than TooFew. Without this check, a comparison that could judge nothing would end in
    // "no stage slower".
    bool told = false;
    for (const FigureResult& r : g.figures)
        told = told || (r.gating && r.countA > 0 && r.countB > 0 && r.verdict != Verdict::TooFew);
    if (!told) {
        QStringList untold = g.tooFew();
        // Gating figures present in one set alone could not be compared either, so they join the
        // list; the contains() test keeps a label from appearing twice.
        for (const FigureResult& r : g.figures) {
            if (r.gating && (r.onlyA() || r.onlyB()) && !untold.contains(r.label))
                untold.append(r.label);
        }
        // The verdict itself now names these figures, so the note on them is dropped. It is found
        // by its text, which must stay the same, character for character, as the one appended
        // above.
        notes.removeAll(QStringLiteral("too few start-ups to tell for ") + g.tooFew().join(QLatin1String(", ")));
        return QStringLiteral("Verdict: too few start-ups to tell (%1)").arg(untold.join(QLatin1String(", ")))
            + (notes.isEmpty() ? QString() : QStringLiteral("; ") + notes.join(QLatin1String("; ")));
    }
    return QStringLiteral("Verdict: no stage and not the whole start-up slower") + rest;
}

// Prints the comparison; returns whether B fails the gate.
bool printComparison(
    const Statistics& a, const Statistics& b, const GateOptions& options, QTextStream& out)
{
    // The table, the failure line, the verdict line and the returned result all come from this one
    // GateResult, so they cannot disagree.
    const GateResult g = gate(a, b, options);
    out << "Comparison of B with A, threshold " << options.threshold.text() << '\n';
    out << "  B - A: the Hodges-Lehmann shift, 95 % interval (Mann-Whitney); means: B's mean less A's;\n"
        << "  P(B slower): the chance that a start-up of B is slower than one of A, 95 % interval\n"
        << "  (Brunner-Munzel). Slower: that chance above 1/2 beyond doubt, and B - A or the means\n"
        << "  beyond the threshold; Holm's method over the gate's " << plural(g.tests, "test", "tests")
        << " holds its false alarms to 5 %.\n";
    out << "  A: " << setSummary(a) << '\n';
    out << "  B: " << setSummary(b) << '\n';
    out << failuresText(g, options) << '\n';
    TextTable table({ { TextTable::Left, kLabelWidth + 2 }, { TextTable::Right, 7 },
        { TextTable::Right, 10 }, { TextTable::Right, 7 }, { TextTable::Right, 10 },
        { TextTable::Right, 9 }, { TextTable::Left, 18, 2 }, { TextTable::Right, 8 },
        { TextTable::Right, 13 }, { TextTable::Left, 16, 2 }, { TextTable::Left, 0 } });
    table.addRow(QStringLiteral("  "),
        { QStringLiteral("Figure (ms)"), QStringLiteral("A n"), QStringLiteral("A median"),
            QStringLiteral("B n"), QStringLiteral("B median"), QStringLiteral("B - A"),
            QStringLiteral("95 % interval"), QStringLiteral("means"), QStringLiteral("P(B slower)"),
            QStringLiteral("95 % interval"), QStringLiteral("verdict") });
    const QString none = QStringLiteral("-");
    for (const FigureResult& r : g.figures) {
        const bool a_ = r.countA > 0;
        const bool b_ = r.countB > 0;
        // Either set to the second: the comparison is good to a second.
        const FigureSamples* inA = a.figure(r.label);
        const FigureSamples* inB = b.figure(r.label);
        // The coarser of the two resolutions applies to the whole row. If A was read to 1000 ms
        // and B has resolution 0, both medians and their difference are shown in seconds; a set
        // without the figure counts as 0.
        const double resolution
            = std::max(inA ? inA->resolutionMs : 0.0, inB ? inB->resolutionMs : 0.0);
        QStringList cells { r.label, QString::number(r.countA),
            a_ ? ms(r.medianA, resolution) : none, QString::number(r.countB),
            b_ ? ms(r.medianB, resolution) : none };
        // With one side empty there is no difference to show. The placeholders still fill the six
        // cells after the medians, so the row keeps the eleven columns of the heading and the
        // verdict lands in the last.
        if (!a_ || !b_) {
            cells << none << QString() << none << none << QString()
                  << QLatin1String(a_ ? (r.missingFails ? "only in A" : "only in A, not failing")
                                      : "only in B");
            table.addRow(QStringLiteral("    "), cells);
            continue;
        }
        // The estimate is printed even where the samples are too few for an interval; the dash
        // tells the two apart.
        const QString interval = r.shift.enough
            ? QStringLiteral("%1 .. %2")
                  .arg(signedMs(r.shift.low, resolution), signedMs(r.shift.high, resolution))
            : none;
        const QString chance = r.slower.interval
            ? QStringLiteral("%1 .. %2").arg(probability(r.slower.low), probability(r.slower.high))
            : none;
        cells << signedMs(r.shift.estimate, resolution) << interval
              << signedMs(r.meanB - r.meanA, resolution)
              << probability(r.slower.estimate) << chance << verdictText(r.verdict);
        table.addRow(QStringLiteral("    "), cells);
    }
    table.write(out);
    out << verdictLine(g, options) << '\n';
    return g.fails();
}

// The labels of the figures drawn: the whole start-up, the stages, and the
// slowest services, of either set (b may be empty).
QStringList charted(const Statistics& a, const Statistics& b)
{
    QStringList figures;
    QList<const FigureSamples*> services;
    QSet<QString> seen;
    // A is walked first, so a label found in both sets is represented by A's samples, and a shared
    // service is ranked by its median in A. Figures other than services are all kept, in the order
    // found.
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
    // Slowest first; being stable, the sort leaves services with equal medians in the order they
    // were found, so the choice at the cut-off is the same on each run over the same data. The
    // pointers refer into a and b, which must not change meanwhile.
    std::stable_sort(services.begin(), services.end(),
        [](const FigureSamples* x, const FigureSamples* y) { return x->median() > y->median(); });
    for (const FigureSamples* f : services.mid(0, kChartServices))
        figures.append(f->label);
    return figures;
}

// Holds an iterator into the samples, not a copy, so the Statistics must live unchanged until the
// chart is written. A null figure gives a set with nothing filled in, which keeps its place in the
// row.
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
    // Opened before any run is started or log read, so a path that cannot be written ends the
    // command at once and not after long work.
    if (!options.rows.isEmpty() && !rows.open(options.rows, &error))
        return failed(error);
    RowWriter* rowWriter = options.rows.isEmpty() ? nullptr : &rows;

    Statistics a;
    Statistics b;
    int failure = kExitBadInput;
    // Removed when this function returns, so the records last through the reading. It is made
    // without --runs too, but whether that worked matters only with it.
    QTemporaryDir directory; // the records of --runs
    if (options.runs > 0 && !directory.isValid())
        return failed(QStringLiteral("--runs: cannot make a temporary directory: %1")
                          .arg(directory.errorString()));
    const QList<QStringList> sets = options.comparing
        ? QList<QStringList> { options.compare, options.with }
        : QList<QStringList> { options.stats };
    QList<QList<InputFile>> files;
    if (!filesOf(sets, options, directory.path(), &files, &error, &failure))
        return failed(error, failure);
    // A single set goes into the rows with an empty set name. In a comparison a failure in A ends
    // it before B is read.
    if (!options.comparing) {
        if (!collect(files.at(0), QString(), &a, rowWriter, &error))
            return failed(error);
    } else if (!collect(files.at(0), QStringLiteral("A"), &a, rowWriter, &error)
        || !collect(files.at(1), QStringLiteral("B"), &b, rowWriter, &error)) {
        return failed(error);
    }
    // An output that could not be written says so after the others, and
    // so does the exit status.
    QStringList unwritten;
    // The rows were written during collect, yet a failure here does not stop the command: the text
    // report and the chart do not depend on that file.
    if (rowWriter && !rows.finish(&error))
        unwritten.append(error);

    int status = 0;
    if (options.comparing)
        status = printComparison(a, b, options.gate, out) ? kExitFailed : kExitDone;
    else
        printStatistics(a, out);
    // Flushed before the chart is drawn and the failures are reported, so the report is out ahead
    // of those messages.
    out.flush();

    if (!options.chart.isEmpty()) {
        // The comparison's verdicts, as printed: per figure and overall.
        const GateResult g = options.comparing ? gate(a, b, options.gate) : GateResult();
        QList<DistributionRow> chartRows;
        // Without a comparison b is still empty, so the labels are A's alone.
        for (const QString& label : charted(a, b)) {
            DistributionRow row;
            row.label = label;
            row.sets.append(setOf(a.figure(label)));
            if (options.comparing) {
                row.sets.append(setOf(b.figure(label)));
                // Looks up the figure's result by label to colour and word its row. A figure
                // missing from B counts as worse only when that fails the gate, and the threshold
                // is set only where both sets have samples, since otherwise there is no difference
                // to hold against it.
                for (const FigureResult& r : g.figures) {
                    if (r.label != label)
                        continue;
                    row.verdict = r.onlyA() ? QStringLiteral("only in A")
                        : r.onlyB()         ? QStringLiteral("only in B")
                                            : verdictText(r.verdict);
                    row.worse = r.verdict == Verdict::Slower || r.missingFails;
                    row.better = r.verdict == Verdict::Faster;
                    if (r.countA > 0 && r.countB > 0)
                        row.thresholdMs = r.thresholdMs;
                }
            }
            chartRows.append(row);
        }
        // Same order as the sets appended to each row: A, then B.
        const QStringList names = options.comparing
            ? QStringList { QStringLiteral("A: ") + options.compare.join(QLatin1String(", ")),
                  QStringLiteral("B: ") + options.with.join(QLatin1String(", ")) }
            : QStringList { options.stats.join(QLatin1String(", ")) };
        const QString title = options.comparing ? QStringLiteral("zudurered start-ups, B against A")
                                                : QStringLiteral("zudurered start-ups");
        const QString subtitle = options.comparing
            ? QStringLiteral("A: %1; B: %2").arg(setSummary(a), setSummary(b))
            : setSummary(a);
        const QString verdict = options.comparing ? verdictLine(g, options.gate) : QString();
        if (!writeDistributionChart(chartRows, names, options.chart, title, subtitle, &error,
                verdict, options.comparing && g.fails()))
            unwritten.append(error);
    }
    for (const QString& text : qAsConst(unwritten))
        message(text);
    // An unwritten output outranks the gate: even if B fails the comparison, the status is then
    // kExitUnwritten, and the verdict is found in the printed report.
    return unwritten.isEmpty() ? status : kExitUnwritten;
}

} // namespace zudhost
