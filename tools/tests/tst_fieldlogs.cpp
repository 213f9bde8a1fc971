// The field forms of a device's log: the journal's own files (made by
// systemd-journal-remote), its JSON (made by journalctl) and export forms,
// compressed logs, tar and zip bundles and an Android bug report (made by the
// command-line tools), each made on the spot from runs of the desk host, and
// damaged copies of each.
#include "devicelog/archivesource.h"
#include "devicelog/devicelog.h"
#include "devicelog/journalentry.h"
#include "devicelog/journalexportsource.h"
#include "devicelog/journalfilesource.h"
#include "devicelog/journaljsonsource.h"
#include "devicelog/logstream.h"
#include "devicelog/startupchoice.h"
#include "devicelog/textlogsource.h"
#include "journal_remote.h"
#include "record_fixture.h"
#include "run/runmodel.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace zudhost;

namespace {

// Ends with a slash, so a file's name under the examples can be appended directly, as in kExamples
// + "logs/default-qt.log".
const QString kExamples = QStringLiteral(ZUD_EXAMPLES_DIR "/");
const QByteArray kBootOthers = "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0"; // no sequencer in it
// Boot IDs are written as the journal writes them: 32 hex digits without dashes. The three IDs
// must differ, because the tests pick the entries they expect, and the run these came from, by
// comparing bootId with these constants.
const QByteArray kBootStdout = "0123456789abcdef0123456789abcdef";
const QByteArray kBootNative = "fedcba9876543210fedcba9876543210";

// One entry of the journal the fixture writes, and what a reader must get.
struct Written
{
    // Exported in list order, with the two timestamps and the boot ID put first by makeJournal's
    // add. A field may hold any bytes; exportField picks the form that can carry them.
    QList<QPair<QByteArray, QByteArray>> fields;
    // Kept apart from the fields since the two differ on purpose in places: a stream entry is
    // written with PRIORITY 6 but must be read as -1, and a native message's final line end must
    // be gone.
    LogEntry expected;
    bool sequencers = false; // of the program that runs the sequencer
};

// Read without text translation, so that offsets found in the data are offsets in the file; the
// tests that cut or overwrite a form count on that. A file that cannot be read ends the whole test
// program through qFatal, since what follows would compare against nothing.
QByteArray readFile(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(name));
    return file.readAll();
}

// Makes the parent folders first, so a test can name a nested path such as "nul/var/log/hmi.log"
// without preparing it. An existing file is replaced whole, which lets a test read a made file,
// change the bytes and write it back under the same name.
void writeFile(const QString& name, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(name));
}

// A run of the desk host: its log records, as --events wrote them.
QList<QJsonObject> hostRun(const QString& description, const QString& events)
{
    // The simulated run is the reference for what the readers must tell: its records become the
    // journal's entries in makeJournal, and readBackIsTheRun compares the read-back with the same
    // records.
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--quiet", "--events", events, description });
    // waitForFinished is false both for a host that could not start and for one still running
    // after 60 seconds, so a hang ends the program here with the description's name instead of
    // blocking the suite.
    if (!host.waitForFinished(60000) || host.exitCode() != 0)
        qFatal("the host failed on %s", qPrintable(description));
    QList<QJsonObject> logs;
    // The split leaves an empty last piece after the final line end. It parses to an empty object
    // whose "kind" is not "log", so it drops out without a check of its own; so do the records of
    // other kinds, such as "stage".
    for (const QByteArray& line : readFile(events).split('\n')) {
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        if (r.value("kind") == "log")
            logs.append(r);
    }
    return logs;
}

// Looks in PATH first; the plain existence test then accepts a program given by its full path.
bool installed(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty() || QFile::exists(program);
}

// The tools a command needs: its program, a compressor tar is told to use,
// and what the shell commands of the suite run.
QStringList toolsOf(const QStringList& command)
{
    // For { "tar", "--use-compress-program=zstd", ... } the list is "tar", "zstd": tar starts the
    // compressor itself, and without this look at the arguments a missing zstd would show as a
    // failed command and not as a skipped test.
    QStringList tools { command.first() };
    for (const QString& arg : command) {
        if (arg.startsWith("--use-compress-program="))
            tools.append(arg.mid(int(qstrlen("--use-compress-program="))));
    }
    // The command line given to "sh -c" is one opaque string, so its tools cannot be found by
    // looking at the arguments. A row whose shell command uses another tool needs that tool added
    // here.
    if (command.first() == "sh")
        tools += QStringList { "gzip", "tar" };
    return tools;
}

// Runs a command-line tool with its standard output to a file and bytes on
// its standard input; true when it ran and succeeded.
bool tool(const QString& program, const QStringList& args, const QString& out,
    const QByteArray& in = QByteArray(), const QString& dir = QString())
{
    // Output goes from the child straight into the file, so compressed bytes pass through no text
    // conversion and no buffer of this process. The redirection and the working directory have to
    // be set before start() to take effect.
    QProcess p;
    if (!out.isEmpty())
        p.setStandardOutputFile(out);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    // A program that is not there is reported as a plain failure. MAKE tests for the tools
    // beforehand to turn that case into a skip; direct callers such as makeJournal treat it as an
    // error.
    if (!p.waitForStarted())
        return false;
    p.write(in);
    // Closing the channel gives the child its end of input once the pending bytes are written. A
    // tool told to read "-" would otherwise wait for more, and waitForFinished would run into its
    // 60 seconds.
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Makes a file with a command: skipped where one of its tools is missing,
// failed where it fails.
#define MAKE(command, out, dir)                                                                    \
    do {                                                                                           \
        const QStringList made = (command);                                                        \
        for (const QString& needed : toolsOf(made)) {                                              \
            if (!installed(needed))                                                                \
                QSKIP(qPrintable(needed + " is not installed"));                                   \
        }                                                                                          \
        QVERIFY2(tool(made.first(), made.mid(1), (out), QByteArray(), (dir)),                      \
            qPrintable(made.join(' ') + " failed"));                                               \
    } while (false)

namespace {

// Writes one field in the journal's export form. A value of one line is NAME=value; another value
// is the name alone on a line, its size as 64 bits little-endian, the bytes and a line end. "a\nb"
// in MESSAGE becomes "MESSAGE\n", the bytes 03 00 00 00 00 00 00 00, then "a\nb\n". The blank line
// that ends an entry is left to the caller.
void exportField(QByteArray* out, const QByteArray& name, const QByteArray& value)
{
    // The round trip through QString tests for valid UTF-8: decoding puts U+FFFD in place of bytes
    // it cannot read, so encoding again gives other bytes. The kernel entry's \xff\xfe takes the
    // binary form for this reason.
    if (value.contains('\n') || QString::fromUtf8(value).toUtf8() != value) {
        char size[8];
        // Stores the bytes in the form's order whatever the byte order of the machine the test
        // runs on.
        qToLittleEndian<quint64>(quint64(value.size()), size);
        *out += name + '\n' + QByteArray(size, 8) + value + '\n';
    } else {
        *out += name + '=' + value + '\n';
    }
}

// Reads the source to its end, and a source is read once: a second call would find nothing left.
// Tests that check warnings(), passedOver() or error() do so after this call, when the whole input
// has been seen.
QList<LogEntry> readAll(LogSource& source)
{
    QList<LogEntry> entries;
    LogEntry e;
    while (source.next(&e))
        entries.append(e);
    return entries;
}

// The export and JSON sources give other programs' entries too, unlike a journal file opened with
// its matches. This keeps those whose text holds the sequencer's tag, so the forms can be compared
// with one list of expected entries.
QList<LogEntry> ofSequencer(const QList<LogEntry>& entries)
{
    QList<LogEntry> kept;
    for (const LogEntry& e : entries) {
        if (journal::holdsTag(e.text))
            kept.append(e);
    }
    return kept;
}

// Folds the compared members into one string, so a failed QCOMPARE of two lists prints the first
// entry that differs in readable form. Position, cut and newLog are not in it: the tests that care
// about them check them separately, since they depend on the source and not on what was written.
QString describe(const LogEntry& e)
{
    return QStringLiteral("%1 r%2 m%3 p%4 %5 %6")
        .arg(QString::fromUtf8(e.text))
        .arg(e.realtimeUs)
        .arg(e.monotonicUs)
        .arg(e.priority)
        .arg(QString::fromLatin1(e.bootId))
        .arg(e.structured);
}

// The list form is what QCOMPARE needs to name the index of the first difference between entries
// read and entries written.
QStringList described(const QList<LogEntry>& entries)
{
    QStringList list;
    for (const LogEntry& e : entries)
        list.append(describe(e));
    return list;
}

// What a read-back tells of a run, each fact with its time (ms from the
// start-up's first line; -1: not told).
struct Fact
{
    QString what;
    // A fact with -1 still takes part in the comparison by its name; readBackIsTheRun then
    // requires that both sides agree on whether the time is told.
    double at;
};

// Facts come grouped by kind, in the order the model holds them, and not sorted by time. Two
// models of the same run therefore give lists that match index by index, which is how
// readBackIsTheRun pairs them: names first, then the times of equal indexes.
QList<Fact> factsOf(const RunModel& run)
{
    QList<Fact> facts;
    for (const StageRun& s : run.stages) {
        facts.append({ s.name + " started", s.startedAt });
        facts.append({ s.name + " ready", s.readyAt });
        facts.append({ s.name + " gave up", s.gaveUpAt });
        facts.append({ s.name + " launched", s.launchedAt });
    }
    for (const ModuleLoad& m : run.modules)
        facts.append({ "module " + m.name, m.at });
    for (const Recovery& r : run.recoveries) {
        facts.append({ "recovery of " + r.service + " began", r.beganAt });
        facts.append({ "recovery of " + r.service + " restart", r.restartAt });
        facts.append({ "recovery of " + r.service + " ended", r.endedAt });
    }
    // Line and place are put into the name, so they must agree exactly, while the time goes into
    // the member that is compared with a tolerance.
    for (const CriticalLine& c : run.criticals)
        facts.append(
            { QStringLiteral("critical line %1 at place %2").arg(c.line).arg(c.place), c.at });
    // A load order carries no time of its own here. Its whole content is in the name, so a single
    // activity out of order makes the names differ.
    for (const ResolvedOrder& r : run.resolved)
        facts.append({ "load order of \"" + r.activity + "\": " + r.order.join(", "), -1 });
    return facts;
}

// The run as its own log records tell it: what a whole log of it holds.
RunModel loggedRun(const QList<QJsonObject>& logs)
{
    // The position in this list is the numeric value of QtMsgType: debug 0, warning 1, critical 2,
    // fatal 3, info 4. The order must not change, because the index is cast to the enum below.
    static const QStringList levels = { "debug", "warning", "critical", "fatal", "info" };
    RunBuilder builder;
    // The reader of lines writes into the builder it was given, so the model is taken from the
    // builder after the last record has been added.
    LogLines lines(builder);
    // Times count from the first log record, as a read-back's do, for a log read back knows
    // nothing of what the host did before its first line. The list must not be empty, since
    // first() is called without a check.
    const double first = logs.first().value("t").toDouble();
    for (const QJsonObject& o : logs) {
        Record r;
        r.kind = Record::Log;
        r.t = o.value("t").toDouble() - first;
        r.text = o.value("text").toString();
        // A level that is not in the list gives index -1, which max() raises to 0, the debug
        // level, so the cast does not produce a value outside the enum.
        r.level = QtMsgType(std::max(0, int(levels.indexOf(o.value("level").toString()))));
        lines.add(r);
    }
    return builder.model();
}

// The file remains the caller's; the source gets a plain pointer to it. A null result means the
// form was refused, with the reason in why, and the callers print that text when they fail.
std::unique_ptr<LogSource> openStream(QFile* file, QString* why)
{
    if (!file->open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file->fileName()));
    // The file's own name is passed as the name of the log, so warnings and source->name() begin
    // with it. That is why tests cut the bundle's path off the front to get at the member's name.
    return openLogStream(file, file->fileName(), QString(), 0, why);
}

} // namespace

// QtTest calls initTestCase once before the tests and calls a test once for each row its _data
// slot adds. The journal, its export and JSON forms and the text logs made there are shared by the
// tests, so a test that needs a damaged or changed log writes it under another name in the same
// folder.
class TestFieldLogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void journalFileGivesTheSequencersEntries_data();
    void journalFileGivesTheSequencersEntries();
    void journalBootsAsJournalctlCountsThem();
    void journalExportAndJson_data();
    void journalExportAndJson();
    void jsonMessageAsBytes();
    void compressedAndBundled_data();
    void compressedAndBundled();
    void bugReportSystemLog();
    void damaged_data();
    void damaged();
    void readBackIsTheRun_data();
    void readBackIsTheRun();
    void commandLine_data();
    void commandLine();
    void hostileBytesNeverRaw_data();
    void hostileBytesNeverRaw();
    void damageAlwaysSaid_data();
    void damageAlwaysSaid();
    void bootsByTheirIds_data();
    void bootsByTheirIds();
    void followTheFieldForms_data();
    void followTheFieldForms();
    void readerLimits_data();
    void readerLimits();
    void oddForms_data();
    void oddForms();
    void journalDirectoryFileByFile_data();
    void journalDirectoryFileByFile();

private:
    // Names stay relative in the tests, and this makes them absolute within the temporary folder,
    // which a child process needs when it runs in a working directory of its own.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void makeJournal();
    void makeTextLogs();

    QTemporaryDir m_dir;
    // The reference list, in the order of writing over all three boots. Entry i of it is entry i +
    // 1 of the export and JSON forms; a journal file gives a subset, those with the sequencers
    // flag.
    QList<Written> m_written;
    QString m_journal; // empty: systemd-journal-remote is not there
    QString m_json; // empty: journalctl is not there
    QList<QByteArray> m_textLines; // the text log hmi.log
    QList<QByteArray> m_olderLines; // the text log hmi.log.1
    QList<QJsonObject> m_runs[2]; // the log records of the two runs: default, high-priority
    // Filled by makeJournal. When it is empty and the JSON is still missing, journalctl is the
    // tool that was not found, which is how readBackIsTheRun words its skip.
    QStringList m_missingTools;
};

void TestFieldLogs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // This order is required: makeTextLogs derives its lines from m_written, which makeJournal
    // fills. The list is complete even where no journal could be made, since the tools are looked
    // for after it.
    makeJournal();
    makeTextLogs();
}

