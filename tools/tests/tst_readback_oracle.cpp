// The read-back oracle: random device lives (devicelife.h), each written in
// every form the reader takes and read back by the built desk host as a user
// reads it (--stats --rows, --log --boot NAME with its summary and --trace,
// and the chart's model of that start-up, chartoracle.h); every figure is
// compared with what the host's own records say happened.
// A figure may be unknown, or a bound the truth satisfies, or equal to the
// truth within the form's resolution; never one the truth contradicts.
//
// ZUD_ORACLE_LIVES (default 100) lives from seed ZUD_ORACLE_SEED (default 1)
// on; with ZUD_ORACLE_SECONDS, as many lives as fit in that time from a seed
// of the clock. A mismatch prints the seed and the smallest life that still
// shows it.
#include "chartoracle.h"
#include "devicelife.h"
#include "journal_remote.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QDateTime>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace zudtest;

namespace {

// ZUD_ORACLE_HOST: another build of the host to live and read back with
// (the chart's model is this build's own, linked in).
const QString kHost = qEnvironmentVariableIsSet("ZUD_ORACLE_HOST")
    ? qEnvironmentVariable("ZUD_ORACLE_HOST")
    : QStringLiteral(ZUD_HOST_PATH);
const QString kLiveHost = kHost;
// A line the worker writes comes a little after the record of what it tells
// (a readiness read is 10 ms apart): the lag a figure may have on top of the
// form's resolution. ZUD_ORACLE_LAG_MS gives another, for a build whose
// every step is slower (a sanitizer's).
const double kLagMs = qEnvironmentVariableIsSet("ZUD_ORACLE_LAG_MS")
    ? qEnvironmentVariable("ZUD_ORACLE_LAG_MS").toDouble()
    : 12;
// The kind of a figure the reader gives of what did not happen.
const QString kNotHappened = QStringLiteral("what did not happen");

struct Form
{
    QString name;
    QString file; // relative to the life's directory
    double resolutionMs = 0.001;
    bool wallClock = false; // its times are the wall clock's, which a life may step
};

struct Mismatch
{
    QString kind;
    QString form;
    QString detail;
};

QByteArray readFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& name, const QByteArray& data)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

struct Ran
{
    int exitCode = -1;
    QByteArray out, err;
};

