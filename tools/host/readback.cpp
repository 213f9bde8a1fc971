#include "host/readback.h"
#include "host/readback_p.h"

#include "chart/chart.h"
#include "cli/exitstatus.h"
#include "cli/message.h"
#include "devicelog/devicelog.h"
#include "devicelog/startupruns.h"
#include "devicelog/textlogsource.h"
#include "host/run.h"
#include "run/runmodel.h"
#include "run/summary.h"
#include "trace/trace.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <memory>

namespace zudhost {

int unreadable(const QString& text)
{
    printMessage("zudurered-host: ", text);
    return kExitBadInput;
}

int unwritten(const QString& text)
{
    printMessage("zudurered-host: ", text);
    return kExitUnwritten;
}

void warn(const QString& text)
{
    printMessage("warning: ", text);
}

QString precisionText(double ms)
{
    if (ms <= 0)
        return QStringLiteral("no times");
    if (ms >= 1000)
        return QStringLiteral("to the second");
    if (ms >= 1)
        return QStringLiteral("to %1 ms").arg(ms);
    return QStringLiteral("to %1 µs").arg(ms * 1000);
}

// What the log could not tell, each line named once.
void warnUnread(const RunModel& run, const QString& file, const QList<qint64>& readerCut)
{
    for (qint64 line : readerCut)
        warn(QStringLiteral("%1:%2: the line is longer than %3 MiB: read to there, what it "
                            "tells after is unknown")
                 .arg(file)
                 .arg(line)
                 .arg(TextLogSource::kLineLimit >> 20));
    for (const UnreadLine& u : run.unread) {
        if (readerCut.contains(u.logLine))
            continue; // cut by the reader's own limit, and said so
        const QString where = QStringLiteral("%1:%2").arg(file).arg(u.logLine);
        if (!u.cut)
            warn(QStringLiteral("%1: a sequencer line of a shape none of the library's lines has "
                                "(another version of the library?): ignored")
                     .arg(where));
        else if (u.entry.isEmpty())
            warn(QStringLiteral("%1: a sequencer line is cut after %2 bytes: which line it was, "
                                "and what it tells, is unknown")
                     .arg(where)
                     .arg(u.bytes));
        else
            warn(QStringLiteral("%1: the sequencer's %2 is cut after %3 bytes: %4")
                     .arg(where, u.entry)
                     .arg(u.bytes)
                     .arg(u.lost));
    }
    if (run.unreadOthers > 0)
        warn(QStringLiteral("%1: %2 more sequencer lines cut or of a shape none of the library's "
                            "lines has, the first at line %3: not named")
                 .arg(file)
                 .arg(run.unreadOthers)
                 .arg(run.firstUnreadOther));
}

void warnWithoutDebugLines(const RunModel& run, const QString& file)
{
    if (!run.knows.debugLines)
        warn(QStringLiteral("%1: the start-up holds none of the sequencer's debug lines (written "
                            "with debug output off?): its stages, loads, service starts and "
                            "recoveries are unknown")
                 .arg(file));
}

QString startUpHeader(const QString& name, const QString& which, const StartUp& startUp)
{
    // The journal's forms number entries, and their times are no prefix.
    const bool entries = !startUp.bootId.isEmpty();
    return QStringLiteral("Read back from %1: %2 (%3 %4-%5), time%6: %7, %8\n")
        .arg(name, which, entries ? QStringLiteral("entries") : QStringLiteral("lines"))
        .arg(startUp.firstLine)
        .arg(startUp.lastLine)
        .arg(entries ? QString() : QStringLiteral(" prefix"), startUp.form,
            precisionText(startUp.precisionMs));
}

namespace {

// The start-up a read-back shows, and what the log says around it.
struct ReadStartUp
{
    const StartUp* startUp = nullptr;
    const StartUp* fragment = nullptr; // the one the log begins inside
    QString name; // the log, or the bundle's member it is in
    int index = 0; // of the whole start-ups
    int count = 0; // whole start-ups; 0: the fragment is shown
    QString inside; // "the log begins inside a start-up, at line N", or empty
};

// The run of the start-up shown, built as its records are read, so that
// no start-up's records are held: the one asked for (or, with the last
// asked for, each until a later one ends), and the fragment the log begins
// inside, shown when it holds no whole one.
struct Built
{
    RunModel run;
    bool preparing = false;
};

class Building
{
public:
    explicit Building(int keep) : m_keep(keep) { }
    void attach(DeviceLogReader* reader)
    {
        reader->onBegin = [this](int number, const StartUp&) {
            if (wants(number))
                m_open[number] = std::make_unique<StartUpRun>();
        };
        reader->onRecord = [this](int number, const StartUp&, const Record& record) {
            const auto it = m_open.find(number);
            if (it != m_open.end())
                it->second->add(record);
        };
        reader->onEnd = [this](int number, const StartUp&) {
            const auto it = m_open.find(number);
            if (it == m_open.end())
                return;
            Built built { it->second->model(), it->second->preparing() };
            m_open.erase(it);
            if (number == 0) {
                m_fragment = std::move(built);
                m_fragmentDone = true;
            } else if (number > m_number) {
                m_wanted = std::move(built);
                m_number = number;
            }
        };
    }
    // The run of start-up number (0: the fragment).
    const Built& of(int number) const { return number == 0 ? m_fragment : m_wanted; }

private:
    bool wants(int number) const
    {
        return number == 0 ? !m_fragmentDone : m_keep == 0 || m_keep == number;
    }
    int m_keep;
    std::map<int, std::unique_ptr<StartUpRun>> m_open;
    Built m_wanted;
    int m_number = 0;
    Built m_fragment;
    bool m_fragmentDone = false;
};

// Reads the log chosen into *log, the source's warnings said; false with
// the exit status when it gives no start-up to show.
bool readChosen(const ReadBackOptions& options, const ChosenLog& chosen, DeviceLog* log,
    Building* building, int* status)
{
    LogSource& source = *chosen.source;
    QString error;
    DeviceLogReader reader(source.name(), chosen.keep);
    building->attach(&reader);
    const bool read = readEntries(source, reader, &error);
    *log = reader.log();
    log->warnings = source.warnings();
    // What the source passed over says why a log may read as it does.
    for (const QString& warning : qAsConst(log->warnings))
        warn(warning);
    if (!read) {
        // A boot the log does not hold is named as such, not as a log
        // without the sequencer's lines.
        const QString missing = chosen.missing();
        if (!missing.isEmpty() && source.error().isEmpty()) {
            *status = unreadable(missing);
            return false;
        }
        // A journal's boot without the sequencer's lines is named as such.
        const bool none = log->startUps.isEmpty() && log->fragment.lines == 0;
        if (none && source.error().isEmpty() && !chosen.boot().isEmpty())
            error = QStringLiteral("--boot %1: %2 holds no sequencer line in the journal's %3")
                        .arg(options.startUp.text(), source.name(), chosen.boot());
        *status = unreadable(error);
        return false;
    }
    const QString missing = chosen.missing();
    if (!missing.isEmpty()) {
        *status = unreadable(missing);
        return false;
    }
    return true;
}

// The start-up asked for, or the fragment when the log holds no whole one;
// false with the exit status when the log holds fewer than asked for.
bool choose(const ReadBackOptions& options, const ChosenLog& chosen, const DeviceLog& log,
    ReadStartUp* shown, int* status)
{
    const LogSource& source = *chosen.source;
    const int count = log.count;
    const StartUp& fragment = log.fragment;
    // In a bundle, the member that begins inside one is named.
    const QString inside = fragment.lines == 0 ? QString()
        : fragment.source.isEmpty() || fragment.source == source.name()
        ? QStringLiteral("the log begins inside a start-up, at line %1").arg(fragment.firstLine)
        : QStringLiteral("%1 begins inside a start-up, at line %2")
              .arg(fragment.source)
              .arg(fragment.firstLine);
    if (chosen.keep > count) {
        *status = unreadable(
            QStringLiteral("--boot %1: %2 holds %3 start-up%4%5")
                .arg(options.startUp.text())
                .arg(options.startUp.hasInBoot ? source.name() + QStringLiteral("'s boot") : source.name())
                .arg(count == 0 ? QStringLiteral("no whole") : QString::number(count))
                .arg(count == 1 ? "" : "s")
                .arg(inside.isEmpty() ? QString() : QLatin1String(" (") + inside + ')'));
        return false;
    }
    shown->count = count;
    shown->inside = inside;
    shown->fragment = &fragment;
    // With no whole start-up, the fragment is all there is to show.
    shown->index = chosen.keep > 0 ? chosen.keep - 1 : count - 1;
    shown->startUp = count == 0 ? &fragment : log.find(shown->index + 1);
    // A bundle's start-up is named after the member it is in.
    shown->name = shown->startUp->source.isEmpty() ? source.name() : shown->startUp->source;
    return true;
}

// Which start-up of how many (even when quiet), then what resume
// preparation did, then the summary.
void printReadBack(const ReadBackOptions& options, const ChosenLog& chosen, const ReadStartUp& shown,
    const RunModel& run, QTextStream& out)
{
    const StartUp& startUp = *shown.startUp;
    out << startUpHeader(shown.name,
        shown.count == 0
            ? QStringLiteral("no whole start-up")
            : QStringLiteral("start-up %1 of %2").arg(shown.index + 1).arg(shown.count),
        startUp);
    const QString journalBoot = chosen.boot();
    if (!journalBoot.isEmpty())
        out << "  The journal's " << journalBoot << '\n';
    else if (!startUp.bootId.isEmpty())
        out << "  The journal's boot " << startUp.bootId << '\n';
    if (!shown.inside.isEmpty())
        out << "  " << shown.inside.at(0).toUpper() << shown.inside.mid(1) << " (lines "
            << shown.fragment->firstLine << "-" << shown.fragment->lastLine
            << "): not counted as a start-up\n";
    if (!options.quiet) {
        if (startUp.placedByOrder > 0)
            out << "  " << startUp.placedByOrder << " of " << startUp.lines
                << " sequencer lines carry no time of their own: placed by order, at the time "
                   "of the line before\n";
        out << "  Times are from the start-up's first sequencer line; what a log does not tell "
               "is shown as unknown\n\n";
        printResolution(run, out);
    }
    out << formatSummary(run);
    out.flush();
}

// The warnings of what the start-up does not tell; its exit status: 1 where
// the log does not hold it whole, else 0.
int warnReadBack(const ReadStartUp& shown, const RunModel& run, bool preparing)
{
    const StartUp& startUp = *shown.startUp;
    int status = kExitDone;
    if (shown.count == 0) {
        warn(QStringLiteral("%1: %2, and holds no whole one; the summary shows what is there")
                 .arg(shown.name, shown.inside));
        status = kExitFailed;
    }
    warnUnread(run, shown.name, startUp.cutLines);
    if (!run.unread.isEmpty())
        status = kExitFailed;
    const QString seconds = secondsOnlyWarning(shown.name, startUp.form, startUp.precisionMs);
    if (!seconds.isEmpty())
        warn(seconds);
    for (const QString& step : startUp.clockSteps) {
        warn(shown.name + QStringLiteral(": ") + step);
        status = kExitFailed;
    }
    warnWithoutDebugLines(run, shown.name);
    // A fragment has no resume preparation to wait for.
    const QString truncated = truncation(run, preparing);
    if (!truncated.isEmpty()) {
        warn(QStringLiteral("%1: the start-up is truncated: %2 (line %3); the summary shows "
                            "what is there")
                 .arg(shown.name, truncated)
                 .arg(startUp.lastLine));
        status = kExitFailed;
    }
    return status;
}

} // namespace

int readBack(const ReadBackOptions& options, QTextStream& out)
{
    QString error;
    ChosenLog chosen;
    if (!openChosen(options.log, options.startUp, &chosen, &error))
        return unreadable(error);
    DeviceLog log;
    ReadStartUp shown;
    int status = kExitDone;
    Building building(chosen.keep);
    if (!readChosen(options, chosen, &log, &building, &status)
        || !choose(options, chosen, log, &shown, &status))
        return status;

    const Built& built = building.of(shown.count == 0 ? 0 : shown.index + 1);
    const bool preparing = built.preparing;
    const RunModel& run = built.run;
    // A log to the second tells its times to the second, wherever they are written.
    const SecondsOnly seconds(shown.startUp->precisionMs);
    printReadBack(options, chosen, shown, run, out);
    status = warnReadBack(shown, run, preparing);
    // What the source lost (a check that does not match, a cut) is said
    // above with the source's warnings; the start-up shown may lack it.
    if (status == 0 && chosen.source->damaged())
        status = 1;
    if (run.stageGaveUp())
        status = kExitStageGaveUp;

    const QString file = QFileInfo(shown.name).fileName();
    const QString title = shown.count == 0
        ? QStringLiteral("%1, no whole start-up").arg(file)
        : QStringLiteral("%1, start-up %2 of %3").arg(file).arg(shown.index + 1).arg(shown.count);
    if (!options.chart.isEmpty() && !writeChart(run, options.chart, title, &error))
        status = unwritten(error);
    if (!options.trace.isEmpty()
        && !writeTrace(run, options.trace, title, &error, shown.startUp->precisionMs))
        status = unwritten(error);
    return status;
}

} // namespace zudhost