// Three boots: one of other programs only; one whose program runs the
// sequencer with its standard error going to the journal (one entry per
// line, the stream's priority); one where Qt's journald backend writes the
// sequencer's entries with their level and context. Other programs' entries
// in between, one of them not valid UTF-8.
void TestFieldLogs::makeJournal()
{
    // A fixed moment in UTC, so the entries do not depend on the day or the time zone of the
    // machine. The journal counts in microseconds, hence the factor of 1000.
    const QDateTime start(QDate(2026, 12, 23), QTime(9, 14, 5), Qt::UTC);
    qint64 realtime = start.toMSecsSinceEpoch() * 1000;
    // Builds an entry's fields and the result expected of a reader in one place. The priority is a
    // separate argument because what is written and what is expected differ for the stream
    // transport.
    auto add = [this](qint64 realtime, qint64 monotonic, const QByteArray& boot,
                   QList<QPair<QByteArray, QByteArray>> fields, bool sequencers, int priority) {
        Written w;
        w.fields = { { "__REALTIME_TIMESTAMP", QByteArray::number(realtime) },
            { "__MONOTONIC_TIMESTAMP", QByteArray::number(monotonic) }, { "_BOOT_ID", boot } };
        w.fields += fields;
        w.sequencers = sequencers;
        w.expected.structured = true;
        w.expected.realtimeUs = realtime;
        w.expected.monotonicUs = monotonic;
        w.expected.bootId = boot;
        w.expected.priority = priority;
        // The expected text is the MESSAGE field byte for byte; callers that expect something else
        // change m_written.last() right after the call.
        for (const auto& f : qAsConst(fields)) {
            if (f.first == "MESSAGE")
                w.expected.text = f.second;
        }
        m_written.append(w);
    };
    // Two entries one microsecond apart, so their order is defined by their times. The second
    // holds bytes that are not UTF-8, which puts a binary field near the start of the export form;
    // the "export" row of damaged() cuts the stream in it.
    auto others = [&](qint64 at, qint64 monotonic, const QByteArray& boot) {
        add(at, monotonic, boot,
            { { "MESSAGE", "Started Platform services." }, { "PRIORITY", "6" },
                { "SYSLOG_IDENTIFIER", "systemd" }, { "_TRANSPORT", "journal" },
                { "_COMM", "systemd" } },
            false, 6);
        add(at + 1, monotonic + 1, boot,
            { { "MESSAGE", "usb 1-1: new high-speed USB device \xff\xfe" }, { "PRIORITY", "6" },
                { "_TRANSPORT", "kernel" } },
            false, 6);
    };

    // The first boot holds nothing of the sequencer, so the journal's boot numbers and the numbers
    // of the start-ups differ: the default run is boot 2 of 3 but start-up 1.
    others(realtime, 1200000, kBootOthers);
    realtime += 60 * 1000000;

    struct BootRun
    {
        QString description;
        QByteArray boot;
        bool native;
    };
    for (const BootRun& run : { BootRun { "default.json", kBootStdout, false },
             BootRun { "high-priority.json", kBootNative, true } }) {
        // The events file stays in the test's folder, as default.events.jsonl or
        // high-priority.events.jsonl. readBackIsTheRun opens it again by that name for the stages
        // the simulation recorded.
        const QList<QJsonObject> logs = hostRun(kExamples + run.description,
            path(QFileInfo(run.description).baseName() + ".events.jsonl"));
        m_runs[run.native ? 1 : 0] = logs;
        // The monotonic clock starts from the same value in both boots while the wall clock moves
        // on, so a reader cannot tell the two boots apart by monotonic time alone.
        const qint64 monotonic = 4200000;
        for (int i = 0; i < logs.size(); ++i) {
            const QJsonObject& r = logs.at(i);
            // The host's times are milliseconds and the journal's are microseconds: 12.5 becomes
            // 12500.
            const qint64 us = qRound64(r.value("t").toDouble() * 1000);
            // Other programs' entries are placed inside the start-up, near its beginning and in
            // its middle, at the time of the record they precede. A source that took them for the
            // sequencer's, or ended the start-up there, would give other entries than expected.
            if (i == 3 || i == logs.size() / 2)
                others(realtime + us, monotonic + us, run.boot);
            const QByteArray text = r.value("text").toString().toUtf8();
            const bool critical = r.value("level") == "critical";
            // The native backend writes a message as one entry even where it has several lines.
            // Priority 2 is syslog's critical and 7 its debug, and here the level belongs to the
            // message, so it is expected back as written.
            if (run.native) {
                add(realtime + us, monotonic + us, run.boot,
                    { { "MESSAGE", text }, { "PRIORITY", critical ? "2" : "7" },
                        { "CODE_FILE", r.value("file").toString().toUtf8() },
                        { "CODE_LINE", QByteArray::number(r.value("line").toInt()) },
                        { "CODE_FUNC", r.value("function").toString().toUtf8() },
                        { "QT_CATEGORY", "default" }, { "_TRANSPORT", "journal" },
                        { "_COMM", "hmi" }, { "_PID", "812" } },
                    true, critical ? 2 : 7);
                // The MESSAGE field keeps the line end that closes the text, and the reader must
                // give the text without it. Exactly one is removed; line ends inside the message
                // stay.
                m_written.last().expected.text = text.endsWith('\n') ? text.chopped(1) : text;
                continue;
            }
            // The stream transport: an entry per line, as Qt wrote them.
            for (const QByteArray& line : text.split('\n')) {
                // A text that ends in a line end splits into an empty last piece, for which the
                // stream transport has no entry.
                if (line.isEmpty())
                    continue;
                // The lines of one message share its time, so their order in the stream is what
                // keeps them in sequence. PRIORITY 6 describes the stream and not the line, so the
                // expected priority is -1: none told.
                add(realtime + us, monotonic + us, run.boot,
                    { { "MESSAGE", line }, { "PRIORITY", "6" }, { "SYSLOG_IDENTIFIER", "hmi" },
                        { "_TRANSPORT", "stdout" }, { "_COMM", "hmi" }, { "_PID", "812" } },
                    true, -1);
            }
            // The native branch has gone on to the next record by now, so this entry exists in the
            // default run's boot alone. It carries the sequencers flag although it holds no tag: a
            // journal file's matches select by program and must give it, while ofSequencer drops
            // it from the other forms.
            if (i == 5) // a line of the same program that is not the sequencer's
                add(realtime + us, monotonic + us, run.boot,
                    { { "MESSAGE", "compositor ready" }, { "PRIORITY", "6" },
                        { "SYSLOG_IDENTIFIER", "hmi" }, { "_TRANSPORT", "stdout" },
                        { "_COMM", "hmi" } },
                    true, -1);
        }
        // The wall clock moves on by two minutes, so the second start-up's entries begin well
        // after the first's.
        realtime += 120 * 1000000;
    }

    QByteArray stream;
    for (const Written& w : qAsConst(m_written)) {
        for (const auto& f : w.fields)
            exportField(&stream, f.first, f.second);
        // An empty line ends an entry in the export form. The reader's count of entries, and the
        // tests that look for "\n\n", rest on it.
        stream += '\n';
    }
    // Written before the journal's tools are looked for, so the tests of the export form and of
    // the text logs can run where systemd-journal-remote is missing.
    writeFile(path("field.export"), stream);

    const QString remote = journalRemote();
    if (remote.isEmpty()) {
        m_missingTools.append("systemd-journal-remote");
        // Leaves m_journal and m_json empty, which the tests that need those forms take as the
        // sign to skip.
        return;
    }
    m_journal = path("journal/field.journal");
    // A folder with this one file in it, so the same entries can be opened as a file and as a
    // directory.
    QDir().mkpath(path("journal"));
    QVERIFY(tool(remote, { "-o", m_journal, "-" }, QString(), stream));
    if (installed("journalctl")) {
        // Without --all journalctl leaves long messages out and writes null for them. The shared
        // JSON must hold each message whole; the "json null" row of damaged() puts a null in by
        // hand.
        QVERIFY(
            tool("journalctl", { "--file", m_journal, "-o", "json", "--all" }, path("field.json")));
        m_json = path("field.json");
    }
}

// The text logs the bundles hold, in short-precise form: the journal's
// second boot as hmi.log, the first as the rotated hmi.log.1 before it.
void TestFieldLogs::makeTextLogs()
{
    // The expected text is used and not the MESSAGE field, so a native message has lost its final
    // line end and leaves no empty line behind in the text log.
    for (const Written& w : qAsConst(m_written)) {
        if (w.expected.bootId == kBootOthers)
            continue;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(w.expected.realtimeUs / 1000, Qt::UTC);
        // The date has no year, as in the short forms of journalctl. The fraction is padded to six
        // digits: 535 microseconds become "000535", where an unpadded ".535" would read as 535
        // milliseconds.
        const QByteArray prefix = at.toString("MMM dd HH:mm:ss.").toLatin1()
            + QByteArray::number(w.expected.realtimeUs % 1000000).rightJustified(6, '0')
            + (w.sequencers ? " ivi hmi[812]: " : " ivi kernel: ");
        // A message of several lines gives as many text lines with the same prefix. The default
        // run goes to the current log and the high-priority run to the rotated one, although its
        // entries are the later ones in the journal.
        for (const QByteArray& line : w.expected.text.split('\n'))
            (w.expected.bootId == kBootStdout ? m_textLines : m_olderLines).append(prefix + line);
    }
    writeFile(path("var/log/hmi.log"), m_textLines.join('\n') + '\n');
    writeFile(path("var/log/hmi.log.1"), m_olderLines.join('\n') + '\n');
    // The explicit length of 16 keeps the zero bytes, which a plain string literal would end at.
    // They make this a binary member that the bundles' reader has to pass over without a warning.
    writeFile(path("var/log/screen.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
}

void TestFieldLogs::journalFileGivesTheSequencersEntries_data()
{
    QTest::addColumn<QString>("where"); // file, directory, or a directory with a damaged file
    QTest::newRow("file") << "file";
    QTest::newRow("directory") << "directory";
    QTest::newRow("directory with a damaged file") << "damaged";
}

// Only the entries the journal's matches find: those of the program that
// wrote a tracer line, and those whose CODE_FILE is the library's; with the
// entries' own times, priorities (not the stream's) and boots.
void TestFieldLogs::journalFileGivesTheSequencersEntries()
{
    QFETCH(QString, where);
    if (m_journal.isEmpty())
        QSKIP("systemd-journal-remote is not installed");
    // The shared file lies alone in its folder, so opening the folder must give the same entries
    // as opening the file.
    QString open = where == "file" ? m_journal : QFileInfo(m_journal).path();
    QStringList warnings;
    if (where == "damaged") {
        // As a device's directory holds them: the archived file cut short.
        open = path("machine-id");
        // A folder with one whole journal and one that stops after 4096 bytes. The whole one's
        // entries are still expected in full, next to one warning that names the other file.
        QVERIFY(QDir().mkpath(open));
        QVERIFY(QFile::copy(m_journal, open + "/system.journal"));
        writeFile(open + "/system@0001-0002.journal~", readFile(m_journal).left(4096));
        warnings.append(open
            + "/system@0001-0002.journal~: cannot be read as a journal file (No "
              "data available): passed over");
    }
    JournalFileSource source;
    QString error;
    QVERIFY2(source.open(open, &error), qPrintable(error));
    QStringList expected;
    for (const Written& w : qAsConst(m_written)) {
        // Selection is by the flag and not by the tag, so the "compositor ready" entry is part of
        // what a journal file gives.
        if (w.sequencers)
            expected.append(describe(w.expected));
    }
    const QList<LogEntry> entries = readAll(source);
    QCOMPARE(described(entries), expected);
    // Positions count from 1 over the entries the matches find, not over the journal: the last one
    // equals the number of entries read, though other programs' entries lie between them.
    QCOMPARE(entries.first().position, 1);
    QCOMPARE(entries.last().position, qint64(entries.size()));
    QCOMPARE(source.warnings(), warnings);
    QCOMPARE(source.error(), QString());
}

void TestFieldLogs::journalBootsAsJournalctlCountsThem()
{
    if (m_journal.isEmpty())
        QSKIP("systemd-journal-remote is not installed");
    JournalFileSource source;
    QString error;
    QVERIFY2(source.open(m_journal, &error), qPrintable(error));
    // The boots are listed from the journal itself, not from the matched entries: the first one is
    // named although no entry of it would be read. The --boot numbers of the command line count
    // the same way.
    const QList<JournalBoot> boots = source.boots();
    QList<QByteArray> ids;
    for (const JournalBoot& b : boots)
        ids.append(b.id);
    QCOMPARE(ids, (QList<QByteArray> { kBootOthers, kBootStdout, kBootNative }));
    QCOMPARE(boots.first().firstRealtimeUs, m_written.first().expected.realtimeUs);

    // Asked for after boots() and before the first entry is read. Restricting changes which
    // entries come from next(), so the expected list is that of the default run's boot alone.
    source.restrictToBoot(kBootStdout);
    QStringList expected;
    for (const Written& w : qAsConst(m_written)) {
        if (w.sequencers && w.expected.bootId == kBootStdout)
            expected.append(describe(w.expected));
    }
    QCOMPARE(described(readAll(source)), expected);
}

void TestFieldLogs::journalExportAndJson_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("export") << "export";
    QTest::newRow("json") << "json";
}

// Every entry, with the same fields as written; recognised by the content.
void TestFieldLogs::journalExportAndJson()
{
    QFETCH(QString, form);
    QString file = path("field.export");
    if (form == "json") {
        if (m_journal.isEmpty())
            QSKIP("systemd-journal-remote is not installed");
        // Two separate skips, because the JSON needs both tools: systemd-journal-remote to make
        // the journal and journalctl to print it.
        if (m_json.isEmpty())
            QSKIP("journalctl is not installed");
        file = m_json;
    }
    QFile input(file);
    QString why;
    const std::unique_ptr<LogSource> source = openStream(&input, &why);
    QVERIFY2(source, qPrintable(why));
    // The cast shows which reader was picked. An export stream read as plain text could still give
    // lines with the tag, and the comparison below would then fail for a reason harder to see.
    QVERIFY(form == "json" ? bool(dynamic_cast<JournalJsonSource*>(source.get()))
                           : bool(dynamic_cast<JournalExportSource*>(source.get())));
    const QList<LogEntry> entries = readAll(*source);
    // These forms have no matches to select entries by, so the count is that of the whole list,
    // the boot without a sequencer included.
    QCOMPARE(entries.size(), m_written.size());
    QStringList expected;
    for (const Written& w : qAsConst(m_written)) {
        // Chosen by the tag, as ofSequencer does on the other side. The "compositor ready" entry
        // falls out of both lists, though a journal file gives it.
        if (journal::holdsTag(w.expected.text))
            expected.append(describe(w.expected));
    }
    QCOMPARE(described(ofSequencer(entries)), expected);
    // Other programs' entries keep their boots (which --boot counts) in either form.
    for (int i = 0; i < entries.size(); ++i) {
        // Index by index, so an entry lost or read twice shows at its place. The position is the
        // entry's number in the stream, counted from 1 with other programs' entries.
        QCOMPARE(entries.at(i).bootId, m_written.at(i).expected.bootId);
        QCOMPARE(entries.at(i).position, qint64(i + 1));
    }
    QCOMPARE(source->warnings(), QStringList());
}

// A message that is not valid UTF-8 comes as an array of byte values.
void TestFieldLogs::jsonMessageAsBytes()
{
    QByteArray line = "{\"__REALTIME_TIMESTAMP\":\"1766481245000535\",\"MESSAGE\":[";
    // The byte 0xc3 opens a two-byte UTF-8 sequence, but a quote follows it, so the text is not
    // valid UTF-8. The reader must hand over that byte as it is and not a replacement character.
    const QByteArray message = "[exeSVC] resume  \"m\xc3\"";
    // Through quint8, so 0xc3 is written as 195; a signed char would give -61, which is not a byte
    // value.
    for (int i = 0; i < message.size(); ++i)
        line += (i ? "," : "") + QByteArray::number(quint8(message.at(i)));
    line += "],\"PRIORITY\":\"7\",\"_TRANSPORT\":\"journal\",\"_BOOT_ID\":\"" + kBootNative
        + "\"}\n";
    QBuffer buffer;
    buffer.setData(line);
    buffer.open(QIODevice::ReadOnly);
    JournalJsonSource source(&buffer, "field.json");
    LogEntry e;
    QVERIFY(source.next(&e));
    QCOMPARE(e.text, message);
    QCOMPARE(e.priority, 7);
    QCOMPARE(e.realtimeUs, 1766481245000535);
    QCOMPARE(e.bootId, kBootNative);
    // The stream holds a single line, so the next call must report the end and not give the entry
    // again.
    QVERIFY(!source.next(&e));
}

void TestFieldLogs::compressedAndBundled_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("make"); // the command, writing to stdout; run in the dir
    QTest::addColumn<QStringList>("members"); // the member names in messages, in order

    // Member paths are relative to the test's folder, where the commands run, so they come out the
    // same wherever the temporary folder lies.
    const QString hmi = "var/log/hmi.log";
    for (const auto& c : { QStringList { "gzip", "gz" }, QStringList { "xz", "xz" },
             QStringList { "zstd", "zst" }, QStringList { "bzip2", "bz2" } }) {
        // One compressed log is not a bundle: its name has no ":member" part, hence the single
        // empty name expected.
        QTest::newRow(qPrintable(c.at(0)))
            << "hmi.log." + c.at(1) << QStringList { c.at(0), "-c", hmi } << QStringList { "" };
    }
    // In the order of the archive: the older log is packed first. The picture packed between the
    // two is not in the list, as its member gives no entry.
    const QStringList tarred { ":var/log/hmi.log.1", ":var/log/hmi.log" };
    QTest::newRow("tar") << "logs.tar"
                         << QStringList { "tar", "-cf", "-", "var/log/hmi.log.1",
                                "var/log/screen.png", hmi }
                         << tarred;
    for (const auto& c : { QStringList { "gzip", "tar.gz" }, QStringList { "xz", "tar.xz" },
             QStringList { "zstd", "tar.zst" }, QStringList { "bzip2", "tar.bz2" } }) {
        QTest::newRow(qPrintable(c.at(1)))
            << "logs." + c.at(1)
            << QStringList { "tar", "--use-compress-program=" + c.at(0), "-cf", "-",
                   "var/log/hmi.log.1", "var/log/screen.png", hmi }
            << tarred;
    }
    // A rotated log compressed inside the bundle, as logrotate leaves them.
    QTest::newRow("tar with a gzip member") << "logs-gz.tar"
                                            << QStringList { "sh", "-c",
                                                   "gzip -c var/log/hmi.log.1 > hmi.log.1.gz && "
                                                   "tar -cf - hmi.log.1.gz var/log/hmi.log" }
                                            << QStringList { ":hmi.log.1.gz", ":var/log/hmi.log" };
    // With "-" as the archive's name zip writes to standard output, as MAKE expects of a command.
    QTest::newRow("zip") << "logs.zip"
                         << QStringList { "zip", "-q", "-", "var/log/hmi.log.1",
                                "var/log/screen.png", hmi }
                         << tarred;
}