Ran run(const QString& program, const QStringList& args, const QString& outFile = QString(),
    const QByteArray& in = QByteArray())
{
    QProcess p;
    if (!outFile.isEmpty())
        p.setStandardOutputFile(outFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC");
    env.insert("LC_ALL", "C");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Ran r;
    if (!p.waitForStarted())
        return r;
    p.write(in);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

int priorityOf(const QString& level)
{
    return level == "critical" ? 2 : level == "warning" ? 4 : level == "info" ? 6 : 7;
}

QByteArray exportOf(const Life& life)
{
    QByteArray out;
    const QByteArray boot = "5eed5eed5eed5eed" + QByteArray::number(life.plan.seed, 16).rightJustified(16, '0');
    auto field = [&out](const QByteArray& name, const QByteArray& value) {
        out += name + '=' + value + '\n';
    };
    auto entry = [&](qint64 real, qint64 mono, const QByteArray& ident, int pid, int priority,
                     const QByteArray& message) {
        field("__REALTIME_TIMESTAMP", QByteArray::number(real));
        field("__MONOTONIC_TIMESTAMP", QByteArray::number(mono));
        field("_BOOT_ID", boot);
        field("_HOSTNAME", "ivi-head");
        field("PRIORITY", QByteArray::number(priority));
        field("SYSLOG_IDENTIFIER", ident);
        field("_COMM", ident);
        field("_PID", QByteArray::number(pid));
        field("_TRANSPORT", "stdout");
        field("MESSAGE", message);
        out += '\n';
    };
    if (!life.lines.isEmpty()) {
        const LifeLine& first = life.lines.first();
        entry(first.realtimeUs - 900, first.monotonicUs - 900, "systemd", 1, 6, "Started Platform services.");
    }
    for (const LifeLine& l : life.lines)
        entry(l.realtimeUs, l.monotonicUs, "zudurered-host", l.pid, priorityOf(l.level), l.text.toUtf8());
    return out;
}

QByteArray twoDigits(int n)
{
    return QByteArray::number(n).rightJustified(2, '0');
}

// Qt's output under QT_MESSAGE_PATTERN="%{time process} %{type} %{function}:%{line} %{message}".
QByteArray qtPatternOf(const Life& life)
{
    QByteArray out;
    for (const LifeLine& l : life.lines) {
        const qint64 ms = l.processUs / 1000;
        out += QByteArray::number(ms / 1000).rightJustified(6, ' ') + '.'
            + QByteArray::number(ms % 1000).rightJustified(3, '0') + ' ' + l.level.toUtf8() + ' '
            + l.function.toUtf8() + ':' + QByteArray::number(l.line) + ' ' + l.text.toUtf8() + '\n';
    }
    return out;
}

// adb logcat -v threadtime, on the wall clock.
QByteArray logcatOf(const Life& life)
{
    QByteArray out;
    for (const LifeLine& l : life.lines) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(l.realtimeUs / 1000, Qt::UTC);
        const char level = l.level == "critical" ? 'E' : l.level == "warning" ? 'W' : 'D';
        out += twoDigits(at.date().month()) + '-' + twoDigits(at.date().day()) + ' '
            + at.time().toString("HH:mm:ss.zzz").toLatin1() + ' '
            + QByteArray::number(l.pid).rightJustified(5, ' ') + ' '
            + QByteArray::number(l.pid + 18).rightJustified(5, ' ') + ' ' + level + " exesvc  : "
            + l.text.toUtf8() + '\n';
    }
    return out;
}

// The life's log in every form there are tools for here; the forms that
// could not be made are named in *missing.
QList<Form> writeForms(const Life& life, const QString& dir, QStringList* missing)
{
    QList<Form> forms;
    const QByteArray exported = exportOf(life);
    writeFile(dir + "/qt.log", qtPatternOf(life));
    forms.append({ "Qt time process", "qt.log", 1 });
    writeFile(dir + "/logcat.log", logcatOf(life));
    forms.append({ "Android logcat", "logcat.log", 1, true });
    const QString remote = journalRemote();
    if (remote.isEmpty()) {
        missing->append("systemd-journal-remote");
        writeFile(dir + "/export.log", exported);
        forms.append({ "journal export", "export.log", 0.001 });
        return forms;
    }
    QDir().mkpath(dir + "/journal");
    const QString journal = dir + "/journal/system.journal";
    if (run(remote, { "-o", journal, "-" }, QString(), exported).exitCode != 0) {
        missing->append("a working systemd-journal-remote");
        return forms;
    }
    forms.append({ "journal file", "journal", 0.001 });
    if (QStandardPaths::findExecutable("journalctl").isEmpty()) {
        missing->append("journalctl");
        return forms;
    }
    const QList<QPair<QString, QString>> outputs = { { "export", "journal export" },
        { "json", "journal JSON" }, { "short-monotonic", "short-monotonic" },
        { "short-precise", "short-precise" }, { "short", "short" } };
    for (const auto& o : outputs) {
        const QString file = "journalctl-" + o.first + ".log";
        if (run("journalctl", { "--file", journal, "-o", o.first, "--no-pager", "--all" }, dir + "/" + file).exitCode
            != 0) {
            missing->append("journalctl -o " + o.first);
            continue;
        }
        forms.append({ o.second, file, o.first == "short" ? 1000.0 : 0.001,
            o.first == "short" || o.first == "short-precise" });
    }
    if (!QStandardPaths::findExecutable("gzip").isEmpty()
        && run("gzip", { "-c", dir + "/journalctl-short-monotonic.log" }, dir + "/monotonic.log.gz").exitCode == 0)
        forms.append({ "gzip", "monotonic.log.gz", 0.001 });
    return forms;
}

// One life read back and compared.
class Checker
{
public:
    Checker(const Life& life, const QString& dir)
        : m_life(life),
          m_dir(dir)
    {
    }

    QList<Mismatch> check(const QList<Form>& forms)
    {
        for (const Form& f : forms) {
            m_form = &f;
            const QString file = m_dir + "/" + f.file;
            const QString rowsFile = m_dir + "/rows.jsonl";
            QFile::remove(rowsFile);
            const Ran stats = run(kHost, { "--stats", file, "--rows", rowsFile });
            if (stats.exitCode == 2 || stats.exitCode < 0) {
                add("unreadable", f, "--stats: " + QString::fromUtf8(stats.err).trimmed().left(300));
                continue;
            }
            QList<QJsonObject> rows;
            for (const QByteArray& line : readFile(rowsFile).split('\n')) {
                if (!line.isEmpty())
                    rows.append(QJsonDocument::fromJson(line).object());
            }
            if (rows.size() != m_life.truth.size()) {
                add("start-ups", f,
                    QStringLiteral("%1 start-ups read, %2 happened").arg(rows.size()).arg(m_life.truth.size()));
                continue;
            }
            if (f.resolutionMs >= 1000 && !(stats.out + stats.err).contains("to the second"))
                add("resolution", f, "--stats does not say the form is to the second");
            checkToTheSecond(stats.out, "--stats", -1);
            for (int i = 0; i < rows.size(); ++i) {
                checkRow(rows.at(i), m_life.truth.at(i), i);
                checkRestartRow(rows.at(i), m_life.truth.at(i), i);
                checkReadBack(rows.at(i), m_life.truth.at(i), i, f);
            }
            checkRestartStats(QString::fromUtf8(stats.out), rows);
        }
        return m_mismatches;
    }

private:
    double tolerance() const { return m_form->resolutionMs + kLagMs; }

    void add(const QString& kind, const Form& f, const QString& detail)
    {
        m_mismatches.append({ kind, f.name, detail });
    }
    void add(const QString& kind, const QString& detail) { add(kind, *m_form, detail); }

    // A figure the reader gives against the truth (-1: it did not happen).
    void figure(const QString& kind, const QString& what, double given, double truth, int startup)
    {
        // A figure of what did not happen (a service never asked to start
        // timed from the start-up's first line) is a kind of its own: no
        // late line makes one.
        if (truth < 0) {
            add(kNotHappened, QStringLiteral("start-up %1: %2 (%3) is %4 ms, but it did not happen")
                                  .arg(startup + 1)
                                  .arg(what, kind)
                                  .arg(given));
            return;
        }
        if (qAbs(given - truth) > tolerance())
            add(offByTheStep(given - truth) ? QStringLiteral("clock step not found") : kind, QStringLiteral("start-up %1: %2 is %3 ms, the truth %4 ms")
                          .arg(startup + 1)
                          .arg(what)
                          .arg(given)
                          .arg(truth, 0, 'f', 3));
    }

    // A wall clock's step the reader did not find, between two lines where
    // the sequencer may be silent for any time (between stages): the
    // figure is off by the step. Counted apart: a limit of such forms.
    bool offByTheStep(double error) const
    {
        const double step = m_life.plan.clockStepS * 1000.0;
        if (!m_form->wallClock || step == 0)
            return false;
        // A step back across a new year in a form without a year reads as
        // a year on.
        for (double off : { step, step + 366 * 86400000.0, step + 365 * 86400000.0 }) {
            if (qAbs(qAbs(error) - qAbs(off)) <= tolerance() + 1000)
                return true;
        }
        return false;
    }

    // A form to the second gives its figures to the second: a millisecond
    // (or 0.1 ms in --stats' table) would claim what the log does not tell.
    void checkToTheSecond(const QByteArray& out, const QString& where, int startup)
    {
        if (m_form->resolutionMs < 1000)
            return;
        static const QRegularExpression fine("\\b\\d+ ms\\b|^    \\S.*\\s\\d+\\.\\d(\\s|$)");
        for (const QString& line : QString::fromUtf8(out).split('\n')) {
            const QRegularExpressionMatch m = fine.match(line);
            // Names and counts aside: a time or a figure.
            if (m.hasMatch() && !line.contains("%")) {
                add("resolution", QStringLiteral("%1%2 gives \"%3\" from a log to the second")
                                      .arg(startup >= 0 ? QStringLiteral("start-up %1: ").arg(startup + 1) : QString(), where,
                                          m.captured(0).trimmed().left(60)));
                return;
            }
        }
    }

    static double serviceFigure(const TrueStartup& t, const QString& name)
    {
        const QList<double> requests = t.startRequests.value(name);
        if (requests.isEmpty())
            return -1;
        const double from = requests.first();
        // Stopped before it was first asked: that request is a restart.
        const QList<double> stops = t.stopped.value(name);
        if (std::any_of(stops.cbegin(), stops.cend(), [from](double s) { return s <= from; }))
            return -1;
        // Running already when asked: no time at all.
        double lastState = -1;
        bool runningThen = false;
        for (double r : t.running.value(name)) {
            if (r <= from && r > lastState) {
                lastState = r;
                runningThen = true;
            }
        }
        for (double s : t.stopped.value(name)) {
            if (s <= from && s > lastState) {
                lastState = s;
                runningThen = false;
            }
        }
        if (runningThen)
            return 0;
        for (double r : t.running.value(name)) {
            if (r >= from)
                return r - from;
        }
        return -1;
    }

    void checkRow(const QJsonObject& row, const TrueStartup& t, int i)
    {
        const QString status = row.value("status").toString().replace('_', ' ');
        // The rows' order: gave up, cut, refused, complete.
        const QString truthStatus = t.gaveUp() ? "gave up" : t.killed ? "cut" : t.refused ? "refused" : t.complete() ? "complete" : "?";
        // A wall clock's step cuts the start-up short where the reader finds it.
        const bool steppedCut = m_form->wallClock && m_life.plan.clockStepS && status == "cut";
        if (status != truthStatus && !steppedCut)
            add("status", QStringLiteral("start-up %1: %2, the truth %3").arg(i + 1).arg(status, truthStatus));
        const int criticals = row.value("critical_lines").toInt();
        if (criticals > t.criticals || (criticals < t.criticals && !steppedCut))
            add("critical lines",
                QStringLiteral("start-up %1: %2, the truth %3").arg(i + 1).arg(row.value("critical_lines").toInt()).arg(t.criticals));
        if (row.contains("startup_ms")) {
            const TrueStage* normal = t.stage("NormalStage");
            figure("start-up figure", "startup_ms", row.value("startup_ms").toDouble(),
                normal && normal->ready >= 0 ? normal->ready : -1, i);
        }
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            const QString key = it.key();
            static const QRegularExpression stageKey("^([A-Za-z]+Stage)(?:_(\\d+))?_(start_to_ready|request_to_start|request_to_launch)_ms$");
            static const QRegularExpression heldKey("^([A-Za-z]+Stage)(?:_(\\d+))?_held_by$");
            const QRegularExpressionMatch m = stageKey.match(key);
            if (m.hasMatch()) {
                const TrueStage* st = t.stage(m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt());
                double truth = -1;
                if (st && m.captured(3) == "start_to_ready" && st->ready >= 0 && st->started >= 0)
                    truth = st->ready - st->started;
                if (st && m.captured(3) == "request_to_start" && st->started >= 0)
                    truth = st->started - st->requested;
                if (st && m.captured(3) == "request_to_launch" && st->launched >= 0)
                    truth = st->launched - st->requested;
                figure("stage figure", key, it.value().toDouble(), truth, i);
                continue;
            }
            const QRegularExpressionMatch h = heldKey.match(key);
            if (h.hasMatch()) {
                const QString stage = h.captured(1);
                const QString service = it.value().toString();
                const QStringList awaited = stage == "DirectStage" ? t.step1 : t.late;
                const TrueStage* st = t.stage(stage, h.captured(2).isEmpty() ? 1 : h.captured(2).toInt());
                const QList<double> ran = t.running.value(service);
                const double end = st ? (st->ready >= 0 ? st->ready : st->finished) : -1;
                const bool ranBefore = end < 0 || std::any_of(ran.cbegin(), ran.cend(), [&](double r) { return r <= end + tolerance(); });
                if (!service.isEmpty() && (!awaited.contains(service) || !ranBefore))
                    add("held by", QStringLiteral("start-up %1: %2 held by %3, which it %4")
                                       .arg(i + 1)
                                       .arg(stage, service,
                                           awaited.contains(service) ? "saw running only after it" : "did not wait for"));
                continue;
            }
            if (key.startsWith("service_") && key.endsWith("_ms")) {
                const QString name = key.mid(8, key.size() - 11);
                figure("service figure", key, it.value().toDouble(), serviceFigure(t, name), i);
            }
        }
    }

    // The name the statistics give a start-up, as --boot takes it.
    static QString nameOf(const QJsonObject& row)
    {
        if (!row.value("boot").toString().isEmpty())
            return row.value("boot").toString();
        const QString boot = row.value("boot_id").toString();
        return boot.isEmpty() ? QString::number(row.value("startup").toInt()) : boot;
    }

    static double cellMs(const QString& cell, bool* known, bool* bound)
    {
        *known = false;
        *bound = false;
        static const QRegularExpression ms("^(by )?(-?\\d+(?:\\.\\d+)?) (ms|s)$");
        const QRegularExpressionMatch m = ms.match(cell.trimmed());
        if (!m.hasMatch())
            return -1;
        *known = true;
        *bound = !m.captured(1).isEmpty();
        return m.captured(2).toDouble() * (m.captured(3) == "s" ? 1000 : 1);
    }

    void checkReadBack(const QJsonObject& row, const TrueStartup& t, int i, const Form& f)
    {
        const QString name = nameOf(row);
        const QString traceFile = m_dir + QStringLiteral("/trace-%1.json").arg(i);
        QFile::remove(traceFile);
        const Ran r = run(kHost, { "--log", m_dir + "/" + f.file, "--boot", name, "--trace", traceFile });
        // 0 whole, 1 cut or not all told, 4 a stage gave up or was refused.
        if (r.exitCode != 0 && r.exitCode != 1 && r.exitCode != 4) {
            add("start-up name", QStringLiteral("start-up %1: --boot %2 does not read it back (exit %3: %4)")
                                     .arg(i + 1)
                                     .arg(name)
                                     .arg(r.exitCode)
                                     .arg(QString::fromUtf8(r.err).trimmed().left(200)));
            return;
        }
        if (t.killed && r.exitCode != 1 && r.exitCode != 4)
            add("exit status", QStringLiteral("start-up %1: killed during a stage, exit %2").arg(i + 1).arg(r.exitCode));
        const QStringList lines = QString::fromUtf8(r.out).split('\n');
        if (f.resolutionMs >= 1000 && !(r.out + r.err).contains("to the second"))
            add("resolution", QStringLiteral("start-up %1: the summary does not say the form is to the second").arg(i + 1));
        checkToTheSecond(r.out, "the summary", i);
        // The stage table.
        int at = lines.indexOf(QRegularExpression("^  Stages +requested +started +finished +ready$"));
        static const QRegularExpression stageRow("^    ([A-Za-z]+Stage)(?: #(\\d+))? +(\\S+(?: m?s)?) +(\\S+(?: m?s)?) +(\\S+(?: m?s)?) +(\\S+(?: m?s)?)$");
        static const QRegularExpression cells("(by )?-?\\d+(?:\\.\\d+)? m?s|-|unknown");
        for (int l = at + 1; at >= 0 && l < lines.size() && lines.at(l).startsWith("    "); ++l) {
            const QString text = lines.at(l);
            const QRegularExpressionMatch m = QRegularExpression("^    ([A-Za-z]+Stage)(?: #(\\d+))? ").match(text);
            if (!m.hasMatch())
                break;
            QStringList values;
            auto it = cells.globalMatch(text.mid(m.capturedEnd()));
            while (it.hasNext())
                values.append(it.next().captured(0));
            if (values.size() != 4) {
                add("table", QStringLiteral("start-up %1: stage row \"%2\" does not have its four columns").arg(i + 1).arg(text));
                continue;
            }
            const TrueStage* st = t.stage(m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt());
            const double truths[4] = { st ? st->requested : -1, st ? st->started : -1,
                st ? st->finished : -1, st ? st->ready : -1 };
            static const char* columns[4] = { "requested", "started", "finished", "ready" };
            for (int c = 0; c < 4; ++c) {
                bool known, bound;
                const double v = cellMs(values.at(c), &known, &bound);
                const QString what = m.captured(0).trimmed() + " " + columns[c];
                if (known && !bound)
                    figure("summary stages", what, v, truths[c], i);
                else if (known && bound && truths[c] > v + tolerance())
                    add("summary stages", QStringLiteral("start-up %1: %2 by %3 ms, the truth %4 ms").arg(i + 1).arg(what).arg(v).arg(truths[c]));
            }
        }
        // Services by their time to running.
        at = lines.indexOf(QRegularExpression("^  Services by time from start request.*to running$"));
        static const QRegularExpression serviceRow("^ +(\\d+(?:\\.\\d+)?) (ms|s)  (\\S+)(.*)$");
        for (int l = at + 1; at >= 0 && l < lines.size() && lines.at(l).startsWith("    "); ++l) {
            const QRegularExpressionMatch m = serviceRow.match(lines.at(l));
            if (!m.hasMatch())
                break;
            const double v = m.captured(1).toDouble() * (m.captured(2) == "s" ? 1000 : 1);
            if (m.captured(4).contains("from the host's start")) {
                add(kNotHappened, QStringLiteral("start-up %1: %2 timed from the host's start, which a log does not tell").arg(i + 1).arg(m.captured(3)));
                continue;
            }
            if (m.captured(4).contains("restart"))
                continue; // a restart's own time: the trace's spans check them
            figure("summary services", m.captured(3) + " start to running", v, serviceFigure(t, m.captured(3)), i);
        }
        checkRestartSummary(lines, t, i);
        checkTrace(traceFile, t, i);
        checkRestartTrace(traceFile, t, i);
        checkChartOf(m_dir + "/" + f.file, name, t, i);
    }

    // The chart's model of the start-up (chartoracle.h).
    void checkChartOf(const QString& file, const QString& name, const TrueStartup& t, int i)
    {
        // As offByTheStep(): a step back across a new year in a form
        // without a year reads as a year on.
        const double step = m_life.plan.clockStepS * 1000.0;
        const QList<double> steps = m_form->wallClock && step != 0
            ? QList<double> { step, step + 366 * 86400000.0, step + 365 * 86400000.0 }
            : QList<double>();
        QList<ChartFinding> found;
        QString error;
        if (!checkChart(file, name, t, tolerance(), steps, &found, &error))
            add("chart", QStringLiteral("start-up %1: %2").arg(i + 1).arg(error));
        for (const ChartFinding& c : qAsConst(found))
            add(c.kind, QStringLiteral("start-up %1: %2").arg(i + 1).arg(c.detail));
    }

    // ---- Restarts: a start request after the service stopped, to the
    // running it led to.

    // The truth's time from a start request to running: 0 when the service
    // ran already, else to its first running after; -1: it never ran.
    static double tookFrom(const TrueStartup& t, const QString& name, double requested)
    {
        if (t.runningAt(name, requested))
            return 0;
        for (double r : t.running.value(name)) {
            if (r >= requested)
                return r - requested;
        }
        return -1;
    }

    // The truth's restarts: the start requests after a stop since the start before.
    static QList<double> trueRestarts(const TrueStartup& t, const QString& name)
    {
        QList<double> requests = t.startRequests.value(name);
        std::sort(requests.begin(), requests.end());
        // The first request too, where the service had stopped before it.
        QList<double> restarts;
        const QList<double> stops = t.stopped.value(name);
        double last = -1e300;
        for (int k = 0; k < requests.size(); ++k) {
            const double q = requests.at(k);
            if (std::any_of(stops.cbegin(), stops.cend(), [&](double s) { return s > last && s <= q; }))
                restarts.append(q);
            if (k == 0 || restarts.contains(q))
                last = q;
        }
        return restarts;
    }

    // Where no start request was at that time: off by a wall clock's step
    // the reader did not find (counted apart), or no request at all.
    QString noRequestKind(const TrueStartup& t, const QString& name, double at, const QString& kind) const
    {
        for (double q : t.startRequests.value(name)) {
            if (offByTheStep(at - q))
                return QStringLiteral("clock step not found");
        }
        return kind;
    }

    // The truth's start request of the service at that time, or -1.
    double trueRequest(const TrueStartup& t, const QString& name, double at) const
    {
        double found = -1;
        for (double q : t.startRequests.value(name)) {
            if (qAbs(q - at) <= tolerance() && (found < 0 || qAbs(q - at) < qAbs(found - at)))
                found = q;
        }
        return found;
    }

    // restart_<name>_ms: the first restart to running.
    void checkRestartRow(const QJsonObject& row, const TrueStartup& t, int i)
    {
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            const QString key = it.key();
            if (!key.startsWith("restart_") || !key.endsWith("_ms"))
                continue;
            const QString name = key.mid(8, key.size() - 11);
            const QList<double> restarts = trueRestarts(t, name);
            figure("restart figure", key, it.value().toDouble(),
                restarts.isEmpty() ? -1 : tookFrom(t, name, restarts.first()), i);
        }
    }

    // --stats' "NAME restart to running": the rows' figures, counted.
    void checkRestartStats(const QString& out, const QList<QJsonObject>& rows)
    {
        static const QRegularExpression line("^    (\\S+) restart to running +(\\d+) +(\\S+) +\\S+ +\\S+ +\\S+ +(\\S+)$");
        QMap<QString, QList<double>> ofRows;
        for (const QJsonObject& row : rows) {
            for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
                if (it.key().startsWith("restart_") && it.key().endsWith("_ms"))
                    ofRows[it.key().mid(8, it.key().size() - 11)].append(it.value().toDouble());
            }
        }
        for (const QString& text : out.split('\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch())
                continue;
            const QString name = m.captured(1);
            QList<double> values = ofRows.value(name);
            std::sort(values.begin(), values.end());
            // Of the complete start-ups only: at most the rows' count.
            const int count = m.captured(2).toInt();
            if (values.isEmpty() || count > values.size()
                || m.captured(3).toDouble() < values.first() - 0.1 || m.captured(4).toDouble() > values.last() + 0.1)
                add("stats restarts", QStringLiteral("--stats: %1 restart to running, %2 start-ups from %3 to %4 ms; the rows give %5")
                                          .arg(name, m.captured(2), m.captured(3), m.captured(4))
                                          .arg(values.size()));
        }
    }

    // The summary's "Restarts": each request a start request of the
    // service, its running and time the truth's (or a bound it satisfies).
    void checkRestartSummary(const QStringList& lines, const TrueStartup& t, int i)
    {
        const int at = lines.indexOf("  Restarts, from restart request to running");
        static const QRegularExpression item("^    (\\S+): requested at (\\S+ m?s), (?:running at (\\S+ m?s), (\\S+ m?s)|running by (\\S+ m?s), at most (\\S+ m?s)|(running unknown)|(not running))$");
        for (int l = at + 1; at >= 0 && l < lines.size() && lines.at(l).startsWith("    "); ++l) {
            if (lines.at(l) == "    none" || lines.at(l) == "    unknown")
                break;
            const QRegularExpressionMatch m = item.match(lines.at(l));
            if (!m.hasMatch()) {
                add("summary restarts", QStringLiteral("start-up %1: \"%2\" is no restart's line").arg(i + 1).arg(lines.at(l)));
                continue;
            }
            const QString name = m.captured(1);
            bool known, bound;
            const double requested = cellMs(m.captured(2), &known, &bound);
            const double q = trueRequest(t, name, requested);
            if (q < 0) {
                add(noRequestKind(t, name, requested, "summary restarts"),
                    QStringLiteral("start-up %1: %2 restart requested at %3 ms, which no start request was")
                                            .arg(i + 1).arg(name).arg(requested));
                continue;
            }
            const double took = tookFrom(t, name, q);
            const QString what = name + " restart at " + m.captured(2);
            if (!m.captured(3).isEmpty()) {
                figure("summary restarts", what + " running", cellMs(m.captured(3), &known, &bound), took < 0 ? -1 : q + took, i);
                figure("summary restarts", what + " took", cellMs(m.captured(4), &known, &bound), took, i);
            } else if (!m.captured(5).isEmpty()) {
                const double by = cellMs(m.captured(5), &known, &bound);
                if (took < 0 || q + took > by + tolerance())
                    add("summary restarts", QStringLiteral("start-up %1: %2 running by %3 ms, the truth %4")
                                                .arg(i + 1).arg(what).arg(by)
                                                .arg(took < 0 ? QStringLiteral("never") : QString::number(q + took, 'f', 3) + " ms"));
            } else if (!m.captured(8).isEmpty() && took >= 0) {
                add("summary restarts", QStringLiteral("start-up %1: %2 not running, the truth %3 ms").arg(i + 1).arg(what).arg(q + took, 0, 'f', 3));
            }
        }
    }

    // The trace's "NAME restarting" spans: from a start request to the
    // running it led to (or a bound of it), or to a stop before it ran.
    void checkRestartTrace(const QString& traceFile, const TrueStartup& t, int i)
    {
        const QJsonDocument doc = QJsonDocument::fromJson(readFile(traceFile));
        const QJsonArray events = doc.isObject() ? doc.object().value("traceEvents").toArray() : doc.array();
        for (const QJsonValue& v : events) {
            const QJsonObject e = v.toObject();
            const QString name = e.value("name").toString();
            if (e.value("ph") != "X" || e.value("cat") != "service" || !name.endsWith(" restarting")
                || e.value("args").toObject().value("open").toBool())
                continue;
            const QString service = name.left(name.size() - 11);
            const double from = e.value("ts").toDouble() / 1000;
            const double to = from + e.value("dur").toDouble() / 1000;
            const bool by = e.value("args").toObject().value("running_by").toBool();
            const double q = trueRequest(t, service, from);
            const double took = q < 0 ? -1 : tookFrom(t, service, q);
            const double slack = tolerance() + m_form->resolutionMs;
            bool found = took >= 0 && (qAbs(q + took - to) <= slack || (by && q + took <= to + tolerance()));
            for (double s : t.stopped.value(service)) {
                if (q >= 0 && s > q) { // it stopped again before it ran
                    found = found || ((took < 0 || s < q + took) && qAbs(s - to) <= slack);
                    break;
                }
            }
            if (!found)
                add(q < 0 ? noRequestKind(t, service, from, "trace restarts") : QStringLiteral("trace restarts"),
                    QStringLiteral("start-up %1: %2 %3-%4 ms is no restart and its running")
                                          .arg(i + 1).arg(name).arg(from, 0, 'f', 1).arg(to, 0, 'f', 1));
        }
    }

    void checkTrace(const QString& traceFile, const TrueStartup& t, int i)
    {
        const QJsonDocument doc = QJsonDocument::fromJson(readFile(traceFile));
        const QJsonArray events = doc.isObject() ? doc.object().value("traceEvents").toArray() : doc.array();
        if (events.isEmpty()) {
            add("trace", QStringLiteral("start-up %1: no trace").arg(i + 1));
            return;
        }
        QMap<QString, int> nth;
        for (const QJsonValue& v : events) {
            const QJsonObject e = v.toObject();
            if (e.value("ph") != "X")
                continue;
            const double from = e.value("ts").toDouble() / 1000;
            const double to = from + e.value("dur").toDouble() / 1000;
            const bool open = e.value("args").toObject().value("open").toBool();
            const QString name = e.value("name").toString();
            if (e.value("cat") == "stage") {
                const TrueStage* st = t.stage(name, ++nth[name]);
                figure("trace stages", name + " start", from, st ? st->started : -1, i);
                // A span is drawn at least the form's resolution wide.
                if (!open && st && st->finished >= 0 && st->stage != 4 /* hibernate: no end line */
                    && qAbs(to - st->finished) > m_form->resolutionMs + tolerance())
                    figure("trace stages", name + " end", to, st->finished, i);
            } else if (e.value("cat") == "service" && name.endsWith(" starting") && !open) {
                // Each span from a start request to the running it led to.
                const QString service = name.left(name.size() - 9);
                const QList<double> requests = t.startRequests.value(service);
                const QList<double> ran = t.running.value(service);
                // Ended by a check that saw it running: it ran by then.
                const bool by = e.value("args").toObject().value("running_by").toBool();
                bool found = false;
                const QList<double> stops = t.stopped.value(service);
                for (double q : requests) {
                    if (qAbs(q - from) > tolerance())
                        continue;
                    // Or it stopped again before it ran: the span ends there.
                    for (double s : stops) {
                        if (s > q) {
                            found = found || qAbs(s - to) <= tolerance() + m_form->resolutionMs;
                            break;
                        }
                    }
                    for (double r : ran) {
                        if (r >= q) {
                            found = found || qAbs(r - to) <= tolerance() + m_form->resolutionMs
                                || (by && r <= to + tolerance());
                            break;
                        }
                    }
                }
                // Running when asked, and the span ends at a bound: it ran by then.
                for (double q : requests)
                    found = found || (by && qAbs(q - from) <= tolerance() && t.runningAt(service, q + tolerance()));
                // A restart asked of a service already running again: the
                // span is no longer than the lines' resolution, and it ran.
                if (!found && to - from <= tolerance() + m_form->resolutionMs
                    && t.runningAt(service, to + tolerance()))
                    found = true;
                if (!found && offByTheStep(from - (requests.isEmpty() ? 0 : requests.first())))
                    add("clock step not found", QStringLiteral("start-up %1: %2 starting at %3 ms").arg(i + 1).arg(service).arg(from));
                else if (!found)
                    add("trace services", QStringLiteral("start-up %1: %2 starting %3-%4 ms is no request and its running")
                                              .arg(i + 1)
                                              .arg(service)
                                              .arg(from, 0, 'f', 1)
                                              .arg(to, 0, 'f', 1));
            }
        }
    }

    const Life& m_life;
    QString m_dir;
    const Form* m_form = nullptr;
    QList<Mismatch> m_mismatches;
};

