/*
 * Turns the argument list of zudurered-host into a filled Command, or into a message that says
 * what is wrong with it. Two tables, one of options and one of tasks, feed the parser, the help
 * texts and the error messages, and an Option value serves as the index into the option table and
 * into the parser's options alike. read() first takes the file lists of --stats, --compare and
 * --with out of the arguments, parses the rest, answers --help and --version at once, and then
 * runs four checks in a fixed order. The checks also store the values they have parsed, and
 * takeValues() adds the mode and the remaining values once they have passed. On failure the
 * Command may be partly filled, so it is of use only when the result is true.
 */
#include "host/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <algorithm>

namespace zudhost {
// The table's names (Threshold, Rows, ...) kept apart from the host's types.
namespace commandline {

namespace {

// Counted in milliseconds this is 2000000000, which still fits a signed 32-bit integer (at most
// 2147483647).
constexpr double kMaxTimeoutSeconds = 2000000; // a timer's range, with room to spare

// Every option, in one place: the parser, --help and the check against
// repetition are all made from this table.
enum Option {
    // The order here must be the order of optionTable()'s entries: optionTable().at(id) and
    // options.at(id) look an option up by its value. An enumerator added in another place than its
    // entry makes the checks ask for, and the messages name, the wrong option.
    Help,
    Version,
    Events,
    Check,
    Strict,
    Quiet,
    NoDebug,
    Debug,
    Timeout,
    Chart,
    Trace,
    Log,
    Boot,
    Follow,
    FromStart,
    Stats,
    Runs,
    Compare,
    With,
    Threshold,
    MaxFailures,
    AllowMissing,
    Rows,
    // Not an option but the length of the sets array in read(), so it stays last.
    OptionCount
};

// What a user comes to do: --help groups the options by it, --help TASK
// shows one task's alone.
enum Task : unsigned {
    // One bit each, since an option can belong to several tasks. The values rise in the order of
    // taskTable(): firstTask() picks the lowest bit, and the overview has to reach that task
    // before the others that share the option.
    RunTask = 1,
    CheckTask = 2,
    LogTask = 4,
    FollowTask = 8,
    StatsTask = 16,
};

// One option as the parser and the help texts see it. The char pointers refer to string literals,
// so nothing here owns or frees them.
struct OptionEntry
{
    // Equal to the entry's own index in optionTable().
    Option id;
    // Without dashes, the long name last: messages, suggestions and the list handling take
    // names.last() and put "--" before it.
    QStringList names;
    // Converted through QLatin1String, as the other texts of both tables are, so they have to stay
    // plain ASCII to print as written. Line breaks are not needed: wrapped() makes them.
    const char* help; // in full, for --help TASK
    // Also null for --stats, --compare and --with, although they take files: withoutLists() has
    // removed those before the parser runs, and optionLabel() supplies the word that help shows.
    const char* valueName; // null: a switch
    // What parser.value() returns when the option is not given; null becomes an empty string.
    // Whether the user gave the option is a separate question, answered by isSet().
    const char* defaultValue;
    unsigned tasks; // Task bits; 0: --help and --version
    const char* summary; // one line of --help
};

// One task as --help shows it: the word that selects it, its heading, its usage forms and a
// command to copy.
struct TaskEntry
{
    Task task;
    const char* word; // --help WORD
    const char* title;
    // One string for each form of the command; usageLines() prints each on a line of its own.
    QStringList usage; // after the program's name
    const char* example;
};

// Built on the first call and kept until the program ends, so references to its entries stay
// valid. The order is the one in which the overview prints the tasks.
const QList<TaskEntry>& taskTable()
{
    static const QList<TaskEntry> table = {
        { RunTask, "run",
            "Run a device (without a description, the built-in examples/default.json)",
            { QStringLiteral("[OPTIONS] [DESCRIPTION.json]") },
            "zudurered-host --quiet --chart run.svg examples/hibernate.json" },
        { CheckTask, "check", "Check a description: no start-up, what would make one stall",
            { QStringLiteral("--check [--strict] [--debug] [DESCRIPTION.json]") },
            "zudurered-host --check --strict examples/broken-graph.json" },
        { LogTask, "log", "Read a device's log: a start-up rebuilt from its lines",
            { QStringLiteral("--log FILE|- [--boot N|ID] [OPTIONS]") },
            "zudurered-host --log boot.log --boot -1 --chart boot.png" },
        { FollowTask, "follow", "Follow a boot: each start-up live as the log grows",
            { QStringLiteral("--log FILE|- --follow [OPTIONS]") },
            "adb logcat -v threadtime | zudurered-host --log - --follow" },
        { StatsTask, "stats", "Statistics and comparison over many start-ups",
            { QStringLiteral("--stats FILE... [OPTIONS]"),
                QStringLiteral("--runs N [DESCRIPTION.json...] [OPTIONS]"),
                QStringLiteral("--compare A... --with B... [OPTIONS]") },
            "zudurered-host --compare logs/41/ --with logs/42/ --rows ab.csv" },
    };
    return table;
}

// Built once, like taskTable(). Each entry holds the id, the names, the full help, the value's
// name, the default, the task bits and the summary, in that order. Both --help all and the
// overview list options in the order of this table.
const QList<OptionEntry>& optionTable()
{
    static const QList<OptionEntry> table = {
        { Help, { QStringLiteral("h"), QStringLiteral("help") }, "Show this help and exit.",
            nullptr, nullptr,
            0, "this overview; --help TASK: one task's options in full" },
        { Version, { QStringLiteral("version") }, "Show the version and exit.", nullptr, nullptr,
            0, "the version" },
        { Events, { QStringLiteral("events") },
            "Write a JSON Lines record of the run to FILE, as it happens.", "FILE", nullptr,
            RunTask, "a JSON Lines record of the run, as it happens" },
        { Check, { QStringLiteral("check") },
            "Validate the description, print the load orders resume preparation builds, the "
            "missing modules and the cycles it cuts, and the warnings; run no start-up. The "
            "sequencer's debug output is off unless --debug asks for its lines.",
            nullptr, nullptr,
            CheckTask, "check the description instead of running it" },
        { Strict, { QStringLiteral("strict") }, "With --check: exit 1 when there are warnings.",
            nullptr, nullptr,
            CheckTask, "exit 1 when there are warnings" },
        { Quiet, { QStringLiteral("quiet") }, "Print only the summary.", nullptr, nullptr,
            RunTask | LogTask, "only the summary" },
        { NoDebug, { QStringLiteral("no-debug") },
            "Switch the sequencer's debug output off for the run (as "
            "QT_LOGGING_RULES=\"default.debug=false\" does; QT_LOGGING_RULES, when set, has the "
            "last word).",
            nullptr, nullptr,
            RunTask | StatsTask, "the sequencer's debug lines off" },
        { Debug, { QStringLiteral("debug") },
            "With --check: print the sequencer's log lines of resume preparation on stderr.",
            nullptr, nullptr,
            CheckTask, "resume preparation's log lines on standard error" },
        { Timeout, { QStringLiteral("timeout") },
            "Give up after SECONDS (more than 0, at most 2000000; default 60), exit 1. They count "
            "from the start of the run, resume preparation included. The host then exits within "
            "3 s: the stage that runs returns first (a hibernate stage after its two seconds of "
            "sleep); one still running then is left.",
            "SECONDS", "60",
            RunTask | StatsTask, "give up after this long, exit 1 (default 60)" },
        { Chart, { QStringLiteral("chart") },
            "Draw the start-up as a timeline into FILE (.svg or .png by its ending); with "
            "--stats, --runs or --compare, the distributions of the figures.",
            "FILE", nullptr,
            RunTask | LogTask | FollowTask | StatsTask, "the start-up as a timeline, .svg or .png" },
        { Trace, { QStringLiteral("trace") },
            "Write the run in the Trace Event Format into FILE.json, for Perfetto's UI or "
            "Chromium's trace viewer.",
            "FILE.json", nullptr,
            RunTask | LogTask | FollowTask, "the start-up for Perfetto or chrome://tracing" },
        { Log, { QStringLiteral("log") },
            "Read a start-up back from a device's log (\"-\": standard input) instead of running "
            "one: the same summary, "
            "--chart and --trace; exit 1 when the log's start-up is truncated. Time prefixes: "
            "journalctl -o short-precise, short-iso-precise or short-monotonic; seconds.fraction "
            "with or without brackets; an ISO 8601 date-time; Android logcat; Qt's output under "
            "QT_MESSAGE_PATTERN=\"%{time process} %{type} %{function}:%{line} %{message}\" "
            "(%{time boot} or %{time yyyy-MM-ddTHH:mm:ss.zzz} also do). Also, recognised by "
            "their content: the journal's own files or directory, its JSON and export forms, "
            "gzip, xz, zstd, bzip2 and lz4 streams, tar and zip bundles (every member that holds "
            "a log) and Android bug reports.",
            "FILE", nullptr,
            LogTask | FollowTask, "a device's log, in any form; - reads standard input" },
        { Boot, { QStringLiteral("boot") },
            "With --log: which start-up to read, counted as journalctl -b counts: 1 the first, "
            "0 the last (the default), -1 the one before it. In the journal's forms, which carry "
            "boot IDs, N counts the journal's boots (the last start-up of the boot is read) and "
            "may be a boot ID (32 hex digits); N:K or ID:K reads the boot's K-th start-up (1 "
            "the first, 0 the last), as --stats names them.",
            "N|ID[:K]", nullptr,
            LogTask, "which start-up: 1 the first, 0 the last (ID:K in a boot)" },
        { Follow, { QStringLiteral("follow") },
            "With --log: keep reading the log as it grows (a file written to, or a pipe: adb "
            "logcat -v threadtime | zudurered-host --log - --follow), show the live status of "
            "each stage (what it waits for, how long the log has been quiet, a stage that "
            "stalls), each start-up's summary once, when it is complete, and what comes after "
            "it as an update. A file is followed from its end, after the summary of its last "
            "start-up (--from-start: from its start); one that does not exist yet is waited "
            "for. The end of a pipe or Ctrl-C ends it and writes --chart and --trace of the "
            "last start-up.",
            nullptr, nullptr,
            FollowTask, "keep reading as the log grows: live status, summaries" },
        { FromStart, { QStringLiteral("from-start") },
            "With --follow on a file: show every start-up from the file's start. Without it, "
            "following starts at the file's end, with the summary of the last start-up before "
            "it.",
            nullptr, nullptr,
            FollowTask, "a followed file from its start, not its end" },
        { Stats, { QStringLiteral("stats") },
            "Statistics over every start-up in the files (device logs of any "
            "number of start-ups in any form --log reads, --events records, directories searched "
            "for *.log, *.txt, *.jsonl, compressed logs, archives and journal files): per stage, "
            "service and the whole start-up count, min, median, p90, p99 "
            "and max, the start-ups at the extremes, what held each stage, the start-ups that "
            "gave up, were cut or refused, and the critical lines. With --chart: their "
            "distributions.",
            nullptr, nullptr,
            StatsTask, "per stage and service: median, p90, p99, extremes" },
        { Runs, { QStringLiteral("runs") },
            "Run each description N times (separate processes, as many at a time as the "
            "processors the host may use) and take the statistics of the runs; with --compare, "
            "both sets are descriptions.",
            "N", nullptr,
            StatsTask, "run each description N times, in separate processes" },
        { Compare, { QStringLiteral("compare") },
            "With --with B...: compare two sets of start-ups: how many failed, and "
            "figure by figure both medians and p90s, the shift B - A and the chance that B is "
            "slower, each with its 95 % interval, and a verdict; exit 1 when B fails more "
            "often, or a stage or the whole start-up is slower or missing (docs/compare.md).",
            nullptr, nullptr,
            StatsTask, "set A against set B: shift, 95 % interval, verdict" },
        { With, { QStringLiteral("with") }, "The second set of --compare.", nullptr, nullptr,
            StatsTask, "the second set of --compare" },
        { Threshold, { QStringLiteral("threshold") },
            "With --compare: the least shift that counts as slower or faster, a share of A's "
            "median (at least 1 ms) or a time (default 5%).",
            "5%|20ms", nullptr,
            StatsTask, "the least shift that counts (default 5%)" },
        { MaxFailures, { QStringLiteral("max-failures") },
            "With --compare: B fails the gate when more than N of its start-ups did not "
            "complete, instead of when it fails more often than A by Fisher's exact test.",
            "N", nullptr,
            StatsTask, "fail when more than N of B did not complete" },
        { AllowMissing, { QStringLiteral("allow-missing") },
            "With --compare: a stage that A has and B lacks does not fail the gate.", nullptr,
            nullptr,
            StatsTask, "a stage B lacks does not fail the gate" },
        { Rows, { QStringLiteral("rows") },
            "With --stats or --compare: one row per start-up into FILE.csv or FILE.jsonl, for a "
            "data engine (docs/reference.md lists the columns).",
            "FILE", nullptr,
            StatsTask, "one row per start-up, .csv or .jsonl, for a data engine" },
    };
    return table;
}

// Whether the file can be written, found by opening it as the chart and the
// trace will; a file that was not there before is removed again. They
// replace the file with a new one, so only a regular file (or a link to one)
// may stand there: a device or a pipe would be replaced by a file.
bool writable(const QString& fileName, QString* error)
{
    QFile file(fileName);
    // Asked before the file is opened, because opening creates a missing file and the answer would
    // then be yes in either case.
    const bool existed = file.exists();
    const QFileInfo info(fileName);
    if (info.isDir()) {
        *error = QStringLiteral("is a directory");
        return false;
    }
    if (existed && !info.isFile()) {
        *error = QStringLiteral("not a regular file (a device, a pipe or a socket)");
        return false;
    }
    // Append keeps what an existing file holds: WriteOnly alone would empty it, and the run might
    // yet be refused for another reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = file.errorString();
        return false;
    }
    file.close();
    // Leaves the disk as it was found, so a command line refused after this point does not leave
    // an empty file behind.
    if (!existed)
        file.remove();
    return true;
}

// ---- --help ----------------------------------------------------------------

constexpr int kHelpWidth = 79;

// "--boot N|ID", "--stats FILE...", "-h, --help".
QString optionLabel(const OptionEntry& entry)
{
    QStringList names;
    for (const QString& name : entry.names)
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString label = names.join(QStringLiteral(", "));
    // These three are switches to the parser and have no valueName in the table, so the word for
    // their files comes from here. For other switches value stays null and the label is the names
    // alone.
    const char* value = entry.valueName ? entry.valueName
        : entry.id == Stats             ? "FILE..."
        : entry.id == Compare           ? "A..."
        : entry.id == With              ? "B..."
                                        : nullptr;
    if (value)
        label += QLatin1Char(' ') + QLatin1String(value);
    return label;
}

// TEXT's words in lines of at most kHelpWidth columns, each indented.
QString wrapped(const QString& text, int indent)
{
    // Words are gathered in line until the next one would not fit; the 1 in the test below is the
    // space before it. Splitting drops empty parts, so runs of spaces shrink to one, and an empty
    // text gives an empty string.
    QString out;
    QString line;
    const QString margin(indent, QLatin1Char(' '));
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The test for an empty line keeps a word that is wider than the space available from
        // producing a blank line first: it is put on a line alone, uncut.
        if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > kHelpWidth) {
            out += margin + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is still waiting here, as the loop writes a line out only when a further word
    // overflows it.
    if (!line.isEmpty())
        out += margin + line + QLatin1Char('\n');
    return out;
}

// The usage forms of the given tasks, one under the other. withHelp adds the line for --help and
// --version, which belong to no task.
QString usageLines(const QList<TaskEntry>& tasks, bool withHelp)
{
    QString out;
    QString lead = QStringLiteral("Usage: ");
    // Changes lead through the captured reference: the first line starts with "Usage: ", each
    // later one with seven spaces, the same width, so that the commands line up.
    auto add = [&](const QString& arguments) {
        out += lead + QStringLiteral("zudurered-host ") + arguments + QLatin1Char('\n');
        lead = QStringLiteral("       ");
    };
    for (const TaskEntry& task : tasks) {
        for (const QString& usage : task.usage)
            add(usage);
    }
    if (withHelp)
        add(QStringLiteral("--help [TASK|all] | --version"));
    return out;
}

// The first task an option belongs to: where the overview lists it.
unsigned firstTask(const OptionEntry& entry)
{
    // Keeps the lowest set bit alone, since ~x + 1 is the unsigned negative of x. For --log the
    // tasks are 4 | 8 = 12, and 12 & -12 is 4, the log task. For tasks 0 the result is 0, which
    // equals no task.
    return entry.tasks & (~entry.tasks + 1);
}

// Kept as one long line, because wrapped() breaks it where it is printed, in the overview and in
// --help all.
const char kExitStatuses[]
    = "Exit status: 0 done; 1 not complete, warnings (--check --strict) or slower "
      "(--compare); 2 bad input; 3 an output not written in full; 4 a stage gave up, or a "
      "hibernation stage was refused or failed (a run, --log, --follow); 128+N ended by "
      "signal N (130 Ctrl-C).";

// Every task with its options a line each (an option under the first task it
// belongs to, named under the others), each with an example.
QString overviewHelp()
{
    // Walks the tasks and, within each, the whole option table. --help and --version have no task
    // bits, so no section lists them; they appear in the usage lines, and the last line of the
    // overview explains --help TASK.
    QString out = usageLines(taskTable(), true);
    for (const TaskEntry& task : taskTable()) {
        out += QLatin1Char('\n') + QLatin1String(task.title) + QStringLiteral(":\n");
        QStringList also;
        for (const OptionEntry& entry : optionTable()) {
            if (!(entry.tasks & task.task))
                continue;
            // The option had its full line under an earlier task, so here it is only named.
            // --chart, for example, is described under run and stands in the "also" line of log,
            // follow and stats.
            if (firstTask(entry) != unsigned(task.task)) {
                also << QStringLiteral("--") + entry.names.last();
                continue;
            }
            // The width of -20 pads the label on the right so that the summaries start in one
            // column. A longer label is not cut; it pushes its own summary to the right.
            out += QStringLiteral("  %1 %2\n").arg(optionLabel(entry), -20).arg(QLatin1String(entry.summary));
        }
        if (!also.isEmpty())
            out += QStringLiteral("  also %1\n").arg(also.join(QStringLiteral(", ")));
        out += QStringLiteral("  e.g. %1\n").arg(QLatin1String(task.example));
    }
    QStringList words;
    for (const TaskEntry& task : taskTable())
        words << QLatin1String(task.word);
    out += QLatin1Char('\n') + wrapped(QLatin1String(kExitStatuses), 0)
        + wrapped(QStringLiteral("--help TASK (%1, all): a task's options in full.")
                      .arg(words.join(QStringLiteral(", "))),
            0);
    return out;
}

// An option and its help in full; with the tasks it belongs to for --help all.
QString optionInFull(const OptionEntry& entry, bool withTasks)
{
    QString text = QLatin1String(entry.help);
    // Names the tasks in brackets after the text, for --log "[log, follow]". Options without a
    // task, --help and --version, get no brackets.
    if (withTasks && entry.tasks != 0) {
        QStringList words;
        for (const TaskEntry& task : taskTable()) {
            if (entry.tasks & task.task)
                words << QLatin1String(task.word);
        }
        text += QStringLiteral(" [%1]").arg(words.join(QStringLiteral(", ")));
    }
    return QStringLiteral("  %1\n").arg(optionLabel(entry)) + wrapped(text, 6);
}

// One task's usage, its options in full and its example; "all": every option.
QString taskHelp(const QString& word)
{
    // The word "all" is compared before the table is searched, so a task with that word could not
    // be reached.
    if (word == QLatin1String("all")) {
        QString out = usageLines(taskTable(), true) + QStringLiteral("\nOptions:\n");
        for (const OptionEntry& entry : optionTable())
            out += optionInFull(entry, true);
        return out + QLatin1Char('\n') + wrapped(QLatin1String(kExitStatuses), 0);
    }
    for (const TaskEntry& task : taskTable()) {
        if (word != QLatin1String(task.word))
            continue;
        QString out = usageLines({ task }, false) + QLatin1Char('\n')
            + QString::fromLatin1(task.title).replace(QLatin1Char('\n'), QLatin1Char(' '))
            + QStringLiteral(".\n\nOptions:\n");
        // The task's own options first, then those it shares.
        for (const bool own : { true, false }) {
            // Two passes over the table, the first for options whose first task is this one. For
            // follow that gives --follow and --from-start, then --chart, --trace and --log.
            for (const OptionEntry& entry : optionTable()) {
                if ((entry.tasks & task.task) && (firstTask(entry) == unsigned(task.task)) == own)
                    out += optionInFull(entry, false);
            }
        }
        return out + QStringLiteral("\nExample:\n  %1\n").arg(QLatin1String(task.example));
    }
    // An empty text means that no task has this word; read() turns it into an error that lists the
    // tasks.
    return QString();
}

// Edits (insertions, deletions, substitutions, swaps of two neighbours)
// from one word to the other.
int editDistance(const QString& a, const QString& b)
{
    const int n = a.size(), m = b.size();
    // d[i][j] is the number of edits between the first i letters of a and the first j letters of
    // b. The first column and the first row are the distances to an empty word, so empty input
    // needs no case of its own.
    QVector<QVector<int>> d(n + 1, QVector<int>(m + 1));
    for (int i = 0; i <= n; ++i)
        d[i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][j] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            // The cheapest of dropping a letter of a, adding a letter of b, and keeping or
            // replacing one; cost is 0 when the two letters are equal.
            d[i][j] = std::min({ d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost });
            // Two neighbours in exchanged order count as one edit instead of two. From "qiuet" to
            // "quiet" the test holds at i = 3, j = 3, where d[1][1] + 1 gives 1. The bounds on i
            // and j keep the indices i - 2 and j - 2 inside the table.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// The option a misspelled name most likely meant: the nearest long name
// within a third of its length (at least one edit, at most three), or one it
// begins; empty when none is near or two are equally near.
QString nearestOption(const QString& given)
{
    // The table's names are in lower case, so --CHART, which the parser does not know, still leads
    // to --chart.
    const QString name = given.toLower();
    // Integer division: "tiemout" has 7 letters and may be 2 edits away, a name of up to 5 letters
    // only 1, and 9 letters or more reach the upper bound of 3.
    const int limit = qBound(1, int(name.size()) / 3, 3);
    QString best;
    // One above the limit, so that a candidate becomes best only within the limit. A candidate at
    // exactly this distance may set tie while best is still empty, which does no harm: the result
    // is empty either way, and a nearer candidate clears tie again.
    int bestDistance = limit + 1;
    bool tie = false;
    for (const OptionEntry& entry : optionTable()) {
        const QString& candidate = entry.names.last();
        if (candidate.size() < 2)
            continue;
        // A name cut short counts as one edit however much is missing, so "thresh" finds
        // "threshold". It takes three letters, because one or two say too little about what was
        // meant.
        const int distance = name.size() >= 3 && candidate.startsWith(name)
            ? 1
            : editDistance(name, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    // For "rons", --runs and --rows are both one edit away, so neither is suggested.
    return tie ? QString() : best;
}

// The lists of --stats, --compare and --with: the arguments after each up
// to the next option, into sets; the rest for the parser.
QStringList withoutLists(const QStringList& arguments, QStringList* const sets[])
{
    // The set that arguments go into at the moment, or null when they go to rest. With "--compare
    // a b --with=c d --rows x.csv" the sets become {a, b} and {c, d}, and rest keeps the program's
    // name, --compare, --with, --rows and x.csv.
    QStringList* collecting = nullptr;
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A single "-" is no option, so it can stand in a list like a file name.
        const bool isOption = argument.startsWith(QLatin1Char('-')) && argument.size() > 1;
        // The first argument is the program's name and is passed on whatever it looks like. Any
        // option ends the list before it, even one that starts no list of its own.
        if (i > 0 && isOption) {
            collecting = nullptr;
            for (const Option list : { Stats, Compare, With }) {
                const QString name = QLatin1String("--") + optionTable().at(list).names.last();
                // The name has to match in full or be followed by "=", so that a longer name that
                // merely begins the same is left for the parser to judge.
                if (argument == name || argument.startsWith(name + QLatin1Char('='))) {
                    collecting = sets[list];
                    if (argument != name)
                        collecting->append(argument.mid(name.size() + 1));
                    // The bare name still goes to the parser, so that isSet() and repeatedOption()
                    // see it. It goes without "=value", since the parser knows these options as
                    // switches and refuses a value on them.
                    rest.append(name);
                }
            }
            if (collecting)
                continue;
        } else if (collecting) {
            collecting->append(argument);
            continue;
        }
        rest.append(argument);
    }
    return rest;
}

// The name of an option given more than once (a second value would silently
// win or be lost), or empty.
QString repeatedOption(const QCommandLineParser& parser)
{
    // optionNames() holds a name for each time an option was given, as it was typed. Comparing ids
    // instead of names also catches one option under two names, such as -h together with --help.
    QList<int> seen;
    for (const QString& name : parser.optionNames()) {
        for (const OptionEntry& entry : optionTable()) {
            if (!entry.names.contains(name))
                continue;
            if (seen.contains(entry.id))
                return entry.names.last();
            seen.append(entry.id);
        }
    }
    return QString();
}

// --stats, --runs and --compare against the other options, into
// command->stats; false with *error.
bool checkStatistics(const QCommandLineParser& parser, const QList<QCommandLineOption>& options,
    QStringList* const sets[], const QStringList& files, Command* command, QString* error)
{
    auto bad = [error](const QString& text) {
        *error = text;
        return false;
    };
    // The return type is spelled out because a lambda would otherwise return a copy of the option.
    // The list is in the table's order, so the id is the index.
    auto option = [&options](Option id) -> const QCommandLineOption& { return options.at(id); };
    StatsOptions& statsOptions = command->stats;
    const bool manyRuns = parser.isSet(option(Runs));
    // Either option alone counts as comparing, so that a --with without --compare reaches the
    // message about the pair below.
    const bool comparing = parser.isSet(option(Compare)) || parser.isSet(option(With));
    const bool statistics = parser.isSet(option(Stats)) || manyRuns || comparing;
    if (statistics) {
        if (comparing && parser.isSet(option(Stats)))
            return bad(QStringLiteral("--stats and --compare cannot go together"));
        if (comparing && (!parser.isSet(option(Compare)) || !parser.isSet(option(With))))
            return bad(QStringLiteral("--compare A... goes with --with B..."));
        for (const Option list : { Stats, Compare, With }) {
            // With --runs an empty --stats is accepted, because the description may stand as a
            // positional argument and is added to the same list further down.
            if (parser.isSet(option(list)) && sets[list]->isEmpty() && !(list == Stats && manyRuns))
                return bad(QStringLiteral("--%1: expected at least one file")
                               .arg(optionTable().at(list).names.last()));
        }
        // --follow is not in this list: --log is refused here, and checkLog() then refuses
        // --follow for want of --log. --chart and --rows are absent because statistics use them.
        for (const Option other : { Log, Boot, Check, Strict, Debug, Events, Trace, Quiet, FromStart }) {
            if (parser.isSet(option(other)))
                return bad(QStringLiteral("--%1 cannot go with --stats, --runs or --compare")
                               .arg(optionTable().at(other).names.last()));
        }
        if (!manyRuns) {
            for (const Option runOnly : { Timeout, NoDebug }) {
                if (parser.isSet(option(runOnly)))
                    return bad(QStringLiteral("--%1 goes only with --runs")
                                   .arg(optionTable().at(runOnly).names.last()));
            }
            // A file ends up here when it stands before the list or after another option's value,
            // like b.log in "--stats a.log --rows r.csv b.log". Refusing it keeps it from being
            // left out of the figures unnoticed.
            if (!files.isEmpty())
                return bad(QStringLiteral("the files to read go after --stats (or "
                                          "--compare and --with)"));
        } else {
            bool number = false;
            // toInt() reports failure for text such as "3x" and for numbers too large for an int;
            // 0 and negative numbers are caught by the comparison below.
            statsOptions.runs = parser.value(option(Runs)).toInt(&number);
            if (!number || statsOptions.runs < 1)
                return bad(QStringLiteral("--runs: expected a number of runs from 1, got \"%1\"")
                               .arg(parser.value(option(Runs))));
            if (comparing && !files.isEmpty())
                return bad(QStringLiteral("with --compare, the descriptions go after "
                                          "--compare and --with"));
            // This is the list that sets[Stats] points to, so a positional description joins those
            // given after --stats.
            statsOptions.stats += files;
            // Handed on as the text the user typed, and only when given. Its value is not examined
            // here: checkOutputs() does that for every mode before read() succeeds.
            if (parser.isSet(option(Timeout)))
                statsOptions.runArguments << QStringLiteral("--timeout")
                                          << parser.value(option(Timeout));
            if (parser.isSet(option(NoDebug)))
                statsOptions.runArguments << QStringLiteral("--no-debug");
        }
        for (const Option compareOnly : { Threshold, MaxFailures, AllowMissing }) {
            if (parser.isSet(option(compareOnly)) && !comparing)
                return bad(QStringLiteral("--%1 goes only with --compare")
                               .arg(optionTable().at(compareOnly).names.last()));
        }
        // Assigned only when the option is given; otherwise the gate keeps the value that the
        // Command came with. Here 0 is a valid number, unlike for --runs.
        if (parser.isSet(option(MaxFailures))) {
            bool number = false;
            statsOptions.gate.maxFailures = parser.value(option(MaxFailures)).toInt(&number);
            if (!number || statsOptions.gate.maxFailures < 0)
                return bad(QStringLiteral("--max-failures: expected a number from 0, got \"%1\"")
                               .arg(parser.value(option(MaxFailures))));
        }
        statsOptions.gate.allowMissing = parser.isSet(option(AllowMissing));
        if (parser.isSet(option(Threshold))
            && !parseThreshold(parser.value(option(Threshold)), &statsOptions.gate.threshold))
            return bad(QStringLiteral("--threshold: expected a share like 5% or a time like "
                                      "20ms, got \"%1\"")
                           .arg(parser.value(option(Threshold))));
        statsOptions.comparing = comparing;
        // Needs a QCoreApplication to exist already, since Qt returns an empty path without one.
        statsOptions.host = QCoreApplication::applicationFilePath();
        // Empty when --rows is not given, and checkOutputs() takes an empty name to mean that no
        // rows are wanted.
        statsOptions.rows = parser.value(option(Rows));
    } else {
        // Without any statistics option these would have no effect, so they are refused instead of
        // being ignored.
        for (const Option statsOnly : { Threshold, MaxFailures, AllowMissing, Rows, With }) {
            if (parser.isSet(option(statsOnly)))
                return bad(QStringLiteral("--%1 goes only with --stats or --compare")
                               .arg(optionTable().at(statsOnly).names.last()));
        }
    }

    return true;
}

// The timeout, and the files to write checked before anything runs, into
// *command; false with *error.
bool checkOutputs(const QCommandLineParser& parser, const QList<QCommandLineOption>& options,
    bool statistics, Command* command, QString* error)
{
    auto bad = [error](const QString& text) {
        *error = text;
        return false;
    };
    auto option = [&options](Option id) -> const QCommandLineOption& { return options.at(id); };
    bool ok = false;
    const QString timeoutText = parser.value(option(Timeout));
    const double timeoutSeconds = command->timeoutSeconds = timeoutText.toDouble(&ok);
    if (!ok || !(timeoutSeconds > 0) || timeoutSeconds > kMaxTimeoutSeconds)
        return bad(QStringLiteral("--timeout: expected a number of seconds, more than 0 and "
                                  "at most %1, got \"%2\"")
                       .arg(kMaxTimeoutSeconds, 0, 'f', 0)
                       .arg(timeoutText));

    // The assignment yields command->chart itself, so the reference names the stored string and
    // not a temporary. Without --chart it is empty.
    const QString& chartFile = command->chart = parser.value(option(Chart));
    if (parser.isSet(option(Chart))) {
        if (!chartFile.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)
            && !chartFile.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            return bad(QStringLiteral("--chart %1: the file name must end in .svg or .png")
                           .arg(chartFile));
        QString why;
        // Tried now so that a wrong path is reported at once and not after a run of perhaps
        // minutes.
        if (!writable(chartFile, &why))
            return bad(QStringLiteral("--chart %1: cannot write: %2").arg(chartFile, why));
    }

    const QString& traceFile = command->trace = parser.value(option(Trace));
    if (parser.isSet(option(Trace))) {
        if (!traceFile.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            return bad(
                QStringLiteral("--trace %1: the file name must end in .json").arg(traceFile));
        QString why;
        if (!writable(traceFile, &why))
            return bad(QStringLiteral("--trace %1: cannot write: %2").arg(traceFile, why));
    }

    // The name was stored by checkStatistics(), which therefore has to run before this function.
    if (statistics && !command->stats.rows.isEmpty()) {
        QString why;
        if (!writable(command->stats.rows, &why))
            return bad(QStringLiteral("--rows %1: cannot write: %2").arg(command->stats.rows, why));
    }
    return true;
}

// The parser with every option of the table and the positional argument (a
// description, or --help's task); the options in the table's order, so that
// an Option indexes them. --help is made from the tables, not by the parser.
QList<QCommandLineOption> setUp(QCommandLineParser* parser)
{
    QList<QCommandLineOption> options;
    for (const OptionEntry& entry : optionTable()) {
        // An option with a valueName takes exactly one value, the others are switches. The order
        // of appending is what makes options.at(id) right in the checks.
        options.append(entry.valueName
                ? QCommandLineOption(entry.names, QLatin1String(entry.help),
                    QLatin1String(entry.valueName),
                    entry.defaultValue ? QLatin1String(entry.defaultValue) : QString())
                : QCommandLineOption(entry.names, QLatin1String(entry.help)));
        parser->addOption(options.last());
    }
    // The parser does not limit how many positional arguments there are; read() counts them
    // itself, for --help and for a description separately.
    parser->addPositionalArgument(QStringLiteral("FILE"), QString());
    return options;
}

// --log, --boot and --follow against the other options, the boot asked for
// into command->log.boot; false with *error.
bool checkLog(const QCommandLineParser& parser, const QList<QCommandLineOption>& options,
    const QStringList& files, Command* command, QString* error)
{
    auto bad = [error](const QString& text) {
        *error = text;
        return false;
    };
    auto option = [&options](Option id) -> const QCommandLineOption& { return options.at(id); };
    if (parser.isSet(option(Log))) {
        if (!files.isEmpty())
            return bad(QStringLiteral("--log reads a start-up from a log: it takes no device "
                                      "description"));
        // --stats, --runs and --compare need no mention here, because checkStatistics() has
        // already refused them together with --log.
        for (const Option runOnly : { Check, Strict, Debug, NoDebug, Events, Timeout }) {
            if (parser.isSet(option(runOnly)))
                return bad(QStringLiteral("--log runs no start-up: --%1 cannot go with it")
                               .arg(optionTable().at(runOnly).names.last()));
        }
        if (parser.isSet(option(Follow)) && parser.isSet(option(Boot)))
            return bad(QStringLiteral(
                "--follow shows every start-up as it comes: --boot cannot go with it"));
        if (parser.isSet(option(FromStart)) && !parser.isSet(option(Follow)))
            return bad(QStringLiteral("--from-start goes only with --follow"));
    } else {
        for (const Option logOnly : { Boot, Follow, FromStart }) {
            if (parser.isSet(option(logOnly)))
                return bad(QStringLiteral("--%1 goes only with --log")
                               .arg(optionTable().at(logOnly).names.last()));
        }
    }
    StartUpChoice& startUp = command->log.startUp;
    // Reached with --boot only when --log is given too, as the branch above refuses it otherwise.
    // Without --boot the choice in command->log.startUp is left untouched.
    if (parser.isSet(option(Boot)) && !StartUpChoice::parse(parser.value(option(Boot)), &startUp))
        return bad(QStringLiteral("--boot: expected a number (1 the first, 0 the last, -1 the "
                                  "one before it) or a journal boot ID, either with :K for the "
                                  "boot's K-th start-up, got \"%1\"")
                       .arg(parser.value(option(Boot))));
    return true;
}

// --check and what goes only with it against the other options; false with
// *error.
bool checkCheck(
    const QCommandLineParser& parser, const QList<QCommandLineOption>& options, QString* error)
{
    auto bad = [error](const QString& text) {
        *error = text;
        return false;
    };
    auto option = [&options](Option id) -> const QCommandLineOption& { return options.at(id); };
    if (parser.isSet(option(Check))) {
        // --log is missing here because checkLog() refuses --check beside it.
        for (const Option runOnly : { Events, Chart, Timeout, Trace }) {
            if (parser.isSet(option(runOnly)))
                return bad(QStringLiteral("--check runs no start-up: --%1 cannot go with it")
                               .arg(optionTable().at(runOnly).names.last()));
        }
    } else {
        for (const Option checkOnly : { Strict, Debug }) {
            if (parser.isSet(option(checkOnly)))
                return bad(QStringLiteral("--%1 goes only with --check")
                               .arg(optionTable().at(checkOnly).names.last()));
        }
    }
    return true;
}

// The mode, and the values of a command line that passed every check, into
// *command.
void takeValues(const QCommandLineParser& parser, const QList<QCommandLineOption>& options,
    bool statistics, Command* command)
{
    auto option = [&options](Option id) -> const QCommandLineOption& { return options.at(id); };
    const bool readLog = parser.isSet(option(Log));
    const bool check = parser.isSet(option(Check));
    // The order of the cases settles nothing between options given together: the checks have
    // refused --log or --check with statistics, and --check with --log. What is left when none of
    // them is given is a plain run.
    command->mode = statistics ? Mode::Stats
        : readLog              ? (parser.isSet(option(Follow)) ? Mode::Follow : Mode::ReadBack)
        : check                ? Mode::Check
                               : Mode::Run;
    // The chart and trace names were stored by checkOutputs(), so this has to come after it. The
    // one --chart value is copied to the statistics and log settings, whichever mode was chosen.
    command->stats.chart = command->chart;
    command->log.log = parser.value(option(Log));
    command->log.chart = command->chart;
    command->log.trace = command->trace;
    command->log.quiet = command->quiet = parser.isSet(option(Quiet));
    command->log.fromStart = parser.isSet(option(FromStart));
    command->debug = parser.isSet(option(Debug));
    command->strict = parser.isSet(option(Strict));
    command->noDebug = parser.isSet(option(NoDebug));
    // Kept apart from the file name, so that an --events given with an empty name still differs
    // from no --events at all.
    command->events = parser.isSet(option(Events));
    command->eventsFile = parser.value(option(Events));
}

} // namespace

bool read(const QStringList& commandLine, Command* command, QString* error)
{
    auto bad = [error](const QString& text) {
        *error = text;
        return false;
    };
    // parse() is used below and not process(), because process() prints an error and ends the
    // program by itself, while here the caller gets the message.
    QCommandLineParser parser;
    const QList<QCommandLineOption> options = setUp(&parser);
    auto option = [&options](Option id) -> const QCommandLineOption& { return options.at(id); };

    // Indexed by Option and null except for the three lists. These point into *command, so
    // withoutLists() fills it directly; as it appends, a Command used before would keep its old
    // files.
    QStringList* sets[OptionCount] = {};
    StatsOptions& statsOptions = command->stats;
    sets[Stats] = &statsOptions.stats;
    sets[Compare] = &statsOptions.compare;
    sets[With] = &statsOptions.with;
    const QStringList arguments = withoutLists(commandLine, sets);
    if (!parser.parse(arguments)) {
        // Empty when the parser failed for another reason, such as a missing value; then its own
        // message stands without a suggestion. With several unknown names the suggestion is for
        // the first.
        const QStringList unknown = parser.unknownOptionNames();
        const QString nearest = unknown.isEmpty() ? QString() : nearestOption(unknown.first());
        QString text = parser.errorText();
        if (!nearest.isEmpty()) {
            // The parser's sentence goes on instead of ending: "Unknown option 'tiemout'." becomes
            // "Unknown option 'tiemout'; did you mean --timeout? (see --help)".
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
            text += QStringLiteral("; did you mean --%1?").arg(nearest);
        }
        return bad(text + QLatin1String(" (see --help)"));
    }
    const QString repeated = repeatedOption(parser);
    if (!repeated.isEmpty())
        return bad(QStringLiteral("--%1 given more than once").arg(repeated));
    // Comes before the checks of the modes, so help is shown even beside options that contradict
    // each other. The task is a positional argument, because --help is a switch to the parser; it
    // may thus stand before --help as well.
    if (parser.isSet(option(Help))) {
        const QStringList topics = parser.positionalArguments();
        if (topics.size() > 1)
            return bad(QStringLiteral("--help takes one task at most, got %1").arg(topics.size()));
        command->mode = Mode::Help;
        // Only taskHelp() can return an empty text, so topics.first() in the message below is
        // there whenever it is used.
        command->helpText = topics.isEmpty() ? overviewHelp() : taskHelp(topics.first());
        if (command->helpText.isEmpty()) {
            QStringList words;
            for (const TaskEntry& task : taskTable())
                words << QLatin1String(task.word);
            return bad(QStringLiteral("--help %1: no such task; the tasks are %2 and all")
                           .arg(topics.first(), words.join(QStringLiteral(", "))));
        }
        return true;
    }
    if (parser.isSet(option(Version))) {
        command->mode = Mode::Version;
        return true;
    }
    // A reference to the stored list, which the checks below receive as files.
    const QStringList& files = command->files = parser.positionalArguments();
    if (files.size() > 1)
        return bad(QStringLiteral("one device description at most, got %1").arg(files.size()));

    // Each mode's options against the others, in this order: the first
    // fault found is the one reported.
    const bool statistics = parser.isSet(option(Stats)) || parser.isSet(option(Runs))
        || parser.isSet(option(Compare)) || parser.isSet(option(With));
    // The order also carries data: checkStatistics() stores the rows file that checkOutputs()
    // tries. checkOutputs() comes last because it alone touches the disk, so options that
    // contradict each other are refused before any file is opened.
    if (!checkStatistics(parser, options, sets, files, command, error)
        || !checkLog(parser, options, files, command, error) || !checkCheck(parser, options, error)
        || !checkOutputs(parser, options, statistics, command, error))
        return false;
    takeValues(parser, options, statistics, command);
    return true;
}

} // namespace commandline

// The list starts with the program's name, as QCoreApplication::arguments() gives it. Both
// pointers must be valid: command is written to from the start, and *error whenever the result is
// false.
bool readCommandLine(const QStringList& commandLine, Command* command, QString* error)
{
    return commandline::read(commandLine, command, error);
}

} // namespace zudhost