// The sequencer's lines of each member that holds a log, member by member,
// named "bundle:member", the others counted; binary members passed over;
// recognised by content under any name.
void TestFieldLogs::compressedAndBundled()
{
    QFETCH(QString, file);
    QFETCH(QStringList, make);
    QFETCH(QStringList, members);
    // The made file ends in ".log" whatever it holds, for instance "bundle-logs.tar.xz.log", so a
    // reader that went by the extension would take it for text.
    const QString bundle = path("bundle-" + file + ".log"); // a name that says nothing
    MAKE(make, bundle, m_dir.path());
    QFile input(bundle);
    QString why;
    const std::unique_ptr<LogSource> source = openStream(&input, &why);
    QVERIFY2(source, qPrintable(why));
    QStringList names, lines;
    QList<qint64> newLogs;
    LogEntry e;
    while (source->next(&e)) {
        // A name is noted for the first entry and again where an entry says that a new log begins,
        // so the list follows the members in order. Cutting off the bundle's path leaves
        // ":var/log/hmi.log".
        if (names.isEmpty() || e.newLog)
            names.append(source->name().mid(bundle.size()));
        // Noted apart from the name, to check where in the new member its first entry stands.
        if (e.newLog)
            newLogs.append(e.position);
        lines.append(QString::fromUtf8(e.text));
        QVERIFY(!e.structured);
    }
    QCOMPARE(names, members);
    QStringList expected;
    int others = 0;
    // A compressed single log holds the current log alone; a bundle gives the rotated log's lines
    // first, then the current one's.
    QList<QByteArray> logs = m_textLines;
    if (members.size() > 1) {
        logs = m_olderLines + m_textLines;
        // There are two members but one mark: the first entry of the bundle is not marked, the
        // second member's is. Its position is 1, so lines are numbered afresh in each member and
        // not on through the bundle.
        QCOMPARE(newLogs, QList<qint64> { 1 });
    }
    // Each line of the logs must be accounted for, either as an entry or in the count of lines
    // passed over. That sum runs over both members, and the picture adds nothing to it.
    for (const QByteArray& line : qAsConst(logs)) {
        if (journal::holdsTag(line))
            expected.append(QString::fromUtf8(line));
        else
            ++others;
    }
    QCOMPARE(lines, expected);
    QCOMPARE(source->passedOver(), qint64(others));
    QCOMPARE(source->warnings(), QStringList());
    QCOMPARE(source->error(), QString());
}

// The main text's system log section, with the uid column; not the last
// boot's logcat nor the event log; the bug report's other members as any.
void TestFieldLogs::bugReportSystemLog()
{
    const QByteArray systemLine
        = "12-23 09:14:05.000  1000   812   830 D exesvc  : [exeSVC] [Debug] "
          "prepare4ActivityResume [--IN--]";
    // The tag also stands in the section of the last logcat and in the event log. A reader that
    // took the file as plain text would give those two lines as well.
    const QByteArray main = "========================================================\n"
                            "== dumpstate: 2026-12-23 09:20:00\n"
                            "========================================================\n"
                            "------ LAST LOGCAT (logcat -L -v threadtime -d *:v) ------\n"
                            "12-22 08:00:00.000   812   830 D exesvc  : [exeSVC] ~SvcControl\n"
                            "------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v) "
                            "------\n"
                            "--------- beginning of main\n"
        + systemLine
        + "\n"
          "12-23 09:14:05.100  1000   501   501 I SurfaceFlinger: Display 0 ready\n"
          "------ 0.210s was the duration of 'SYSTEM LOG' ------\n"
          "------ EVENT LOG (logcat -b events -v threadtime -v printable -v uid -d *:v) ------\n"
          "12-23 09:14:05.200  1000   812   812 I am_proc_start: [exeSVC]\n";
    const QString name = "bugreport-ivi-TP1A.220624.014-2026-12-23-09-20-00";
    writeFile(path("bugreport/" + name + ".txt"), main);
    // A one-line text member beside the main text: it holds no sequencer line, so it shows up in
    // the count of lines passed over and not among the entries.
    writeFile(path("bugreport/main_entry.txt"), name.toUtf8() + ".txt");
    writeFile(path("bugreport/FS/proc/version.bin"), QByteArray("\0\1\2", 3));
    const QString zip = path("bugreport.zip");
    // The extra parentheses keep the list together as one macro argument; the preprocessor would
    // split it at the commas between the braces.
    MAKE((QStringList { "zip", "-q", "-r", "-", "." }), zip, path("bugreport"));
    QFile input(zip);
    QString why;
    const std::unique_ptr<LogSource> source = openStream(&input, &why);
    QVERIFY2(source, qPrintable(why));
    QStringList read;
    LogEntry e;
    while (source->next(&e)) {
        // One character more than the archive's path is cut off, the colon, which leaves the
        // member's name alone.
        read.append(QStringLiteral("%1:%2 %3")
                        .arg(source->name().mid(zip.size() + 1))
                        .arg(e.position)
                        .arg(QString::fromUtf8(e.text)));
    }
    QCOMPARE(read, QStringList { name + ".txt:8 " + QString::fromUtf8(systemLine) });
    // The system log's other lines, and main_entry.txt's.
    QCOMPARE(source->passedOver(), qint64(3));
    QCOMPARE(source->warnings(), QStringList());
}

void TestFieldLogs::damaged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // a fault that ends reading; empty: none
    QTest::addColumn<QStringList>("warnings"); // %1 the file's path
    QTest::addColumn<int>("entries"); // read before the damage, at least

    // The number of bytes and the decompressor's own words are left open by "*", as they change
    // with the tool that made the file. The 100 entries are a lower bound that the first two
    // thirds of 20000 lines exceed by far if reading goes on up to the cut.
    QTest::newRow("gzip cut short")
        << "gzip"
        << "" << QStringList { "%1: damaged (*): read up to there, * bytes of its data; the rest is lost" } << 100;
    QTest::newRow("gzip magic, then garbage")
        << "gzip garbage"
        << "damaged (invalid gzip data: *): nothing of it could be read" << QStringList {} << 0;
    QTest::newRow("xz cut short")
        << "xz"
        << "" << QStringList { "%1: damaged (*): read up to there, * bytes of its data; the rest is lost" } << 100;
    QTest::newRow("bzip2 cut short")
        << "bzip2"
        << "" << QStringList { "%1: damaged (*): read up to there, * bytes of its data; the rest is lost" } << 100;
    QTest::newRow("tar cut short")
        << "tar"
        << "" << QStringList { "%1:var/log/damaged.log: damaged (*): read up to there, * bytes of its data; "
                           "the rest is lost" }
        << 100;
    // The stream is cut, and so is the member in it.
    QTest::newRow("tar.zst cut short")
        << "tar.zst"
        << ""
        << QStringList { "%1: damaged (truncated zstd input): read up to there, * bytes of its "
                         "data; the rest is lost",
               "%1:var/log/damaged.log: damaged (*): read up to there, * bytes of its data; the "
               "rest is lost" }
        << 100;
    QTest::newRow("zip with a member's data overwritten")
        << "zip"
        << "" << QStringList { "%1:var/log/hmi.log: damaged (*): read up to there, 0 bytes of its data; the "
                           "rest is lost" }
        << 0;
    QTest::newRow("export cut in a binary field")
        << "export"
        << "" << QStringList { "%1: the stream ends inside a binary field of entry %2" } << 10;
    // The damage is put into entry 3, so the reader must name that entry and still read what
    // follows it; the lower bound of 10 entries lies beyond the damaged one.
    QTest::newRow("export with a line of garbage")
        << "export garbage"
        << ""
        << QStringList { "%1: 1 entry not in the export form passed over (the first: entry 3)" }
        << 10;
    QTest::newRow("json with a cut line")
        << "json"
        << "" << QStringList { "%1: 1 line not a JSON object passed over (the first: line %2)" }
        << 10;
    QTest::newRow("json without --all")
        << "json null"
        << ""
        << QStringList { "%1: 1 entry without the message (the first: line %2): journalctl leaves "
                         "out messages of 4096 bytes or more unless given --all" }
        << 10;
    QTest::newRow("journal cut after its header")
        << "journal header"
        << "cannot read as a journal: No data available" << QStringList {} << 0;
    QTest::newRow("journal with its entries overwritten") << "journal entries"
                                                          << "" << QStringList {} << 0;
}

