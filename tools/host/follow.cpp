#include "host/follow.h"

#include "chart/chart.h"
#include "cli/exitstatus.h"
#include "cli/message.h"
#include "cli/posted.h"
#include "devicelog/startupruns.h"
#include "host/readback_p.h"
#include "run/stages.h"
#include "run/summary.h"
#include "trace/trace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace zudhost {

namespace {

// Entries read between two looks at the source's warnings under --follow.
constexpr qint64 kWarningsLookedAtEvery = 256;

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

} // namespace

struct LogFollower::LiveStartUp
{
    int number = -1;
    StartUp startUp; // its lines so far, without records
    StartUpRun built;
    QList<bool> told; // the model's stages told as ended
    QString status;
    bool summarized = false;
    bool changed = false; // records since the summary
};

LogFollower::LogFollower(const ReadBackOptions& options)
    : m_options(options),
      m_console(options.quiet, !options.quiet && ::isatty(STDOUT_FILENO)),
      m_terminal(!options.quiet && ::isatty(STDOUT_FILENO))
{
}

LogFollower::~LogFollower()
{
    if (m_thread) {
        m_source->stop();
        m_thread->wait();
        delete m_thread;
    }
}

int LogFollower::open()
{
    QString error;
    m_source = openLog(m_options.log, &error, true);
    if (!m_source)
        return unreadable(QStringLiteral("--log %1: %2").arg(m_options.log, error));
    return 0;
}

int LogFollower::run()
{
    LogSource* source = m_source.get();
    m_thread = QThread::create([this, source] {
        QObject* context = &m_context;
        auto post = [context](std::function<void()> f) { postTo(context, std::move(f)); };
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
    m_console.line(number == 0
            ? QStringLiteral("The log begins inside a start-up, at line %1").arg(firstLine)
            : QStringLiteral("Start-up %1 begins at line %2").arg(number).arg(firstLine));
}

void LogFollower::add(const StartUp& startUp, const Record& record)
{
    LiveStartUp& shown = *m_shown;
    shown.startUp = startUp;
    shown.built.add(record);
    shown.changed = true;
    const RunModel& run = shown.built.building();
    const QString at = QStringLiteral("[%1] ").arg(formatMs(record.t));
    for (int i = 0; i < run.stages.size(); ++i) {
        if (shown.told.size() <= i)
            shown.told.append(false);
        const StageRun& stage = run.stages.at(i);
        if (shown.told.at(i) || !stage.ended)
            continue;
        shown.told[i] = true;
        const QString held = heldByText(run, stage);
        m_console.line(at + (held.isEmpty() ? stage.name + QLatin1String(" ended") : held));
    }
    const QString status = liveStatus(run);
    if (m_terminal)
        m_console.status(status.isEmpty() ? QString() : at + status);
    else if (status != shown.status && !status.isEmpty())
        m_console.line(at + status);
    shown.status = status;

    if (shown.summarized)
        return;
    for (const StageRun& stage : run.stages) {
        if (stage.stage == stages::NormalStage && stage.readyAt >= 0) {
            showSummary();
            return;
        }
    }
}

void LogFollower::end(const StartUp& startUp)
{
    LiveStartUp& shown = *m_shown;
    shown.startUp = startUp;
    if (!shown.summarized || shown.changed)
        showSummary();
    m_last = shown.built.model();
    m_lastStartUp = startUp;
    // What the start-up does not tell, said as it ends, as a read-back says
    // it of the start-up it shows.
    warnUnread(m_last, m_source->name(), startUp.cutLines);
    warnWithoutDebugLines(m_last, m_source->name());
    m_unread = m_unread || !m_last.unread.isEmpty();
    m_gaveUp = m_gaveUp || m_last.stageGaveUp();
    m_lastTruncated = truncation(m_last, shown.built.preparing());
    if (!m_lastTruncated.isEmpty())
        m_lastTruncated += QStringLiteral(" (line %1)").arg(startUp.lastLine);
    m_lastTitle
        = QStringLiteral("%1, %2").arg(QFileInfo(m_source->name()).fileName(), which(shown.number));
}

void LogFollower::showSummary()
{
    LiveStartUp& shown = *m_shown;
    const RunModel run = shown.built.model();
    QString text;
    QTextStream out(&text);
    out << '\n' << startUpHeader(m_source->name(), which(shown.number), shown.startUp);
    if (!m_options.quiet) {
        out << '\n';
        printResolution(run, out);
    }
    out << formatSummary(run);
    out.flush();
    m_console.out(text);
    shown.summarized = true;
    shown.changed = false;
}

void LogFollower::finished(const QString& error)
{
    // Interrupted before the sequencer wrote anything: nothing to tell.
    if (!error.isEmpty() && !(m_interruptCode != 0 && !m_shown)) {
        QCoreApplication::exit(unreadable(error));
        return;
    }
    int status = kExitDone;
    const QString name = m_source->name();
    if (m_shown) {
        if (m_unread && m_interruptCode == 0)
            status = kExitFailed;
        QString fault;
        if (!m_options.chart.isEmpty() && !writeChart(m_last, m_options.chart, m_lastTitle, &fault))
            status = unwritten(fault);
        if (!m_options.trace.isEmpty()
            && !writeTrace(m_last, m_options.trace, m_lastTitle, &fault, m_lastStartUp.precisionMs))
            status = unwritten(fault);
    }
    if (m_interruptCode != 0) {
        printMessage("zudurered-host: ",
            name + QLatin1String(": ") + m_interruptWhy
                + (m_lastTruncated.isEmpty() ? QString() : QLatin1String(": ") + m_lastTruncated));
        status = m_interruptCode;
    } else if (!m_lastTruncated.isEmpty()) {
        warn(QStringLiteral("%1: the start-up is truncated: %2; the summary shows what is there")
                 .arg(name, m_lastTruncated));
        if (status == 0)
            status = kExitFailed;
    }
    if (m_gaveUp && (status == kExitDone || status == kExitFailed))
        status = kExitStageGaveUp;
    QCoreApplication::exit(status);
}

} // namespace zudhost
