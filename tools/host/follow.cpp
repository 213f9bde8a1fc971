#include "host/follow.h"

#include "chart/chart.h"
#include "cli/exitstatus.h"
#include "cli/interrupt.h"
#include "cli/message.h"
#include "cli/posted.h"
#include "devicelog/startupruns.h"
#include "host/readback_p.h"
#include "run/stages.h"
#include "run/summary.h"
#include "trace/trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace zudhost {

namespace {

// Entries read between two looks at the source's warnings under --follow.
constexpr qint64 kWarningsLookedAtEvery = 256;
// How often a file that does not exist yet is looked for, and the live
// status's clock moves.
constexpr int kLookForFileMs = 100;
constexpr int kTickMs = 1000;

// A start-up's lines without its records, to hand from thread to thread,
// with the log's time form so far.
StartUp linesOf(const StartUp& startUp, const DeviceLog& log)
{
    StartUp lines;
    lines.lines = startUp.lines;
    lines.firstLine = startUp.firstLine;
    lines.lastLine = startUp.lastLine;
    lines.placedByOrder = startUp.placedByOrder;
    lines.cutLines = startUp.cutLines;
    lines.clockSteps = startUp.clockSteps;
    lines.steppedAfter = startUp.steppedAfter;
    lines.source = startUp.source;
    lines.bootId = startUp.bootId;
    lines.form = log.form;
    lines.precisionMs = log.precisionMs;
    return lines;
}

QString which(int number)
{
    return number == 0 ? QStringLiteral("the start-up the log begins inside")
                       : QStringLiteral("start-up %1").arg(number);
}

QString startUpName(int number)
{
    return number == 0 ? QStringLiteral("The start-up the log begins inside")
                       : QStringLiteral("Start-up %1").arg(number);
}

// Whether the normal stage is ready: the start-up is complete, and its
// summary due.
bool complete(const RunModel& run)
{
    for (const StageRun& stage : run.stages) {
        if (stage.stage == stages::NormalStage && stage.readyAt >= 0)
            return true;
    }
    return false;
}

double processClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

struct LogFollower::LiveStartUp
{
    int number = -1;
    StartUp startUp; // its lines so far, without records
    StartUpRun built;
    double lastAt = -1; // the last record's time in the start-up
    QList<bool> told; // the model's stages told as ended
    int recoveriesBegun = 0; // told as begun
    int recoveriesEnded = 0; // told as ended, in order
    bool summarized = false;
    QString summary; // the summary as printed, for the update after it
};

LogFollower::LogFollower(const ReadBackOptions& options, std::function<double()> clock)
    : m_options(options),
      m_clock(clock ? std::move(clock) : std::function<double()>(&processClock)),
      m_console(options.quiet, !options.quiet && ::isatty(STDOUT_FILENO)),
      m_terminal(!options.quiet && ::isatty(STDOUT_FILENO))
{
}

LogFollower::~LogFollower()
{
    if (m_thread) {
        m_closing.store(true);
        m_source->stop();
        m_thread->wait();
        delete m_thread;
    }
}

// A file that is not there yet is waited for, as tail -F does; false when
// a signal ended the wait (its status in m_interruptCode).
bool LogFollower::waitForFile()
{
    if (m_options.log == QLatin1String("-") || QFileInfo::exists(m_options.log))
        return true;
    printMessage("zudurered-host: ",
        QStringLiteral("%1 does not exist yet: waiting for it (Ctrl-C ends)").arg(m_options.log));
    QEventLoop loop;
    Interrupts interrupts;
    QObject::connect(&interrupts, &Interrupts::received, &loop, [this, &loop](int signal) {
        m_interruptCode = exitCodeForSignal(signal);
        loop.exit(1);
    });
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [this, &loop] {
        if (QFileInfo::exists(m_options.log))
            loop.exit(0);
    });
    look.start(kLookForFileMs);
    return loop.exec() == 0;
}

int LogFollower::open()
{
    if (m_options.log == QLatin1String("-") && ::isatty(STDIN_FILENO))
        printMessage("zudurered-host: ",
            QStringLiteral("reading the log from the terminal: paste it, or pipe one in "
                           "(Ctrl-D ends it)"));
    const bool there = m_options.log == QLatin1String("-") || QFileInfo::exists(m_options.log);
    if (!waitForFile())
        return m_interruptCode;
    // A file that was not there when following began holds only news.
    if (!there)
        m_options.fromStart = true;
    QString error;
    m_source = openLog(m_options.log, &error, true);
    if (!m_source)
        return unreadable(QStringLiteral("--log %1: %2").arg(m_options.log, error));
    return 0;
}