// Damaged copies of each form: a clear message, or a warning and what could
// be read; never a crash.
void TestFieldLogs::damaged()
{
    // These are local copies of the row's values; the "export" case sets entries itself, since how
    // many entries precede the cut follows from the data.
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QFETCH(QStringList, warnings);
    QFETCH(int, entries);
    const QString file = path("damaged-" + QString(kind).replace(' ', '-'));
    QString detail; // %2 of the messages
    if (kind == "gzip" || kind == "xz" || kind == "bzip2" || kind == "tar" || kind == "tar.zst") {
        // Long enough that blocks of it are whole before the cut.
        // and compressed into blocks: lines that do not repeat.
        QByteArray log;
        // A fixed seed, so the damaged log holds the same random words in each run.
        QRandomGenerator random(20);
        for (int i = 0; i < 20000; ++i)
            log += m_textLines.at(i % m_textLines.size()) + ' '
                + QByteArray::number(random.generate64(), 36) + '\n';
        writeFile(path("var/log/damaged.log"), log);
        const QStringList make = kind == "tar.zst"
            ? QStringList { "tar", "--use-compress-program=zstd", "-cf", "-",
                  "var/log/damaged.log" }
            : kind == "tar" ? QStringList { "tar", "-cf", "-", "var/log/damaged.log" }
                            : QStringList { kind, "-c", "var/log/damaged.log" };
        MAKE(make, file, m_dir.path());
        const QByteArray whole = readFile(file);
        // The cut is made in the finished file, so the tool has written a proper beginning and the
        // end of the stream is what is missing.
        writeFile(file, whole.left(whole.size() * 2 / 3));
    } else if (kind == "gzip garbage") {
        // 24 bytes given by length, as one of them is zero. The gzip header is ten bytes long:
        // after the magic, the method and the flags, "garbag" fills the rest of it, and "e, not
        // deflate" is taken as compressed data. The form is recognised, but no data comes out of
        // it.
        writeFile(file, QByteArray("\x1f\x8b\x08\x00garbage, not deflate", 24));
    } else if (kind == "zip") {
        MAKE((QStringList { "zip", "-q", "-", "var/log/hmi.log" }), file, m_dir.path());
        QByteArray data = readFile(file);
        // The first match is the name in the member's local header. The 40 bytes after it are left
        // alone, so the header still reads and the warning can name the member; the 160 bytes
        // overwritten then lie in the compressed data.
        const int at = data.indexOf("hmi.log") + 7; // the local header's name, then the data
        for (int i = at + 40; i < at + 200; ++i)
            data[i] = char(0xff);
        writeFile(file, data);
    } else if (kind == "export") {
        const QByteArray whole = readFile(path("field.export"));
        // Inside the binary MESSAGE of the first entry that has one.
        const int at = whole.indexOf("\nMESSAGE\n") + 12;
        // The matched text is 9 bytes long and the cut lies 12 past its start, so 3 of the 8 bytes
        // of the field's size are left. That happens in the kernel entry, the second of the
        // stream.
        writeFile(file, whole.left(at));
        // The blank lines before the cut count the whole entries: one here, so entry 2 is the one
        // the warning must name and one entry must have been read.
        detail = QString::number(whole.left(at).count("\n\n") + 1);
        entries = whole.left(at).count("\n\n");
    } else if (kind == "export garbage") {
        QList<QByteArray> blocks = readFile(path("field.export")).split('\n');
        // The first empty piece ends entry 1, so the next piece opens entry 2. The loop then runs
        // to the empty piece that ends entry 2, and two places further on is just behind the first
        // field of entry 3, where the odd line goes in.
        const int second = blocks.indexOf(QByteArray()) + 1;
        int third = second;
        while (!blocks.at(third).isEmpty())
            ++third;
        blocks.insert(third + 2, "this is not a field");
        writeFile(file, blocks.join('\n'));
    } else if (kind == "json null") {
        if (m_json.isEmpty())
            QSKIP("journalctl or systemd-journal-remote is not installed");
        QList<QByteArray> lines = readFile(m_json).split('\n');
        const int at = lines.size() / 2;
        QJsonObject o = QJsonDocument::fromJson(lines.at(at)).object();
        // This is what journalctl writes for a long message without --all. The line stays a valid
        // object, so the reader has to tell this case from a broken line and give its own warning.
        o.insert("MESSAGE", QJsonValue::Null);
        lines[at] = QJsonDocument(o).toJson(QJsonDocument::Compact);
        writeFile(file, lines.join('\n'));
        // Lines are counted from 1 in messages, list indexes from 0.
        detail = QString::number(at + 1);
    } else if (kind == "json") {
        if (m_json.isEmpty())
            QSKIP("journalctl or systemd-journal-remote is not installed");
        QList<QByteArray> lines = readFile(m_json).split('\n');
        const int cut = lines.size() / 2;
        // Half a line is no JSON object. The lines around it are whole, so one warning is expected
        // and reading goes on behind it.
        lines[cut] = lines.at(cut).left(lines.at(cut).size() / 2);
        writeFile(file, lines.join('\n'));
        detail = QString::number(cut + 1);
    } else {
        if (m_journal.isEmpty())
            QSKIP("systemd-journal-remote is not installed");
        QByteArray data = readFile(m_journal);
        if (kind == "journal header") {
            // The first 4096 bytes hold the file's header and not the entries, so the open itself
            // must fail.
            data.truncate(4096);
        } else {
            // Every sequencer message overwritten where it lies in the file.
            for (int at = data.indexOf("[exeSVC]"); at >= 0; at = data.indexOf("[exeSVC]", at))
                data.replace(at, 8, "\xff\xff\xff\xff\xff\xff\xff\xff");
        }
        writeFile(file, data);
    }

    std::unique_ptr<LogSource> source;
    QString message;
    QFile input(file);
    // A journal file is opened by its path through a source of its own, and openStream serves the
    // forms that are read as a stream of bytes.
    if (kind.startsWith("journal ")) {
        auto journal = std::make_unique<JournalFileSource>();
        if (journal->open(file, &message))
            source = std::move(journal);
    } else {
        source = openStream(&input, &message);
    }
    if (!source) {
        // A refusal is right only for a row that expects an error, and the row's text is a
        // wildcard pattern for the whole message.
        QVERIFY(!error.isEmpty());
        QVERIFY2(QRegularExpression(QRegularExpression::wildcardToRegularExpression(error))
                     .match(message)
                     .hasMatch(),
            qPrintable(message));
        return;
    }
    const QList<LogEntry> read = readAll(*source);
    // A lower bound, since how far a decompressor gets before a cut depends on its blocks.
    QVERIFY2(read.size() >= entries, qPrintable(QString::number(read.size())));
    if (error.endsWith(": ")) // libarchive's own words follow
        QVERIFY2(source->error().startsWith(error), qPrintable(source->error()));
    else
        QCOMPARE(source->error(), error);
    if (kind == "journal entries") {
        // What the API still reads is read; no message survives as the tag.
        QCOMPARE(ofSequencer(read).size(), 0);
        return;
    }
    // libarchive's own words where a warning has "*".
    const QStringList got = source->warnings();
    // The count is compared first, so a warning too many fails by itself and the loop can pair the
    // two lists by index.
    QCOMPARE(got.size(), warnings.size());
    for (int i = 0; i < got.size(); ++i) {
        // The second value is given to arg() only where the text has a place for it, as Qt
        // complains about a value without one. The detail is an entry's or a line's number that
        // the damage above worked out.
        const QString w = warnings.at(i).contains("%2") ? warnings.at(i).arg(file, detail)
                                                        : warnings.at(i).arg(file);
        // The converted wildcard pattern is anchored at both ends, so the whole warning has to
        // match and not a part of it.
        QVERIFY2(QRegularExpression(QRegularExpression::wildcardToRegularExpression(w))
                     .match(got.at(i))
                     .hasMatch(),
            qPrintable(got.at(i) + " is not " + w));
    }
}

void TestFieldLogs::readBackIsTheRun_data()
{
    QTest::addColumn<QString>("file"); // in the test's directory
    QTest::addColumn<QStringList>("make"); // a command writing it; empty: made already
    QTest::addColumn<QString>("boot"); // --boot; empty: none
    QTest::addColumn<int>("run"); // 0 the default device's, 1 the high-priority one's
    QTest::addColumn<QString>("source"); // the start-up's log, after the test's directory
    QTest::addColumn<double>("tolerance"); // ms: the form's resolution

    const QStringList none;
    // 0.0005 ms is half a microsecond: the forms that carry microseconds must give the run's times
    // back exactly, up to rounding. No --boot means the last start-up, which is the high-priority
    // run in a journal.
    QTest::newRow("journal file, the last boot")
        << "journal/field.journal" << none << "" << 1 << "journal/field.journal" << 0.0005;
    // Counting back from the last boot: -1 is the one before it, the default run.
    QTest::newRow("journal file, --boot -1")
        << "journal/field.journal" << none << "-1" << 0 << "journal/field.journal" << 0.0005;
    // Boot 2 is the default run, because the boot without a sequencer counts as the first.
    QTest::newRow("journal directory, --boot 2")
        << "journal" << none << "2" << 0 << "journal" << 0.0005;
    QTest::newRow("journal file, --boot ID")
        << "journal/field.journal" << none << QString::fromLatin1(kBootStdout) << 0
        << "journal/field.journal" << 0.0005;
    QTest::newRow("JSON, --boot -1") << "field.json" << none << "-1" << 0 << "field.json" << 0.0005;
    QTest::newRow("JSON, the last boot")
        << "field.json" << none << "" << 1 << "field.json" << 0.0005;
    QTest::newRow("export, --boot 2")
        << "field.export" << none << "2" << 0 << "field.export" << 0.0005;
    QTest::newRow("export in xz, the last boot")
        << "field.export.xz" << QStringList { "xz", "-c", "field.export" } << "" << 1
        << "field.export.xz" << 0.0005;
    QTest::newRow("text in gzip") << "hmi.log.gz" << QStringList { "gzip", "-c", "var/log/hmi.log" }
                                  << "" << 0 << "hmi.log.gz" << 0.0005;
    // A text bundle has no boot IDs, so the number counts start-ups: 1 is the one in the rotated
    // log, packed first, which holds the high-priority run. The source expected for it names that
    // member and not the bundle alone.
    QTest::newRow("tar.zst, --boot 1")
        << "logs.tar.zst"
        << QStringList { "tar", "--use-compress-program=zstd", "-cf", "-", "var/log/hmi.log.1",
               "var/log/screen.png", "var/log/hmi.log" }
        << "1" << 1 << "logs.tar.zst:var/log/hmi.log.1" << 0.0005;
    QTest::newRow("zip, the last") << "logs.zip"
                                   << QStringList { "zip", "-q", "-", "var/log/hmi.log.1",
                                          "var/log/screen.png", "var/log/hmi.log" }
                                   << "" << 0 << "logs.zip:var/log/hmi.log" << 0.0005;
    // Logcat's time has three decimals, so the times may be off by up to a millisecond.
    QTest::newRow("bug report") << "report.zip" << QStringList { "zip", "-q", "-r", "-", "." } << ""
                                << 0 << "report.zip:bugreport-ivi-TP1A.220624.014-2026-12-23.txt"
                                << 1.0;
}

// Each form read back through the host's own path (openChosen, the
// reader) to the same stages, load orders, modules, recoveries, critical
// lines and times as the run that made it.
void TestFieldLogs::readBackIsTheRun()
{
    QFETCH(QString, file);
    QFETCH(QStringList, make);
    QFETCH(QString, boot);
    QFETCH(int, run);
    QFETCH(QString, source);
    QFETCH(double, tolerance);
    if ((file.startsWith("journal") && m_journal.isEmpty())
        || (file == "field.json" && m_json.isEmpty()))
        QSKIP(qPrintable(m_missingTools.isEmpty() ? "journalctl is not installed"
                                                  : m_missingTools.join(", ") + " not installed"));
    QString dir = m_dir.path();
    // The bug report is built in a folder of its own, and the archive is written beside that
    // folder, so zip does not find its own output among the files to pack.
    if (file == "report.zip") {
        // A bug report's layout: the main text with the system log in logcat's
        // threadtime form with the uid column, between other sections.
        dir = path("report");
        QByteArray main
            = "== dumpstate: 2026-12-23 09:20:00\n"
              "------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v) ------\n";
        for (const QByteArray& line : qAsConst(m_textLines)) {
            // "Dec 23 09:14:05.000535 ivi hmi[812]: text" as logcat writes it.
            const QByteArray text = line.mid(line.indexOf(": ") + 2);
            // Seven characters in, past "Dec 23 ", twelve characters are the time to the
            // millisecond, as in "09:15:05.000". The rest is cut and not rounded, which moves a
            // time by less than 1 ms. The level letter is E for a text with the "line:" marker, as
            // a critical message has, else D.
            main += "12-23 " + line.mid(7, 12) + "  1000   812   830 "
                + (text.startsWith("[exeSVC] line:") ? "E" : "D") + " exesvc  : " + text + '\n';
        }
        main += "------ 0.2s was the duration of 'SYSTEM LOG' ------\n"
                "------ EVENT LOG (logcat -b events -v threadtime -d *:v) ------\n";
        writeFile(dir + "/bugreport-ivi-TP1A.220624.014-2026-12-23.txt", main);
        writeFile(dir + "/version.txt", "2.0");
    }
    if (!make.isEmpty())
        MAKE(make, path(file), dir);

    // Left in its default state where the row gives no --boot, which selects the last start-up.
    StartUpChoice choice;
    if (!boot.isEmpty())
        QVERIFY(StartUpChoice::parse(boot, &choice));
    ChosenLog chosen;
    QString error;
    QVERIFY2(openChosen(path(file), choice, &chosen, &error), qPrintable(error));
    DeviceLog log;
    // chosen.keep goes from the choice to the reader and numbers the start-up wanted, counted from
    // 1; 0 or less means that no number was fixed and the last one is taken below.
    QVERIFY2(readDeviceLog(*chosen.source, &log, &error, chosen.keep), qPrintable(error));
    QVERIFY(chosen.missing().isEmpty());
    QCOMPARE(log.warnings, QStringList());
    const StartUp& read = chosen.keep > 0 ? log.startUps.at(chosen.keep - 1) : log.startUps.last();
    QCOMPARE(read.source, path(source));
    // Zero means that each line of the start-up had a time of its own to be placed by, as an
    // undamaged log must give. No line may have been cut either.
    QCOMPARE(read.placedByOrder, 0);
    QVERIFY(read.cutLines.isEmpty());

    // Every line's level: the entry's PRIORITY where Qt's journald backend
    // wrote it, the "line:" marker where the form gives none (the stream
    // transport's PRIORITY is the stream's, not the line's).
    QStringList levels, runLevels;
    // Comparing the lists compares their lengths too: a message that the stream transport split
    // into several entries has to come back as one record, or the levels after it would be
    // shifted.
    for (const Record& r : read.records)
        levels.append(QString::number(r.level));
    for (const QJsonObject& o : m_runs[run])
        runLevels.append(
            QString::number(o.value("level") == "critical" ? QtCriticalMsg : QtDebugMsg));
    QCOMPARE(levels, runLevels);

    // From here on the records read back go through the same kind of model as the run's own
    // records in loggedRun, so a difference comes from the reading and not from the model.
    const RunModel model = zudtest::logModelOf(read.records);
    const QList<Fact> got = factsOf(model);
    const QList<Fact> expected = factsOf(loggedRun(m_runs[run]));
    QStringList gotNames, expectedNames;
    for (const Fact& f : got)
        gotNames.append(f.what);
    for (const Fact& f : expected)
        expectedNames.append(f.what);
    // Compared before the times, because the loop below pairs the facts by index and makes sense
    // only for equal lists.
    QCOMPARE(gotNames, expectedNames);
    for (int i = 0; i < got.size(); ++i) {
        // A time that is not told is -1 on both sides or on neither. Without this check a small
        // real time could pass for "not told" in the bug report's row, whose tolerance is a whole
        // millisecond.
        QCOMPARE(got.at(i).at >= 0, expected.at(i).at >= 0);
        QVERIFY2(std::abs(got.at(i).at - expected.at(i).at) <= tolerance,
            qPrintable(QStringLiteral("%1: %2 ms, the run: %3 ms")
                           .arg(got.at(i).what)
                           .arg(got.at(i).at, 0, 'f', 3)
                           .arg(expected.at(i).at, 0, 'f', 3)));
    }
    // And the stages and load order the simulated run itself recorded.
    RunBuilder simulated;
    // This builder is fed with the host's own stage records besides the log lines, so its stages
    // do not depend on the text of the log at all.
    HostRecords simulatedRecords(simulated);
    for (const QByteArray& line :
        readFile(path(run ? "high-priority.events.jsonl" : "default.events.jsonl")).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Records of other kinds are left out, and so is the empty piece behind the last line end.
        if (o.value("kind") == "stage" || o.value("kind") == "log") {
            Record r;
            r.kind = o.value("kind") == "log" ? Record::Log : Record::Stage;
            r.t = o.value("t").toDouble();
            r.text = o.value("text").toString();
            r.name = o.value("name").toString();
            // The stage is set only where the record names one, since a missing value would be
            // read as 0 and cast to a stage; a missing request number becomes -1 in the same way.
            if (o.contains("stage"))
                r.stage = SvcControl::ExeStage(o.value("stage").toInt());
            r.phase = o.value("phase").toString();
            r.request = o.value("request").toInt(-1);
            simulatedRecords.add(r);
        }
    }
    QStringList stages, simulatedStages;
    for (const StageRun& s : model.stages)
        stages.append(s.name);
    for (const StageRun& s : simulated.model().stages)
        simulatedStages.append(s.name);
    // Names and their order are compared here; the times have been checked above against the log
    // records.
    QCOMPARE(stages, simulatedStages);
}