struct Outcome
{
    QList<Form> forms;
    QList<Mismatch> mismatches;
    QString error;
    QStringList missing;
};

Outcome liveAndCheck(const LifePlan& plan)
{
    Outcome o;
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("ZUD_ORACLE_KEEP")) {
        dir.setAutoRemove(false);
        qInfo().noquote() << "seed" << plan.seed << "in" << dir.path();
    }
    const Life life = liveLife(plan, kLiveHost, dir.path());
    if (!life.error.isEmpty()) {
        o.error = life.error;
        return o;
    }
    o.forms = writeForms(life, dir.path(), &o.missing);
    o.mismatches = Checker(life, dir.path()).check(o.forms);
    return o;
}

// The smallest plan that still shows a mismatch of that kind in that form.
LifePlan shrink(LifePlan plan, const Mismatch& seen, QList<Mismatch>* still, qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    int tries = 0;
    bool smaller = true;
    while (smaller && tries < 40 && clock.elapsed() < budgetMs) {
        smaller = false;
        for (const LifePlan& p : smallerPlans(plan)) {
            if (++tries > 40 || clock.elapsed() >= budgetMs)
                break;
            const Outcome o = liveAndCheck(p);
            QList<Mismatch> same;
            for (const Mismatch& m : o.mismatches) {
                if (m.kind == seen.kind && m.form == seen.form)
                    same.append(m);
            }
            if (!same.isEmpty()) {
                plan = p;
                *still = same;
                smaller = true;
                break;
            }
        }
    }
    return plan;
}