int LogFollower::run()
{
    LogSource* source = m_source.get();
    QObject* context = &m_context;
    // At most kPending hand-overs wait for the event loop at once: a log
    // read faster than it is shown waits for it, rather than queue itself
    // whole in memory.
    auto post = [this, context](std::function<void()> f) {
        while (!m_pending.tryAcquire(1, 100)) {
            if (m_closing.load())
                return;
        }
        postTo(context, [this, f = std::move(f)] {
            m_pending.release();
            f();
        });
    };
    // A file is followed from its end: what it holds is read, not shown,
    // until the source reaches the end.
    if (!m_options.fromStart)
        m_catchingUp = source->setIdleHandler([this, post] { post([this] { caughtUp(); }); });
    if (!m_catchingUp)
        m_console.line(QStringLiteral("Following %1 from its start")
                           .arg(m_source->name()));
    m_thread = QThread::create([this, source, post] {
        // Nothing kept: the event loop builds each start-up from its records.
        DeviceLogReader reader(source->name(), -1);
        reader.onBegin = [&](int number, const StartUp& startUp) {
            const qint64 first = startUp.firstLine;
            post([this, number, first] { begin(number, first); });
        };
        reader.onRecord = [&](int, const StartUp& startUp, const Record& record) {
            const StartUp lines = linesOf(startUp, reader.log());
            post([this, lines, record] { add(lines, record); });
        };
        // Said as it is found: the start-up's lines after it are not read.
        reader.onClockStep = [&](int number, const StartUp&, const QString& step) {
            const QString warning
                = QStringLiteral("%1, %2: %3").arg(source->name(), which(number), step);
            post([warning] { warn(warning); });
        };
        reader.onEnd = [&](int, const StartUp& startUp) {
            const StartUp lines = linesOf(startUp, reader.log());
            post([this, lines] { end(lines); });
        };
        // Said as it happens: the lines after it are numbered on.
        source->setNoteHandler([post](const QString& note) { post([note] { warn(note); }); });
        // The source's warnings as they come (looked at every so many
        // entries: gathering them is not free), the rest at the end.
        int warned = 0;
        auto warnNew = [&] {
            const QStringList warnings = source->warnings();
            for (; warned < warnings.size(); ++warned) {
                const QString warning = warnings.at(warned);
                post([warning] { warn(warning); });
            }
        };
        LogEntry entry;
        bool ok = true;
        for (qint64 n = 1; ok && source->next(&entry); ++n) {
            ok = reader.add(entry);
            if (n % kWarningsLookedAtEvery == 0)
                warnNew();
        }
        warnNew();
        QString fault;
        if (!ok)
            fault = reader.error();
        else if (!source->error().isEmpty())
            fault = QStringLiteral("%1: %2").arg(source->name(), source->error());
        else if (!reader.finish(*source))
            fault = reader.error();
        post([this, fault] { finished(fault); });
    });
    m_tick = new QTimer(&m_context);
    QObject::connect(m_tick, &QTimer::timeout, &m_context, [this] { showStatus(); });
    m_tick->start(kTickMs);
    m_thread->start();
    return QCoreApplication::exec();
}

void LogFollower::interrupt(int code, const QString& why)
{
    if (m_interruptCode != 0 || !m_source)
        return;
    m_interruptCode = code;
    m_interruptWhy = why;
    m_source->stop(); // the reading thread ends the start-up and finishes
}

void LogFollower::begin(int number, qint64 firstLine)
{
    m_shown = std::make_unique<LiveStartUp>();
    m_shown->number = number;
    m_shown->startUp.firstLine = firstLine;
    if (m_catchingUp)
        return;
    m_console.line(number == 0
            ? QStringLiteral("The log begins inside a start-up, at line %1").arg(firstLine)
            : QStringLiteral("Start-up %1 begins at line %2").arg(number).arg(firstLine));
}