void TestFieldLogs::commandLine_data()
{
    QTest::addColumn<QStringList>("args"); // %1 the test's directory
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // whole lines the output begins with
    QTest::addColumn<QString>("err");

    // %1 is the test's folder, filled in by the test; %2 is a range of entries it works out from
    // the list of written ones. "*" stands for text a run leaves open.
    const QString journal = "%1/journal/field.journal";
    QTest::newRow("journal, the last boot") << QStringList { "--log", journal, "--quiet" } << 0
                                            << "Read back from " + journal
            + ": start-up 2 of 2 (entries %2), time: journal entries, monotonic clock, to 1 µs\n"
              "  The journal's boot "
            + QString::fromLatin1(kBootNative) + "\n"
                                            << "";
    // "start-up 1 of 1" beside "boot 2 of 3": asking for a boot restricts the reading to it, so
    // its start-up is the only one seen, while the boot keeps its number in the whole journal.
    QTest::newRow("journal, --boot -1")
        << QStringList { "--log", journal, "--quiet", "--boot", "-1" } << 0
        << "Read back from " + journal
            + ": start-up 1 of 1 (entries %2), time: journal entries, monotonic clock, to 1 µs\n"
              "  The journal's boot 2 of 3, "
            + QString::fromLatin1(kBootStdout) + "\n"
        << "";
    // Boot 1 has nothing the matches could find, so the source falls back to reading each entry,
    // says so in a warning, and the host then reports that the boot has no sequencer line. Status
    // 2 means that nothing was read back.
    QTest::newRow("journal, a boot without the sequencer")
        << QStringList { "--log", journal, "--boot", "1" } << 2 << ""
        << "warning: " + journal
            + ": no entry has a CODE_FILE of the library or comes from a program that wrote a "
              "tracer line as its whole message: every entry is read\n"
              "zudurered-host: --boot 1: "
            + journal + " holds no sequencer line in the journal's boot 1 of 3, "
            + QString::fromLatin1(kBootOthers) + "\n";
    QTest::newRow("journal, past its boots")
        << QStringList { "--log", journal, "--boot", "4" } << 2 << ""
        << "zudurered-host: --boot 4: " + journal + " holds 3 boots (journalctl --list-boots)\n";
    // The ID is given with dashes and shown without them: both spellings name the same boot.
    QTest::newRow("journal, a boot it does not hold")
        << QStringList { "--log", journal, "--boot", "00000000-0000-0000-0000-000000000001" } << 2
        << ""
        << "zudurered-host: --boot 00000000000000000000000000000001: " + journal
            + " holds no entry of that boot\n";
    QTest::newRow("text, a boot ID")
        << QStringList { "--log", "%1/var/log/hmi.log", "--boot", QString::fromLatin1(kBootStdout) }
        << 2 << ""
        << "zudurered-host: --boot " + QString::fromLatin1(kBootStdout)
            + ": %1/var/log/hmi.log carries no boot IDs (only the journal's forms do): give a "
              "start-up number\n";
    // The range is left open because a stream has no matches: its numbers count other programs'
    // entries as well, unlike the journal file's.
    QTest::newRow("export from standard input")
        << QStringList { "--log", "-", "--quiet" } << 0
        << "Read back from standard input: start-up 2 of 2 (entries *), time: journal entries, "
           "monotonic clock, to 1 µs\n"
           "  The journal's boot "
            + QString::fromLatin1(kBootNative) + "\n"
        << "";
    QTest::newRow("JSON from standard input, counting back")
        << QStringList { "--log", "-", "--boot", "-1" } << 2 << ""
        << "zudurered-host: --boot -1: counting back from the last start-up or boot, or finding "
           "a boot, needs a file, not standard input\n";
    // A log rotated while a start-up ran: the newer member begins inside it.
    QTest::newRow("bundle of a rotated log")
        << QStringList { "--log", "%1/rotated.tar", "--quiet" } << 0
        << "Read back from %1/rotated.tar:rotated/hmi.log.1: start-up 1 of 1 (lines *), time "
           "prefix: journalctl -o short-precise, to 1 µs\n"
           "  %1/rotated.tar:rotated/hmi.log begins inside a start-up, at line 1 (lines "
           "1-*): not counted as a start-up\n"
        << "";
    // Status 1 marks a read-back that was printed but is incomplete, against 2 for one that could
    // not be made and 0 for a whole one.
    QTest::newRow("gzip cut short: what it holds up to there")
        << QStringList { "--log", "%1/cut.log.gz", "--quiet" } << 1
        << "Read back from %1/cut.log.gz: start-up *"
        // The line the stream ends in is cut: named when it is the sequencer's
        // (the run's times decide where the cut falls, so it may be another
        // program's).
        << "warning: %1/cut.log.gz: damaged (truncated gzip input): read up to there, * bytes of "
           "its data; the rest is lost\n"
           "*warning: %1/cut.log.gz: the start-up is truncated: *\n";
    QTest::newRow("gzip's magic number, then no gzip")
        << QStringList { "--log", "%1/garbage.gz" } << 2 << ""
        << "zudurered-host: --log %1/garbage.gz: damaged (invalid gzip data: invalid code lengths "
           "set): nothing of it could be read\n";
    // The member is recognised and named in the warning instead of being passed over silently like
    // the picture, because it may hold the very log that was asked for.
    QTest::newRow("tar of a journal file alone")
        << QStringList { "--log", "%1/journal.tar" } << 2 << ""
        << "warning: %1/journal.tar:journal/field.journal: a journal file, which the journal's "
           "API reads only as a file of its own: unpack it and read it with --log\n"
           "zudurered-host: %1/journal.tar: nothing but what the warnings name as passed over\n";
    QTest::newRow("journal file cut after its header")
        << QStringList { "--log", "%1/damaged-journal-header" } << 2 << ""
        << "zudurered-host: --log %1/damaged-journal-header: cannot read as a journal: No data "
           "available\n";
}

void TestFieldLogs::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    if (m_journal.isEmpty())
        QSKIP("systemd-journal-remote is not installed");
    // Files are made only for the row that names them, so a tool that is missing skips that row
    // and not the others.
    if (args.contains("%1/damaged-journal-header"))
        writeFile(path("damaged-journal-header"), readFile(m_journal).left(4096));
    if (args.contains("%1/rotated.tar")) {
        writeFile(path("rotated/hmi.log.1"), m_textLines.join('\n') + '\n');
        // The newer log holds the same start-up from its eleventh line on, so it begins inside a
        // start-up and must be reported as such and not counted.
        writeFile(path("rotated/hmi.log"), m_textLines.mid(10).join('\n') + '\n');
        MAKE((QStringList { "tar", "-cf", "-", "rotated/hmi.log.1", "rotated/hmi.log" }),
            path("rotated.tar"), m_dir.path());
    }
    if (args.contains("%1/journal.tar"))
        MAKE((QStringList { "tar", "-cf", "-", "journal/field.journal" }), path("journal.tar"),
            m_dir.path());
    if (args.contains("%1/garbage.gz"))
        writeFile(path("garbage.gz"), QByteArray("\x1f\x8b\x08\x00garbage, not deflate", 24));
    if (args.contains("%1/cut.log.gz")) {
        // Start-ups one after another, the stream cut in the middle of them;
        // other programs' lines that do not repeat, so that the stream's
        // first half holds about the log's first half.
        QByteArray text;
        QRandomGenerator random(19);
        for (int i = 0; i < 30; ++i) {
            // A random word after each line keeps gzip from folding the thirty equal start-ups
            // into a few references to the first. The compressed size then grows evenly, and
            // cutting the file in half cuts the text near its half.
            for (const QByteArray& line : qAsConst(m_textLines))
                text += line + "\nDec 23 09:14:05.000000 ivi kernel: "
                    + QByteArray::number(random.generate64(), 36) + '\n';
        }
        writeFile(path("startups.log"), text);
        MAKE((QStringList { "gzip", "-c", "startups.log" }), path("cut.log.gz"), m_dir.path());
        const QByteArray whole = readFile(path("cut.log.gz"));
        writeFile(path("cut.log.gz"), whole.left(whole.size() / 2));
    }
    // arg() is applied only to arguments with a place marker; the others, such as "--quiet", stay
    // as they are.
    for (QString& a : args) {
        if (a.contains("%1"))
            a = a.arg(m_dir.path());
    }
    // The entries the journal's matches give: the first boot's, then the
    // second's, numbered on.
    int first = 0, second = 0;
    for (const Written& w : qAsConst(m_written)) {
        // The comparison counts as 0 or 1. Only entries with the sequencers flag are counted,
        // since those are the ones a journal file's matches give and number.
        first += w.sequencers && w.expected.bootId == kBootStdout;
        second += w.sequencers && w.expected.bootId == kBootNative;
    }
    // With 130 entries in the first boot and 127 in the second, the last boot's range would be
    // 131-257 and the first one's 1-130. Which of the two is meant follows from the boot ID in the
    // expected text.
    const QString entries = out.contains(QLatin1String(kBootNative))
        ? QStringLiteral("%1-%2").arg(first + 1).arg(first + second)
        : QStringLiteral("1-%1").arg(first);
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), args);
    // Given to each row alike, and read by the host where the row's --log is "-".
    host.write(readFile(path("field.export")));
    host.closeWriteChannel();
    QVERIFY(host.waitForFinished(60000));
    // "*": what the run leaves open (a line number, libarchive's words).
    auto matches = [](const QString& text, const QString& pattern, bool whole) {
        // Escaped first, so that dots and brackets in a path or message stand for themselves; the
        // escaped "*" is then turned into ".*", which may run across lines here.
        QString re = QRegularExpression::escape(pattern).replace("\\*", ".*");
        return QRegularExpression(
            "^" + re + (whole ? "$" : ""), QRegularExpression::DotMatchesEverythingOption)
            .match(text)
            .hasMatch();
    };
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    // Standard error must match as a whole, so an unexpected extra warning fails the row. Standard
    // output is compared up to the end of the expected text, because the read-back goes on behind
    // it.
    QVERIFY2(matches(errors, err.contains("%1") ? err.arg(m_dir.path()) : err, true),
        qPrintable(errors));
    QCOMPARE(host.exitCode(), status);
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    if (!out.isEmpty())
        QVERIFY2(matches(output,
                     out.contains("%2")       ? out.arg(m_dir.path(), entries)
                         : out.contains("%1") ? out.arg(m_dir.path())
                                              : out,
                     false),
            qPrintable(output.left(400)));
}

namespace {

// The example log's lines as journal entries of one boot, in its JSON form:
// the sequencer's with their messages and levels, the others as they are;
// the monotonic clock from the log's own times, the wall clock from realtime.
QList<QJsonObject> journalOf(const QByteArray& log, const QByteArray& boot, qint64 realtime)
{
    QList<QJsonObject> entries;
    qint64 us = 0;
    for (const QByteArray& line : log.split('\n')) {
        if (line.isEmpty())
            continue;
        // The tag splits a line in two: before it stand the time and the level, from it on the
        // message a journal would hold.
        const int tag = line.indexOf("[exeSVC]");
        bool timed = false;
        const double seconds = line.trimmed().split(' ').value(0).toDouble(&timed);
        // Only a sequencer line with a readable time moves the clock; a line of another program
        // keeps the time of the line before it.
        if (tag >= 0 && timed)
            us = qRound64(seconds * 1e6);
        QJsonObject o;
        // The number of entries so far is added as microseconds, so lines with equal times stay
        // apart and in order: the fifth line, at 0.810 s, gets 810004. The values are strings, as
        // journalctl writes them.
        o.insert("__REALTIME_TIMESTAMP", QString::number(realtime + us + entries.size()));
        o.insert("__MONOTONIC_TIMESTAMP", QString::number(5000000 + us + entries.size()));
        o.insert("_BOOT_ID", QString::fromLatin1(boot));
        // Lines without the tag get the usual informational priority 6. For the sequencer's the
        // level is looked for before the tag only, so the word "critical" in a message does not
        // change it.
        o.insert("PRIORITY", tag < 0 ? "6" : line.left(tag).contains(" critical ") ? "2" : "7");
        o.insert("MESSAGE", QString::fromUtf8(tag < 0 ? line : line.mid(tag)));
        entries.append(o);
    }
    return entries;
}

QByteArray jsonLines(const QList<QJsonObject>& entries)
{
    QByteArray json;
    // The compact form has no line ends inside an object, so a line is an entry, which is what the
    // reader counts on.
    for (const QJsonObject& o : entries)
        json += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    return json;
}

} // namespace