quint64 envNumber(const char* name, quint64 fallback)
{
    bool ok = false;
    const quint64 v = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? v : fallback;
}

} // namespace

class TestReadBackOracle : public QObject
{
    Q_OBJECT

private slots:
    void readBackNeverContradictsTheTruth();
};

void TestReadBackOracle::readBackNeverContradictsTheTruth()
{
    const qint64 seconds = qint64(envNumber("ZUD_ORACLE_SECONDS", 0));
    const quint64 lives = seconds ? std::numeric_limits<quint64>::max() : envNumber("ZUD_ORACLE_LIVES", 100);
    const quint64 firstSeed = envNumber("ZUD_ORACLE_SEED", seconds ? quint64(QDateTime::currentMSecsSinceEpoch()) : 1);
    // Kinds (or kind|form) counted and shown, not failed; ZUD_ORACLE_KNOWN
    // gives others ("" none).
    // - clock step not found: a wall-clock step between two stages, where the
    //   platform may wait any time, cannot be told from a wait.
    static const char kKnown[] = "clock step not found";
    const QStringList known = (qEnvironmentVariableIsSet("ZUD_ORACLE_KNOWN")
            ? qEnvironmentVariable("ZUD_ORACLE_KNOWN")
            : QString::fromLatin1(kKnown))
                                  .split(',', Qt::SkipEmptyParts);

    const bool verbose = qEnvironmentVariableIsSet("ZUD_ORACLE_VERBOSE");
    std::atomic<quint64> next { 0 };
    std::mutex lock;
    QMap<QString, int> livesPerForm;
    QMap<QString, QMap<QString, int>> mismatches; // kind -> form -> lives
    QMap<QString, QPair<quint64, Mismatch>> firstOf; // kind|form -> seed
    QStringList errors;
    QSet<QString> missing;
    QElapsedTimer clock;
    clock.start();
    auto worker = [&]() {
        for (;;) {
            const quint64 k = next++;
            if (k >= lives || (seconds && clock.elapsed() > seconds * 1000))
                return;
            const LifePlan plan = planFromSeed(firstSeed + k);
            const Outcome o = liveAndCheck(plan);
            std::lock_guard<std::mutex> hold(lock);
            for (const QString& m : o.missing)
                missing.insert(m);
            if (!o.error.isEmpty()) {
                errors.append(QStringLiteral("seed %1: %2").arg(plan.seed).arg(o.error));
                continue;
            }
            for (const Form& f : o.forms)
                ++livesPerForm[f.name];
            QSet<QString> counted;
            for (const Mismatch& m : o.mismatches) {
                if (verbose)
                    qInfo().noquote() << QStringLiteral("seed %1: %2 in %3: %4").arg(plan.seed).arg(m.kind, m.form, m.detail);
                const QString key = m.kind + '|' + m.form;
                if (!counted.contains(key))
                    ++mismatches[m.kind][m.form];
                counted.insert(key);
                if (!firstOf.contains(key))
                    firstOf.insert(key, { plan.seed, m });
            }
        }
    };
    const int threads = int(envNumber("ZUD_ORACLE_JOBS", 8));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();

    int total = 0;
    qInfo().noquote() << QStringLiteral("Read-back oracle: lives from seed %1 on, in %2 s").arg(firstSeed).arg(clock.elapsed() / 1000);
    for (auto it = livesPerForm.constBegin(); it != livesPerForm.constEnd(); ++it) {
        qInfo().noquote() << QStringLiteral("  %1 %2 lives").arg(it.key(), -18).arg(it.value());
        total = std::max(total, it.value());
    }
    for (const QString& m : qAsConst(missing))
        qInfo().noquote() << "  not made here (missing tool):" << m;
    if (mismatches.isEmpty())
        qInfo().noquote() << "  mismatches: none";
    QStringList failures;
    for (auto kind = mismatches.constBegin(); kind != mismatches.constEnd(); ++kind) {
        for (auto form = kind.value().constBegin(); form != kind.value().constEnd(); ++form) {
            const bool isKnown = known.contains(kind.key()) || known.contains(kind.key() + '|' + form.key());
            qInfo().noquote() << QStringLiteral("  mismatch %1 in %2: %3 lives%4")
                                     .arg(kind.key(), form.key())
                                     .arg(form.value())
                                     .arg(isKnown ? " (known, not failed)" : "");
            if (!isKnown)
                failures.append(kind.key() + '|' + form.key());
        }
    }
    for (const QString& e : qAsConst(errors))
        qWarning().noquote() << "  life not lived:" << e;
    QVERIFY2(total > 0, "no life was lived");
    // A life's timing is the host's own: a mismatch that its seed does not
    // show again in two more lives came of a timing the seed does not fix.
    // It is named, with its seed, and fails only where it comes back.
    QStringList onceOnly;
    QHash<quint64, QList<Outcome>> relived; // two more lives of each seed, lived once
    for (const QString& key : qAsConst(failures)) {
        const auto first = firstOf.value(key);
        if (!relived.contains(first.first))
            relived.insert(first.first,
                { liveAndCheck(planFromSeed(first.first)), liveAndCheck(planFromSeed(first.first)) });
        bool again = false;
        for (const Outcome& o : relived.value(first.first)) {
            for (const Mismatch& m : o.mismatches)
                again = again || (m.kind == first.second.kind && m.form == first.second.form);
        }
        if (!again) {
            qWarning().noquote() << QStringLiteral("mismatch %1 in %2 at seed %3, not seen again in two "
                                                   "more lives of that seed: %4")
                                        .arg(first.second.kind, first.second.form)
                                        .arg(first.first)
                                        .arg(first.second.detail);
            onceOnly.append(key);
        }
    }
    for (const QString& key : qAsConst(onceOnly))
        failures.removeAll(key);
    // Each failing kind: its first seed, shrunk (for a time, shared).
    QElapsedTimer shrinking;
    shrinking.start();
    const qint64 shrinkMs = qint64(envNumber("ZUD_ORACLE_SHRINK_SECONDS", 60)) * 1000;
    for (const QString& key : qAsConst(failures)) {
        const auto first = firstOf.value(key);
        QList<Mismatch> still { first.second };
        const qint64 left = std::max<qint64>(0, shrinkMs - shrinking.elapsed()) / std::max(1, int(failures.size()));
        const LifePlan smallest = shrink(planFromSeed(first.first), first.second, &still, left);
        qWarning().noquote() << QStringLiteral("mismatch %1 in %2 at seed %3; the smallest life that shows it:\n%4")
                                    .arg(first.second.kind, first.second.form)
                                    .arg(first.first)
                                    .arg(smallest.describe());
        for (const Mismatch& m : qAsConst(still))
            qWarning().noquote() << "    " << m.detail;
    }
    QVERIFY2(failures.isEmpty() && errors.isEmpty(), qPrintable(failures.join(", ")));
}

QTEST_GUILESS_MAIN(TestReadBackOracle)
#include "tst_readback_oracle.moc"