// A line for each stage that ended and each recovery that began or ended
// since the last record, in the summary's words.
void LogFollower::tellEnded(const RunModel& run, const QString& at)
{
    LiveStartUp& shown = *m_shown;
    for (int i = 0; i < run.stages.size(); ++i) {
        if (shown.told.size() <= i)
            shown.told.append(false);
        if (shown.told.at(i) || !run.stages.at(i).ended)
            continue;
        shown.told[i] = true;
        m_console.line(at + stageOutcome(run, i));
    }
    for (; shown.recoveriesBegun < run.recoveries.size(); ++shown.recoveriesBegun) {
        const Recovery& r = run.recoveries.at(shown.recoveriesBegun);
        m_console.line(at
            + QStringLiteral("%1 stopped: its recovery begins (disabled %2)")
                  .arg(r.service, r.disabled().join(QLatin1String(", "))));
    }
    while (shown.recoveriesEnded < run.recoveries.size()
        && !run.recoveries.at(shown.recoveriesEnded).open()) {
        const Recovery& r = run.recoveries.at(shown.recoveriesEnded++);
        m_console.line(at
            + QStringLiteral("%1 recovered: enabled %2 at %3")
                  .arg(r.service, r.enabled().join(QLatin1String(", ")), formatMs(r.endedAt)));
    }
}

void LogFollower::add(const StartUp& startUp, const Record& record)
{
    if (startUp.precisionMs >= 1000 && m_resolutionMs < 1000) // once, as the form is known
        warn(secondsOnlyWarning(m_source->name(), startUp.form, startUp.precisionMs));
    m_resolutionMs = startUp.precisionMs;
    const SecondsOnly seconds(m_resolutionMs);
    LiveStartUp& shown = *m_shown;
    shown.startUp = startUp;
    shown.built.add(record);
    shown.lastAt = record.t;
    m_lastRecordAt = m_clock();
    if (m_catchingUp)
        return;
    const RunModel& run = shown.built.building();
    tellEnded(run, QStringLiteral("[%1] ").arg(formatMs(record.t)));
    if (!shown.summarized && complete(run))
        showSummary(shown, shown.built.model());
    showStatus();
}

void LogFollower::warnEnded(const RunModel& run, const StartUp& startUp)
{
    // What the start-up does not tell, said as it ends, as a read-back says
    // it of the start-up it shows.
    warnUnread(run, m_source->name(), startUp.cutLines);
    warnWithoutDebugLines(run, m_source->name());
    m_unread = m_unread || !run.unread.isEmpty();
    m_gaveUp = m_gaveUp || run.stageGaveUp();
}

void LogFollower::end(const StartUp& startUp)
{
    m_resolutionMs = startUp.precisionMs;
    const SecondsOnly seconds(m_resolutionMs);
    std::unique_ptr<LiveStartUp> shown = std::move(m_shown);
    shown->startUp = startUp;
    m_last = shown->built.model();
    m_lastStartUp = startUp;
    m_lastTruncated = truncation(m_last, shown->built.preparing());
    if (!m_lastTruncated.isEmpty())
        m_lastTruncated += QStringLiteral(" (line %1)").arg(startUp.lastLine);
    m_lastTitle
        = QStringLiteral("%1, %2").arg(QFileInfo(m_source->name()).fileName(), which(shown->number));
    if (m_catchingUp) {
        ++m_passedOver;
        if (m_lastEnded) {
            m_before = m_lastEnded->built.model();
            m_hasBefore = true;
        }
        m_lastEnded = std::move(shown);
        return;
    }
    m_console.status(QString());
    if (!shown->summarized)
        showSummary(*shown, m_last);
    else
        showUpdate(*shown, m_last);
    warnEnded(m_last, startUp);
    m_before = m_last;
    m_hasBefore = true;
}

// The end of the file: the last start-up's summary, then live from there.
void LogFollower::caughtUp()
{
    if (!m_catchingUp)
        return;
    const SecondsOnly seconds(m_resolutionMs);
    m_catchingUp = false;
    const bool openComplete = m_shown && complete(m_shown->built.building());
    // The start-ups before the one whose summary comes first.
    const int earlier = m_passedOver - (m_lastEnded && !openComplete ? 1 : 0);
    m_console.line(QStringLiteral("Following %1 from its end%2 (--from-start shows the whole file)")
                       .arg(m_source->name(),
                           earlier > 0 ? QStringLiteral(", after %1 earlier start-up%2")
                                             .arg(earlier)
                                             .arg(earlier == 1 ? "" : "s")
                                       : QString()));
    if (m_lastEnded && !openComplete) {
        showSummary(*m_lastEnded, m_last);
        warnEnded(m_last, m_lastEnded->startUp);
    }
    m_lastEnded.reset();
    if (m_shown) {
        LiveStartUp& shown = *m_shown;
        m_console.line(QStringLiteral("%1 began at line %2")
                           .arg(startUpName(shown.number))
                           .arg(shown.startUp.firstLine));
        // What ended before the file's end, in the summary's words, with
        // their own times.
        tellEnded(shown.built.building(), QStringLiteral("  "));
        if (openComplete)
            showSummary(shown, shown.built.model());
    }
    showStatus();
}