namespace {

// The first byte of a terminal control in the bytes (UTF-8), other than a
// line end: C0, DEL, C1 (U+0080 to U+009F) and the bidirectional controls;
// -1: none.
int terminalControlAt(const QByteArray& bytes)
{
    // Decoded before looking, because a control such as U+009B is two bytes in UTF-8, and the byte
    // 0x9b alone is also a part of harmless characters. The index returned counts UTF-16 units of
    // the text; the caller uses only whether it is negative.
    const QString text = QString::fromUtf8(bytes);
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        // The tab and the carriage return count as controls too; the line end is the one exception
        // below 0x20. The ranges above cover the marks and overrides that change the direction of
        // text, and the line and paragraph separators.
        if ((c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e
            || c == 0x200f || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
            return i;
    }
    return -1;
}

} // namespace

void TestFieldLogs::hostileBytesNeverRaw_data()
{
    QTest::addColumn<QString>("kind"); // what carries the hostile bytes
    QTest::addColumn<QStringList>("args"); // %1 the file made
    QTest::addColumn<QString>("shown"); // how the output must show them, escaped

    const QStringList readBack { "--log", "%1", "--quiet" };
    const QStringList full { "--log", "%1" };
    const QStringList stats { "--stats", "%1" };
    const QStringList follow { "--log", "-", "--follow" };
    // Two backslashes in the expected text make one in the output: the escape must appear as the
    // visible characters \x1b and not as the byte.
    QTest::newRow("member name, header") << "member" << readBack << "evil\\x1b]0;PWNED\\x07\\x1b[2J";
    QTest::newRow("file name, --stats") << "file name" << stats << "\\x1b[31mhmi\\u202e.log";
    QTest::newRow("file name, header") << "file name" << readBack << "\\x1b[31mhmi\\u202e.log";
    QTest::newRow("service name, summary") << "service" << readBack << "loc\\x1b]0;OWNED\\x07";
    QTest::newRow("service name, whole read-back") << "service" << full << "loc\\x1b]0;OWNED\\x07";
    QTest::newRow("service name, --follow") << "service" << follow << "loc\\x1b]0;OWNED\\x07";
    QTest::newRow("C1 and U+202E in a time prefix")
        << "prefix" << readBack << "cannot read the time prefix \"\\x9b2J0:00.5\\u202e";
    QTest::newRow("JSON module name, summary") << "json module" << readBack << "lib\\x1b[2Jstorage";
    QTest::newRow("NEL, DEL and U+2066 in a service name")
        << "service c1" << readBack << "loc\\x85\\x7f\\u2066ation";
}

// Whatever bytes a log, its file's name or an archive member's name holds,
// nothing of them reaches either stream as a terminal control: each is
// shown escaped.
void TestFieldLogs::hostileBytesNeverRaw()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, args);
    QFETCH(QString, shown);
    QByteArray log = readFile(kExamples + "logs/default-qt.log");
    QString file = path("hostile.log");
    QByteArray input;
    if (kind == "member") {
        const QString dir = path("hostile-member");
        // The odd bytes stand in the name on disk, from where tar copies them into the archive.
        // The log inside is an ordinary one, so the name is the one thing under test.
        writeFile(dir + "/evil\x1b]0;PWNED\x07\x1b[2J.log", log);
        file = path("hostile-member.tar");
        MAKE((QStringList { "tar", "-cf", "-", "-C", dir, "." }), file, QString());
    } else if (kind == "file name") {
        file = path("\x1b[31mhmi\u202e.log");
        writeFile(file, log);
    } else if (kind.startsWith("service")) {
        // The closing "ation" is a separate literal because "a" is a hex digit and would be taken
        // into the escape \xa6 before it. The bytes are U+0085, DEL and U+2066.
        log.replace("\"location\"", kind == "service" ? "\"loc\x1b]0;OWNED\x07\x1b[31mation\""
                                                      : "\"loc\xc2\x85\x7f\xe2\x81\xa6" "ation\"");
        writeFile(file, log);
        // Used by the row that follows standard input; the rows with a file name are given the
        // same text in both ways.
        input = log;
    } else if (kind == "prefix") {
        // The time column of the example is ten characters wide and is replaced whole, so the line
        // keeps its message but has a prefix that is no time. The host must quote that prefix in
        // its complaint, which is the path under test.
        log.replace(0, 10, "\xc2\x9b" "2J0:00.5\xe2\x80\xae");
        writeFile(file, log);
    } else if (kind == "json module") {
        file = path("hostile.json");
        QByteArray json;
        int n = 0;
        for (QByteArray line : log.split('\n')) {
            const int tag = line.indexOf("[exeSVC]");
            if (tag < 0)
                continue;
            line.replace("libstorage.so", "lib\x1b[2Jstorage.so");
            QJsonObject o;
            o.insert("__REALTIME_TIMESTAMP", QString::number(1766480045000000LL + ++n * 1000));
            o.insert("__MONOTONIC_TIMESTAMP", QString::number(5000000 + n * 1000));
            o.insert("_BOOT_ID", QString::fromLatin1(kBootNative));
            o.insert("PRIORITY", line.left(tag).contains(" critical ") ? "2" : "7");
            o.insert("MESSAGE", QString::fromUtf8(line.mid(tag)));
            json += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        }
        writeFile(file, json);
    }
    for (QString& a : args) {
        // Replaced by comparison and not through arg(), so the odd file name is put in as it is.
        if (a == "%1")
            a = file;
    }
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), args);
    host.write(input);
    host.closeWriteChannel();
    QVERIFY(host.waitForFinished(60000));
    const QByteArray out = host.readAllStandardOutput();
    const QByteArray err = host.readAllStandardError();
    for (const QByteArray& stream : { out, err }) {
        const int at = terminalControlAt(stream);
        // On failure the output is shown percent-encoded, so the controls that slipped through do
        // not reach the terminal that runs the tests.
        QVERIFY2(at < 0, qPrintable(QString::fromUtf8(stream.toPercentEncoding(" \n/:\\\"."))));
    }
    // The absence of controls alone would also hold for a host that printed nothing; the escaped
    // text must be there, in either stream.
    QVERIFY2(QString::fromUtf8(out + err).contains(shown), qPrintable(QString::fromUtf8(out + err)));
}

void TestFieldLogs::damageAlwaysSaid_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("make"); // the command making it from hmi.log, or empty
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("warning"); // the source's, %1 the file; "*" libarchive's words
    QTest::addColumn<int>("lines"); // the start-up's sequencer lines, at least; -1: all

    const QString lost = "read up to there, * bytes of its data; the rest is lost";
    // A bit of each check the form has flipped: gzip's CRC and length in
    // its trailer, the others' frame checks.
    QTest::newRow("gzip CRC") << "crc -6" << QStringList { "gzip", "-c" } << 1
                              << "%1: damaged (gzip CRC mismatch): its * bytes of data are read, "
                                 "but which of them differ from what was written is unknown"
                              << -1;
    // The number is an offset from the end. Gzip's trailer is eight bytes, the CRC and then the
    // length, so -6 lies in the CRC and -2 in the length. In both cases the data has been
    // decompressed by then, so the rest is not lost but doubtful.
    QTest::newRow("gzip length") << "crc -2" << QStringList { "gzip", "-c" } << 1
                                 << "%1: damaged (gzip length mismatch): its * bytes of data are "
                                    "read, but which of them differ from what was written is "
                                    "unknown"
                                 << -1;
    // The stream's footer takes the last twelve bytes, so -13 is the byte just before it, behind
    // the compressed data.
    QTest::newRow("xz check") << "crc -13" << QStringList { "xz", "-c" } << 1
                              << "%1: damaged (xz data corrupt, or its check mismatch): " + lost
                              << -1;
    // Nothing can be read back here, unlike with the other checks, so the row expects status 2 and
    // no lines; the test stops after looking for the word "damaged" in the message.
    QTest::newRow("zstd checksum") << "crc -2" << QStringList { "zstd", "-q", "-c" } << 2 << ""
                                   << 0;
    QTest::newRow("bzip2 stream CRC")
        << "crc -3" << QStringList { "bzip2", "-c" } << 1
        << "%1: damaged (bzip2 data corrupt, or its CRC mismatch): " + lost << -1;
    // Cut by 30 bytes: what comes before the cut is read.
    QTest::newRow("gzip cut by 30") << "cut 30" << QStringList { "gzip", "-c" } << 1
                                    << "%1: damaged (truncated gzip input): " + lost << 60;
    QTest::newRow("xz cut by 30") << "cut 30" << QStringList { "xz", "-c" } << 1
                                  << "%1: damaged (truncated xz input): " + lost << 60;
    QTest::newRow("text beginning with NULs")
        << "nul start" << QStringList {} << 1
        << "%1: 100,000 NUL bytes in 1 run passed over (line 1): what stood there is lost (a power "
           "cut while the log was written, or the file cut back while written to, as "
           "copytruncate does)"
        << -1;
    QTest::newRow("bundle member with NULs")
        << "nul member" << QStringList {} << 1
        << "%1:var/log/hmi.log: 4,096 NUL bytes in 1 run passed over (line 6): what stood there "
           "is lost (a power cut while the log was written, or the file cut back while written "
           "to, as copytruncate does)"
        << 60;
    // 1,048,576 is 1 << 20, the size of the hole the test leaves at the start of the file.
    QTest::newRow("GNU sparse member")
        << "sparse" << QStringList {} << 1
        << "%1:sparse/hmi.log: 1,048,576 NUL bytes in 1 run passed over (line 1): what stood "
           "there is lost (a power cut while the log was written, or the file cut back while "
           "written to, as copytruncate does)"
        << -1;
    QTest::newRow("export cut inside an entry")
        << "export cut" << QStringList {} << 1
        << "%1: the stream ends inside entry *, not ended by a blank line: its fields after the cut "
           "are lost"
        << 10;
}

// A log damaged in each way its form can tell: a warning that names it and
// what is lost, exit status 1 (2 where nothing of it can be read), and what
// comes before the damage read.
void TestFieldLogs::damageAlwaysSaid()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, make);
    QFETCH(int, status);
    QFETCH(QString, warning);
    QFETCH(int, lines);
    // Named by the row and not by the kind, since "crc -2" and "cut 30" each occur in more than
    // one row.
    const QString file = path("damage-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    const QByteArray log = m_textLines.join('\n') + '\n';
    if (!make.isEmpty()) {
        MAKE(make + QStringList { "var/log/hmi.log" }, file, m_dir.path());
        QByteArray data = readFile(file);
        // The number behind the blank: -6 from "crc -6", 30 from "cut 30". For a check it is a
        // place, negative from the end; for a cut it is how many bytes to drop.
        const int at = kind.section(' ', 1).toInt();
        // One bit is changed and the length stays, so the stream is complete and its check is the
        // only thing that can tell.
        if (kind.startsWith("crc"))
            data[at < 0 ? data.size() + at : at] = char(data.at(at < 0 ? data.size() + at : at) ^ 1);
        else
            data.chop(at);
        writeFile(file, data);
    } else if (kind == "nul start") {
        writeFile(file, QByteArray(100000, '\0') + log);
    } else if (kind == "nul member") {
        QList<QByteArray> lines = m_textLines;
        lines[5] = QByteArray(4096, '\0');
        writeFile(path("nul/var/log/hmi.log"), lines.join('\n') + '\n');
        writeFile(path("nul/var/log/hmi.log.1"), m_olderLines.join('\n') + '\n');
        MAKE((QStringList { "tar", "-cf", "-", "-C", path("nul"), "var/log/hmi.log.1",
                 "var/log/hmi.log" }),
            file, QString());
    } else if (kind == "sparse") {
        QFile sparse(path("sparse/hmi.log"));
        QDir().mkpath(path("sparse"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Writing behind the end of an empty file leaves a hole that reads as zero bytes; with
        // --sparse tar stores it as a gap, and the reader has to fill it in again to count it.
        QVERIFY(sparse.seek(1 << 20)); // a hole, as copytruncate leaves one
        sparse.write(log);
        sparse.close();
        MAKE((QStringList { "tar", "--sparse", "-cf", "-", "sparse/hmi.log" }), file,
            m_dir.path());
    } else if (kind == "export cut") {
        const QByteArray whole = readFile(path("field.export"));
        // Inside the MESSAGE= line of an entry past the first ten.
        int at = 0;
        // Starting each search one byte further on finds the next entry, so after 40 rounds this
        // is the fortieth message of the sequencer and well over ten entries lie before the cut.
        for (int i = 0; i < 40; ++i)
            at = whole.indexOf("\nMESSAGE=[exeSVC]", at + 1);
        // The line end and "MESSAGE=" are 9 bytes, so the cut leaves "[exeS" of the tag: a field
        // that looks complete but whose entry has no blank line behind it.
        writeFile(file, whole.left(at + 14));
    }
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", file, "--quiet" });
    QVERIFY(host.waitForFinished(60000));
    const QString err = QString::fromUtf8(host.readAllStandardError());
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    QCOMPARE(host.exitCode(), status);
    if (status == 2) {
        QVERIFY2(err.contains("damaged ("), qPrintable(err));
        return;
    }
    // Anchored at the start, so this warning has to be the first thing on standard error; more may
    // follow. Here "*" does not cross a line end.
    const QString pattern = QRegularExpression::escape("warning: " + warning.arg(file) + "\n")
                                .replace("\\*", ".*");
    QVERIFY2(QRegularExpression("^" + pattern).match(err).hasMatch(), qPrintable(err));
    // The header's range tells how much of the log was read without parsing the read-back itself;
    // text forms call it lines and journal forms entries.
    const QRegularExpressionMatch m
        = QRegularExpression("\\((?:lines|entries) (\\d+)-(\\d+)\\)").match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    const int read = m.captured(2).toInt() - m.captured(1).toInt() + 1;
    // The last number must equal the number of lines written, which also shows that the zero bytes
    // in front were not counted as lines of their own.
    if (lines < 0)
        QCOMPARE(m.captured(2).toInt(), int(m_textLines.size())); // every line, to the last
    else
        QVERIFY2(read >= lines, qPrintable(out.left(200)));
}

void TestFieldLogs::bootsByTheirIds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("boot"); // --boot; empty: none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("header"); // the read-back's first lines
    QTest::addColumn<QString>("err"); // "*": left open

    const QString a = QString(32, 'a'), b = QString(32, 'b'), c = QString(32, 'c');
    // The example log has 127 lines, and journalOf makes one entry of each, so a whole start-up
    // covers entries 1-127.
    const QString whole = "Read back from %1: start-up 1 of 1 (entries 1-127), time: journal "
                          "entries, monotonic clock, to 1 µs\n";
    // Entry 61 is index 60, where the test changes the boot ID. The entry is read in its place
    // among the others, so the start-up still has all 127.
    const QString stray = "warning: %1: entry 61 carries boot ID " + c
        + ", which no entry around it carries, among boot " + a
        + "'s entries: read as one of them, placed by order\n";
    // A flipped byte in one entry's _BOOT_ID: the start-up stays whole.
    QTest::newRow("one stray entry") << "stray" << "" << 0
                                     << whole + "  The journal's boot " + a + "\n" << stray;
    QTest::newRow("one stray entry, --boot 1")
        << "stray"
        << "1" << 0 << whole + "  The journal's boot 1 of 1, " + a + "\n" << stray;
    QTest::newRow("one stray entry, --boot 2")
        << "stray"
        << "2" << 2 << ""
        << stray + "zudurered-host: --boot 2: %1 holds entries of 1 boot\n";
    // Two boots merged by their wall clocks: each is read whole.
    QTest::newRow("interleaved, the last")
        << "interleaved"
        << "" << 0
        << "Read back from %1: start-up 2 of 2 (entries 15-254), time: journal entries, monotonic "
           "clock, to 1 µs\n  The journal's boot "
            + b + "\n"
        << "";
    QTest::newRow("interleaved, --boot 1")
        << "interleaved"
        << "1" << 0
        << "Read back from %1: start-up 1 of 1 (entries 1-249), time: journal entries, monotonic "
           "clock, to 1 µs\n  The journal's boot 1 of 2, "
            + a + "\n"
        << "";
    // The boots in the journal's own order: the second's wall clock is the
    // earlier (no battery-backed clock), and journalctl -b -1 is the first.
    QTest::newRow("journal file, wall clocks reversed, --boot -1")
        << "journal"
        << "-1" << 0 << whole + "  The journal's boot 1 of 2, " + a + "\n" << "";
    QTest::newRow("journal file, wall clocks reversed, --boot 2")
        << "journal"
        << "2" << 0 << whole + "  The journal's boot 2 of 2, " + b + "\n" << "";
}

// A journal boot's entries are one start-up wherever they stand in the
// stream, boots count in the journal's own order, and a lone entry of
// another boot is named and read in place.
void TestFieldLogs::bootsByTheirIds()
{
    QFETCH(QString, kind);
    QFETCH(QString, boot);
    QFETCH(int, status);
    QFETCH(QString, header);
    QFETCH(QString, err);
    const QByteArray log = readFile(kExamples + "logs/default-qt.log");
    const QByteArray a(32, 'a'), b(32, 'b'), c(32, 'c');
    QString file = path("boots-" + kind + ".json");
    if (kind == "stray") {
        QList<QJsonObject> entries = journalOf(log, a, 1766480045000000);
        // One entry in the middle gets an ID that no other entry has, as a single damaged field
        // would leave it.
        entries[60].insert("_BOOT_ID", QString::fromLatin1(c));
        writeFile(file, jsonLines(entries));
    } else if (kind == "interleaved") {
        QList<QJsonObject> entries = journalOf(log, a, 1766480045000000)
            + journalOf(log, b, 1766480045000500);
        // Sorted by the wall clock, as a merge of two journals would be. The sort is stable, so
        // entries of equal time keep the first boot before the second.
        std::stable_sort(entries.begin(), entries.end(), [](const QJsonObject& x, const QJsonObject& y) {
            return x.value("__REALTIME_TIMESTAMP").toString().toLongLong()
                < y.value("__REALTIME_TIMESTAMP").toString().toLongLong();
        });
        writeFile(file, jsonLines(entries));
    } else {
        const QString remote = journalRemote();
        if (remote.isEmpty())
            QSKIP("systemd-journal-remote is not installed");
        QByteArray stream;
        // The boot written first has the later wall clock, so the order of writing and the order
        // of the clocks contradict each other.
        for (const QJsonObject& o :
            journalOf(log, a, 2000000000000000) + journalOf(log, b, 1000000000000000)) {
            for (auto it = o.begin(); it != o.end(); ++it)
                exportField(&stream, it.key().toUtf8(), it.value().toString().toUtf8());
            // The field makes the journal's matches find the entry: a file source gives what has
            // the library's CODE_FILE, and these entries name no program. The blank line then ends
            // the entry.
            stream += "CODE_FILE=src/exesvc_svc.cpp\n\n";
        }
        file = path("boots-wall-clocks.journal");
        // Two rows build the same file, and the writer adds to a journal that exists; the second
        // row would find each boot twice without this.
        QFile::remove(file);
        QVERIFY(tool(remote, { "-o", file, "-" }, QString(), stream));
    }
    QStringList args { "--log", file, "--quiet" };
    if (!boot.isEmpty())
        args += QStringList { "--boot", boot };
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), args);
    QVERIFY(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    // The whole of standard error is compared, so a row without expected warnings also checks that
    // there are none.
    QCOMPARE(QString::fromUtf8(host.readAllStandardError()), err.isEmpty() ? err : err.arg(file));
    QCOMPARE(host.exitCode(), status);
    const QString begins = header.isEmpty() ? header : header.arg(file);
    // Compared up to the length of the expected text; an empty one compares two empty strings and
    // leaves the output to the status.
    QCOMPARE(out.left(begins.size()), begins);
}

void TestFieldLogs::followTheFieldForms_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("err"); // for a form refused; empty: followed

    // The message tells what to do instead, and for the JSON form the pipe that can be followed.
    // Each is compared to the last character.
    QTest::newRow("gzip") << "gzip"
                          << "zudurered-host: --log %1: cannot follow a gzip stream, which is "
                             "written whole, not line by line: read it without --follow\n";
    QTest::newRow("tar") << "tar"
                         << "zudurered-host: --log %1: cannot follow an archive, which is written "
                            "whole, not line by line: read it without --follow\n";
    QTest::newRow("JSON file")
        << "json"
        << "zudurered-host: --log %1: cannot follow the journal's json form as a file: follow the "
           "journal itself (journalctl -f -o json | zudurered-host --log - --follow): read it "
           "without --follow\n";
    QTest::newRow("journal directory, written to") << "journal" << "";
}

// --follow on what cannot grow line by line says so; a journal directory
// is followed through the journal's own wait, its new entries read as they
// are written.
void TestFieldLogs::followTheFieldForms()
{
    QFETCH(QString, kind);
    QFETCH(QString, err);
    const QByteArray log = readFile(kExamples + "logs/default-qt.log");
    const QList<QJsonObject> entries = journalOf(log, QByteArray(32, 'a'), 1766480045000000);
    QString file = path("follow-" + kind);
    if (kind == "gzip") {
        writeFile(path("follow.log"), log);
        MAKE((QStringList { "gzip", "-c", "follow.log" }), file, m_dir.path());
    } else if (kind == "tar") {
        MAKE((QStringList { "tar", "-cf", "-", "var/log/hmi.log" }), file, m_dir.path());
    } else if (kind == "json") {
        writeFile(file, jsonLines(entries));
    } else {
        if (journalRemote().isEmpty())
            QSKIP("systemd-journal-remote is not installed");
        QDir().mkpath(file);
    }
    // The journal's own writer, adding entries from..to to the directory.
    auto write = [&](int from, int to) {
        // Called twice with the same file name, so the second call appends to the journal the host
        // has open at that moment.
        QByteArray stream;
        for (int i = from; i < to; ++i) {
            for (auto it = entries.at(i).begin(); it != entries.at(i).end(); ++it)
                exportField(&stream, it.key().toUtf8(), it.value().toString().toUtf8());
            stream += "CODE_FILE=src/exesvc_svc.cpp\n\n";
        }
        return tool(journalRemote(), { "-o", file + "/field.journal", "-" }, QString(), stream);
    };
    // Some entries must exist before the host starts, so it has a journal to open and a start-up
    // to announce.
    if (kind == "journal")
        QVERIFY(write(0, 20));
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", file, "--follow" });
    if (!err.isEmpty()) {
        // A form that is refused must end the host by itself; one that was followed after all
        // would still be waiting and fail here after 60 seconds.
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(host.readAllStandardError()), err.arg(file));
        QCOMPARE(host.exitCode(), 2);
        return;
    }
    // What it prints as the entries come: the first ones' start, then the
    // stages of those written while it waits.
    QByteArray out;
    auto waitFor = [&](const QByteArray& text) {
        // Output is gathered in one buffer and searched from the start each time, so a text that
        // came together with an earlier one is still found. The wait fails when the host ends or
        // prints nothing for 60 seconds.
        while (!out.contains(text)) {
            if (!host.waitForReadyRead(60000))
                return false;
            out += host.readAllStandardOutput();
        }
        return true;
    };
    // The rest is written only after the host has shown that it read the first entries. Written
    // sooner, they could be read in the first pass, and the wait for new ones would go untested.
    QVERIFY2(waitFor("Start-up 1 begins at line 1"), out.constData());
    QVERIFY(write(20, entries.size()));
    QVERIFY2(waitFor("NormalStage ready at 810 ms"), out.constData());
    host.terminate();
    QVERIFY(host.waitForFinished(60000));
    // 143 is 128 + 15, the shell's way to tell an end by SIGTERM. The follower runs until it is
    // stopped, so this is its ordinary end.
    QCOMPARE(host.exitCode(), 143);
}

void TestFieldLogs::readerLimits_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<qint64>("size"); // the figure at, below or above the limit
    QTest::addColumn<QString>("expected"); // what the reader makes of it

    // Taken from the reader, so the rows stay at the limit when the limit is changed.
    const qint64 line = TextLogSource::kLineLimit;
    const qint64 chunk = TextLogSource::kChunk;
    // The longest line kept whole; longer ones cut there.
    QTest::newRow("line limit - 1") << "line" << line - 1 << "whole";
    QTest::newRow("line limit") << "line" << line << "whole";
    QTest::newRow("line limit + 1") << "line" << line + 1 << "cut";
    // A sequencer line beginning just before, at and after a chunk's end.
    QTest::newRow("chunk - 1") << "chunk" << chunk - 1 << "whole";
    QTest::newRow("chunk") << "chunk" << chunk << "whole";
    QTest::newRow("chunk + 1") << "chunk" << chunk + 1 << "whole";
    // Other lines counted sixteen bytes at a step, 255 steps a block.
    QTest::newRow("newline block - 1") << "newlines" << qint64(16 * 255 - 1) << "counted";
    QTest::newRow("newline block") << "newlines" << qint64(16 * 255) << "counted";
    QTest::newRow("newline block + 1") << "newlines" << qint64(16 * 255 + 1) << "counted";
    // Compressed streams inside each other: three deep are read.
    QTest::newRow("nesting 2") << "nesting" << qint64(2) << "read";
    QTest::newRow("nesting 3") << "nesting" << qint64(3) << "read";
    // The refusal counts the streams around the one that is not opened: the fourth stands inside
    // three others.
    QTest::newRow("nesting 4") << "nesting" << qint64(4)
                               << "a compressed stream inside 3 others: not read";
    // A journal message as long as the reader's line limit is whole.
    QTest::newRow("journal data threshold - 1") << "journal" << line - 1 << "whole";
    QTest::newRow("journal data threshold") << "journal" << line << "whole";
    QTest::newRow("journal data threshold + 1") << "journal" << line + 1 << "cut";
    // An export binary field's size one byte off either way.
    QTest::newRow("export field size - 1") << "export" << qint64(-1) << "not in the export form";
    QTest::newRow("export field size") << "export" << qint64(0) << "read";
    QTest::newRow("export field size + 1") << "export" << qint64(1) << "not in the export form";
    // Start-up numbers of a log of two.
    QTest::newRow("--boot 2 of 2") << "number" << qint64(2) << "start-up 2 of 2";
    QTest::newRow("--boot 3 of 2") << "number" << qint64(3) << "holds 2 start-ups";
    QTest::newRow("--boot -1 of 2") << "number" << qint64(-1) << "start-up 1 of 2";
    QTest::newRow("--boot -2 of 2") << "number" << qint64(-2) << "holds 2 start-ups";
    // 2^32 + 2 becomes 2 when cut to 32 bits and would then find the second start-up; it must be
    // refused like any other number past the end.
    QTest::newRow("--boot 2^32 + 2 of 2") << "number" << qint64(4294967298LL)
                                          << "holds 2 start-ups";
    // The start-up index: the first kIndexed, then the last.
    QTest::newRow("index") << "index" << qint64(DeviceLog::kIndexed) << "all indexed";
    QTest::newRow("index + 1") << "index" << qint64(DeviceLog::kIndexed + 1) << "all indexed";
    // The first kIndexed start-ups and the last are kept, so with kIndexed + 1 none is missing yet
    // and with kIndexed + 2 the one before the last is the first to be left out.
    QTest::newRow("index + 2") << "index" << qint64(DeviceLog::kIndexed + 2)
                               << "the first and the last indexed";
    // Recoveries named: the first kRecoveriesKept and the latest.
    QTest::newRow("recoveries kept") << "recoveries" << qint64(RunModel::kRecoveriesKept + 1)
                                     << "none counted";
    QTest::newRow("recoveries kept + 1")
        << "recoveries" << qint64(RunModel::kRecoveriesKept + 2) << "1 counted";
}