void LogFollower::showStatus()
{
    if (m_catchingUp)
        return;
    const SecondsOnly seconds(m_resolutionMs);
    const double quiet = m_lastRecordAt >= 0 ? m_clock() - m_lastRecordAt : -1;
    QString text, key;
    if (!m_shown) {
        text = key = QStringLiteral("waiting for a start-up's first sequencer line");
    } else {
        const RunModel& run = m_shown->built.building();
        const RunModel* before = m_hasBefore ? &m_before : nullptr;
        const QString at = QStringLiteral("[%1] ").arg(formatMs(m_shown->lastAt));
        const QString live = liveStatus(run, quiet, before);
        text = live.isEmpty() ? QString() : at + live;
        // A line per change where there is no terminal: the quiet time
        // alone is no change, the stall is.
        const QString steady = liveStatus(run, quiet > longestBootWaitMs() ? quiet : -1, before);
        key = steady.isEmpty() ? QString()
                               : liveStatus(run, -1, before)
                + (steady == liveStatus(run, -1, before) ? QString() : QStringLiteral(" stalls"));
    }
    if (m_terminal) {
        m_console.status(text);
    } else if (key != m_statusShown) {
        m_statusShown = key;
        if (!text.isEmpty())
            m_console.line(text);
    }
}

void LogFollower::showSummary(LiveStartUp& shown, const RunModel& run)
{
    QString text;
    QTextStream out(&text);
    out << '\n' << startUpHeader(m_source->name(), which(shown.number), shown.startUp);
    if (!m_options.quiet) {
        out << '\n';
        printResolution(run, out);
    }
    const QString summary = formatSummary(run);
    out << summary;
    out.flush();
    m_console.out(text);
    shown.summarized = true;
    shown.summary = summary; // what an update after it tells is measured against
}

void LogFollower::showUpdate(const LiveStartUp& shown, const RunModel& run)
{
    const QString changes = summaryChanges(shown.summary, formatSummary(run));
    if (changes.isEmpty())
        return;
    m_console.out(QStringLiteral("\n%1, after its summary (to line %2):\n%3")
                      .arg(startUpName(shown.number))
                      .arg(shown.startUp.lastLine)
                      .arg(changes));
}

void LogFollower::finished(const QString& error)
{
    if (m_tick)
        m_tick->stop();
    m_console.status(QString());
    // Interrupted before the sequencer wrote anything: nothing to tell.
    if (!error.isEmpty() && !(m_interruptCode != 0 && m_lastTitle.isEmpty())) {
        QCoreApplication::exit(unreadable(error));
        return;
    }
    // The log ended (a pipe) before its end was reached as a followed file's.
    caughtUp();
    const SecondsOnly seconds(m_resolutionMs);
    int status = kExitDone;
    const QString name = m_source->name();
    if (!m_lastTitle.isEmpty()) {
        if (m_unread && m_interruptCode == 0)
            status = kExitFailed;
        QString fault;
        if (!m_options.chart.isEmpty() && !writeChart(m_last, m_options.chart, m_lastTitle, &fault))
            status = unwritten(fault);
        if (!m_options.trace.isEmpty()
            && !writeTrace(m_last, m_options.trace, m_lastTitle, &fault, m_lastStartUp.precisionMs))
            status = unwritten(fault);
    }
    // Read up to its wall clock's step, as a read-back of it would say.
    if (!m_lastStartUp.clockSteps.isEmpty() && m_interruptCode == 0 && status == kExitDone)
        status = kExitFailed;
    if (m_interruptCode != 0) {
        printMessage("zudurered-host: ",
            name + QLatin1String(": ") + m_interruptWhy
                + (m_lastTruncated.isEmpty() ? QString() : QLatin1String(": ") + m_lastTruncated));
        status = m_interruptCode;
    } else if (!m_lastTruncated.isEmpty()) {
        warn(QStringLiteral("%1: the start-up is truncated: %2; the summary shows what is there")
                 .arg(name, m_lastTruncated));
        if (status == kExitDone)
            status = kExitFailed;
    }
    if (m_gaveUp && (status == kExitDone || status == kExitFailed))
        status = kExitStageGaveUp;
    QCoreApplication::exit(status);
}

} // namespace zudhost