// Every limit a reader has, at it, just below and just above it.
void TestFieldLogs::readerLimits()
{
    QFETCH(QString, limit);
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    const QByteArray log = readFile(kExamples + "logs/default-qt.log");
    // The line that opens a start-up, used alone as the smallest log the reader accepts as one.
    const QByteArray first = log.left(log.indexOf('\n')); // resume preparation's first line
    QString got;
    // The head counts towards the length, so the whole line has exactly the length asked for,
    // without its line end.
    auto sequencerLine = [](qint64 length) {
        const QByteArray head = "1.000 debug [exeSVC] ";
        return head + QByteArray(int(length - head.size()), 'x');
    };
    if (limit == "line" || limit == "chunk") {
        // From a file, as the source reads it a chunk at a time.
        const QByteArray text = limit == "line"
            ? first + '\n' + sequencerLine(size) + '\n'
            : QByteArray(int(size - first.size() - 1), 'o') + '\n' + first + '\n';
        writeFile(path("limit.log"), text);
        QString error;
        std::unique_ptr<LogSource> source = openLog(path("limit.log"), &error);
        QVERIFY2(source, qPrintable(error));
        const QList<LogEntry> entries = readAll(*source);
        // The line rows have two sequencer lines; in the chunk rows the filler is another
        // program's line and is passed over, which leaves one.
        QCOMPARE(entries.size(), 2 - int(limit == "chunk"));
        const LogEntry& e = entries.last();
        got = e.cut ? "cut" : "whole";
        if (!e.cut)
            QCOMPARE(e.text, limit == "line" ? sequencerLine(size) : first);
        else
            QCOMPARE(e.text.size(), TextLogSource::kLineLimit);
    } else if (limit == "newlines") {
        // Lines of one byte and its line end, as many as the size's bytes.
        QByteArray text = first + '\n';
        for (qint64 i = 0; i < size / 2; ++i)
            text += "o\n";
        if (size % 2)
            text += '\n';
        text += first + '\n';
        TextLogSource source(text, "limit.log");
        const QList<LogEntry> entries = readAll(source);
        QCOMPARE(source.passedOver(), size / 2 + size % 2);
        QCOMPARE(entries.last().position, size / 2 + size % 2 + 2);
        got = "counted";
    } else if (limit == "nesting") {
        writeFile(path("nest.log"), log);
        QByteArray data = log;
        // Each round compresses the result of the round before, so size is the number of gzip
        // streams around the log.
        for (int i = 0; i < size; ++i) {
            writeFile(path("nest.in"), data);
            MAKE((QStringList { "gzip", "-c", "nest.in" }), path("nest.out"), m_dir.path());
            data = readFile(path("nest.out"));
        }
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QString why;
        std::unique_ptr<LogSource> source = openLogStream(&buffer, "nest", QString(), 0, &why);
        // Three outcomes are told apart: refused with its reason, opened but without a sequencer
        // line, and read.
        got = source ? (ofSequencer(readAll(*source)).isEmpty() ? "empty" : "read") : why;
    } else if (limit == "journal") {
        const QString remote = journalRemote();
        if (remote.isEmpty())
            QSKIP("systemd-journal-remote is not installed");
        QByteArray stream;
        exportField(&stream, "__REALTIME_TIMESTAMP", "1766480045000000");
        exportField(&stream, "__MONOTONIC_TIMESTAMP", "5000000");
        exportField(&stream, "_BOOT_ID", kBootNative);
        exportField(&stream, "CODE_FILE", "src/exesvc_svc.cpp");
        // The tag and its blank are 9 bytes, so the message has exactly the size of the row.
        const QByteArray message = "[exeSVC] " + QByteArray(int(size - 9), 'x');
        exportField(&stream, "MESSAGE", message);
        stream += '\n';
        const QString file = path("limit.journal");
        // The rows share this name, and a journal left by the row before would add its entry to
        // the one expected.
        QFile::remove(file);
        QVERIFY(tool(remote, { "-o", file, "-" }, QString(), stream));
        JournalFileSource journal;
        QString error;
        QVERIFY2(journal.open(file, &error), qPrintable(error));
        const QList<LogEntry> entries = readAll(journal);
        QCOMPARE(entries.size(), 1);
        got = entries.first().cut ? "cut" : "whole";
        // The text is compared as well as the flag: a cut message must be the first kLineLimit
        // bytes of the one written.
        QCOMPARE(entries.first().text,
            entries.first().cut ? message.left(TextLogSource::kLineLimit) : message);
    } else if (limit == "export") {
        QByteArray stream;
        const QByteArray message = "[exeSVC] a message\nof two lines";
        char length[8];
        // The size written is off by the row's amount while the message stays. One too small, and
        // the byte after the value is the message's last "s" where a line end must be; one too
        // large, and the value takes the line end and the next byte is the "_" of _BOOT_ID.
        qToLittleEndian<quint64>(quint64(message.size() + size), length);
        stream += "__REALTIME_TIMESTAMP=1766480045000000\nMESSAGE\n" + QByteArray(length, 8)
            + message + "\n_BOOT_ID=" + kBootNative + "\n\n";
        stream += "__REALTIME_TIMESTAMP=1766480045001000\nMESSAGE=[exeSVC] next\n\n";
        QBuffer buffer(&stream);
        buffer.open(QIODevice::ReadOnly);
        JournalExportSource source(&buffer, "limit.export");
        const QList<LogEntry> entries = readAll(source);
        // A warning of some other kind is passed on as the result, so a failure shows its words.
        got = source.warnings().isEmpty() ? "read"
            : source.warnings().first().contains("not in the export form")
            ? "not in the export form"
            : source.warnings().first();
        // The next entry is read whatever the field's size said.
        QCOMPARE(entries.last().text, QByteArray("[exeSVC] next"));
    } else if (limit == "number") {
        QProcess host;
        host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", kExamples + "logs/two-boots-logcat.log",
                                                      "--quiet", "--boot", QString::number(size) });
        QVERIFY(host.waitForFinished(60000));
        const QString out = QString::fromUtf8(host.readAllStandardOutput());
        const QString err = QString::fromUtf8(host.readAllStandardError());
        got = out.contains(expected) ? expected : err.contains(expected) ? expected : out + err;
        // The status is held to 2 for the numbers that must be refused; for the others the code is
        // compared with itself, which leaves it open.
        QCOMPARE(host.exitCode(), expected.startsWith("holds") ? 2 : int(host.exitCode()));
    } else if (limit == "index") {
        // The opening line repeated makes as many start-ups of one line each, so start-up n begins
        // at line n, and that is checked for the last one.
        QByteArray text;
        for (qint64 i = 0; i < size; ++i)
            text += first + '\n';
        DeviceLog read;
        QString error;
        QVERIFY2(readDeviceLog(text, "limit.log", &read, &error), qPrintable(error));
        QCOMPARE(read.count, int(size));
        QVERIFY(read.find(int(size)));
        QCOMPARE(read.find(int(size))->firstLine, size);
        // The second case asks for kIndexed + 1 kept start-ups and for the last of the first
        // kIndexed among them, so keeping the latest ones instead would not pass.
        got = read.startUps.size() == size ? "all indexed"
            : read.startUps.size() == DeviceLog::kIndexed + 1 && read.find(DeviceLog::kIndexed)
            ? "the first and the last indexed"
            : QString::number(read.startUps.size());
    } else if (limit == "recoveries") {
        // The example's start-up, its recovery of "location" repeated.
        QList<QByteArray> lines = log.split('\n');
        QList<QByteArray> recovery;
        int at = -1;
        for (int i = 0; i < lines.size(); ++i) {
            // The lines that make up one recovery of the service: its stop, the callback and the
            // resume. They are copied without the ten characters of the time column, and the place
            // of the first one is remembered.
            if (lines.at(i).contains("\"location\" \"stopped\"") || lines.at(i).contains("onServiceStop")
                || lines.at(i).contains("resumeSvc: \"location\"")) {
                recovery.append(lines.at(i).mid(10));
                at = at < 0 ? i : at;
            }
        }
        // Everything up to the first recovery stays as it is, so the start-up is complete before
        // the repeated part begins.
        QByteArray text = lines.mid(0, at).join('\n') + '\n';
        for (qint64 n = 0; n < size; ++n) {
            // Recovery n gets the time 1.2 s plus n milliseconds, set right in a column of ten
            // characters, so each repetition is later than the one before and the log has the
            // shape of the example.
            for (const QByteArray& r : qAsConst(recovery))
                text += QByteArray::number(1.2 + n * 0.001, 'f', 3).rightJustified(10, ' ') + r + '\n';
        }
        writeFile(path("recoveries.log"), text);
        QProcess host;
        host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", path("recoveries.log"), "--quiet" });
        QVERIFY(host.waitForFinished(60000));
        const QString out = QString::fromUtf8(host.readAllStandardOutput());
        const QRegularExpressionMatch m
            = QRegularExpression("\\.\\.\\. and (\\d+) more recoveries of \"location\"").match(out);
        got = m.hasMatch() ? m.captured(1) + " counted" : "none counted";
        // The recoveries written out are the first kRecoveriesKept and the latest, whatever their
        // number; the rest appear in the count alone, one of them for kRecoveriesKept + 2.
        QCOMPARE(out.count("\n    location: stopped at"), RunModel::kRecoveriesKept + 1);
    }
    QCOMPARE(got, expected);
}

void TestFieldLogs::oddForms_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // what the output begins with; "*": left open
    QTest::addColumn<QString>("err"); // the whole of standard error; "*": left open

    QTest::newRow("JSON with blanks, messages as bytes")
        << "spaced json" << 0
        << "Read back from %1: start-up 1 of 1 (entries 1-127), time: journal entries, monotonic "
           "clock, to 1 µs\n"
        << "";
    QTest::newRow("JSON message of 10 MiB")
        << "long json" << 1 << "Read back from %1: start-up 1 of 1 (entries 1-127)*"
        << "warning: %1: 1 line longer than 4 MiB passed over (the first: line 41): what its "
           "entry tells is unknown\n";
    QTest::newRow("journal directory with another folder than a machine ID")
        << "journal folder" << 0 << "Read back from %1: start-up 2 of 2 (entries *" << "";
    // 150 damaged logs and one whole one make 151 start-ups. Warnings are named up to the
    // hundredth, of member 99, and the other 50 are summed up in one line; the last line is about
    // the start-up that was read back.
    QTest::newRow("bundle of 150 damaged members")
        << "damaged members" << 1
        // The last start-up is the last member's, read up to its cut.
        << "Read back from %1:member-149.log.gz: start-up 151 of 151*"
        << "*warning: %1:member-99.log.gz: damaged (truncated gzip input): read up to there, * "
           "bytes of its data; the rest is lost\n"
           "warning: %1: 50 more warnings of its members, not named\n"
           "warning: %1:member-149.log.gz:*: the sequencer's line * is cut after * bytes: *";
}

// Forms written otherwise than by journalctl, or in numbers, and damage in
// numbers: read, each warning said once or counted.
void TestFieldLogs::oddForms()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QByteArray log = readFile(kExamples + "logs/default-qt.log");
    QList<QJsonObject> entries = journalOf(log, kBootNative, 1766480045000000);
    QString file = path("odd-" + QString(kind).replace(' ', '-'));
    if (kind == "spaced json") {
        QByteArray json;
        for (QJsonObject o : qAsConst(entries)) {
            // The whole message as an array of byte values, here for text that would not need it.
            // As numbers it also holds no quotes or colons, so the replacements below can change
            // nothing but the object's own punctuation.
            QJsonArray bytes;
            for (const char c : o.value("MESSAGE").toString().toUtf8())
                bytes.append(int(quint8(c)));
            o.insert("MESSAGE", bytes);
            // Blanks after the colons and commas, as other writers leave them.
            json += QJsonDocument(o).toJson(QJsonDocument::Compact).replace("\":", "\": ").replace(",\"", ", \"") + '\n';
        }
        writeFile(file, json);
    } else if (kind == "long json") {
        // Ten MiB are added to one message, which puts its line well over the 4 MiB named in the
        // warning, with the entries on either side unchanged.
        entries[40].insert("MESSAGE", entries.at(40).value("MESSAGE").toString() + ' '
                + QString(10 << 20, QLatin1Char('x')));
        writeFile(file, jsonLines(entries));
    } else if (kind == "journal folder") {
        if (m_journal.isEmpty())
            QSKIP("systemd-journal-remote is not installed");
        QDir().mkpath(file + "/copied");
        // QFile::copy does not overwrite, so a file of that name has to go first.
        QFile::remove(file + "/copied/field.journal");
        QVERIFY(QFile::copy(m_journal, file + "/copied/field.journal"));
    } else {
        QDir().mkpath(path("members"));
        writeFile(path("members/good.log"), log);
        writeFile(path("members/whole.log"), log);
        MAKE((QStringList { "gzip", "-c", "members/whole.log" }), path("members/whole.gz"),
            m_dir.path());
        // The first 1500 bytes of a good gzip file, the same for each member: enough for the
        // beginning of a start-up and short enough to lose its end.
        const QByteArray cut = readFile(path("members/whole.gz")).left(1500);
        // The names are packed in this order, so the whole log is the first member and member-149
        // the last, on which the row's expected source depends.
        QStringList names { "good.log" };
        for (int i = 0; i < 150; ++i) {
            writeFile(path("members/member-%1.log.gz").arg(i), cut);
            names.append(QStringLiteral("member-%1.log.gz").arg(i));
        }
        file += ".tar";
        MAKE((QStringList { "tar", "-cf", "-", "-C", path("members") } + names), file, QString());
    }
    QProcess host;
    host.start(QStringLiteral(ZUD_HOST_PATH), { "--log", file, "--quiet" });
    QVERIFY(host.waitForFinished(60000));
    // Takes the file by reference, as its name has been completed with ".tar" in one of the cases
    // above.
    auto matches = [&](const QString& text, QString pattern, bool whole) {
        pattern = pattern.contains("%1") ? pattern.arg(file) : pattern;
        const QString re = QRegularExpression::escape(pattern).replace("\\*", ".*");
        return QRegularExpression("^" + re + (whole ? "$" : ""),
            QRegularExpression::DotMatchesEverythingOption)
            .match(text)
            .hasMatch();
    };
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    // Matched to its end, with the tail printed on failure, since the last warnings are the ones
    // that sum up the others.
    QVERIFY2(matches(errors, err, true), qPrintable(errors.right(600)));
    QVERIFY2(matches(output, out, false), qPrintable(output.left(300)));
    QCOMPARE(host.exitCode(), status);
}

void TestFieldLogs::journalDirectoryFileByFile_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("interleaved"); // entry i in file i % files, else in runs

    QTest::newRow("rotated into 40 files") << 40 << false;
    QTest::newRow("two interleaved files") << 2 << true;
    QTest::newRow("three interleaved files") << 3 << true;
}

// A directory is read a few files at a time; what it gives is what the same
// entries give as one file, whichever files they lie in.
void TestFieldLogs::journalDirectoryFileByFile()
{
    QFETCH(int, files);
    QFETCH(bool, interleaved);
    if (m_journal.isEmpty())
        QSKIP("systemd-journal-remote is not installed");
    // The inner folder is named like a machine ID, 32 hex digits, as the system's journal folder
    // has them; the host is later given the folder above it.
    const QString dir = path(QStringLiteral("bydir-%1-%2/%3")
                                 .arg(files)
                                 .arg(interleaved)
                                 .arg(QString(32, QLatin1Char('e'))));
    QDir(dir).removeRecursively();
    QVERIFY(QDir().mkpath(dir));
    QVector<QByteArray> streams(files);
    // Rounded up, so that i / run stays below the number of files: 300 entries in 40 files give
    // runs of 8, where rounding down to 7 would ask for a 43rd file.
    const int run = (m_written.size() + files - 1) / files;
    for (int i = 0; i < m_written.size(); ++i) {
        // Interleaved, neighbouring entries lie in different files and have to be merged one by
        // one; in runs, a file's entries end before the next file's begin, as after a rotation.
        QByteArray& stream = streams[interleaved ? i % files : i / run];
        for (const auto& f : m_written.at(i).fields)
            exportField(&stream, f.first, f.second);
        stream += '\n';
    }
    // Numbers padded to three digits, so the files sort by name in the order they were filled.
    for (int i = 0; i < files; ++i)
        QVERIFY(tool(journalRemote(),
            { "-o", dir + QStringLiteral("/part-%1.journal").arg(i, 3, 10, QLatin1Char('0')), "-" },
            QString(), streams.at(i)));
    const QString top = QFileInfo(dir).path();

    JournalFileSource one, many;
    QString error;
    QVERIFY2(one.open(m_journal, &error), qPrintable(error));
    QVERIFY2(many.open(top, &error), qPrintable(error));
    // The ID and the boot's first time in one string: equal lists mean the same boots in the same
    // order, with the same beginning found among several files.
    auto ids = [](const QList<JournalBoot>& boots) {
        QStringList list;
        for (const JournalBoot& b : boots)
            list.append(QString::fromLatin1(b.id) + QString::number(b.firstRealtimeUs));
        return list;
    };
    QCOMPARE(ids(many.boots()), ids(one.boots()));
    // The single file is the reference. Equal entries also mean equal order, so merging must not
    // swap entries of equal time.
    QCOMPARE(described(readAll(many)), described(readAll(one)));
    QCOMPARE(many.warnings(), QStringList());

    // "X" stands for the input, so the same options can be run on the file and on the folder and
    // their outputs compared.
    const QList<QStringList> modes { { "--log", "X", "--quiet" }, { "--log", "X" },
        { "--log", "X", "--boot", "-1" }, { "--log", "X", "--boot", "1" }, { "--stats", "X" } };
    for (const QStringList& mode : modes) {
        QString outputs[2];
        for (int k = 0; k < 2; ++k) {
            const QString input = k == 0 ? m_journal : top;
            QStringList args = mode;
            // Anchored, so only the argument that is exactly "X" is replaced.
            args.replaceInStrings(QRegularExpression("^X$"), input);
            QProcess host;
            host.start(QStringLiteral(ZUD_HOST_PATH), args);
            QVERIFY(host.waitForFinished(60000));
            // Both streams and the exit status go into one text, with separators so that a line
            // moved from one stream to the other still shows as a difference.
            outputs[k] = QString::fromUtf8(host.readAllStandardOutput()) + "\n--\n"
                + QString::fromUtf8(host.readAllStandardError()) + "\n--\n"
                + QString::number(host.exitCode());
            // --stats names the machine-ID folder as its input.
            outputs[k].replace(k == 0 ? input : dir, "X").replace(input, "X");
        }
        QCOMPARE(outputs[1], outputs[0]);
    }
}

// A main function with a QCoreApplication, so the suite needs no display; the temporary folder
// goes with the test object at the end.
QTEST_GUILESS_MAIN(TestFieldLogs)
#include "tst_fieldlogs.moc"
