// Reading the sequencer's lines back from a log captured on a device.
//
// A device log holds the sequencer's lines (texts starting with "[exeSVC]")
// among any others. Each line may start with a time prefix in one of these
// forms. The form is that of the first sequencer line that has a prefix;
// every later prefix must be in the same form, and a line without one after
// it is placed by order (see below):
//
//   journalctl -o short-precise      Dec 23 17:13:35.123456 host app[812]: ...
//   journalctl -o short-iso-precise  2026-12-23T17:13:35.123456+0000 host app[812]: ...
//   journalctl -o short-monotonic    [    5.123456] host app[812]: ...
//   seconds.fraction (kernel style)  [    5.123456] ...   or   5.123456 ...
//   ISO 8601 date-time               2026-12-23T17:13:35.123 ...  (also with a blank for T)
//   Android logcat                   12-23 17:13:35.123   812   830 D exesvc  : ...
//                    (or -v time)    12-23 17:13:35.123 D/exesvc(  812): ...
//          (a bug report's, -v uid)  12-23 17:13:35.123  1000   812   830 D exesvc  : ...
//
// Qt's own output under QT_MESSAGE_PATTERN is one of these: %{time process}
// and %{time boot} write seconds.fraction, %{time yyyy-MM-ddTHH:mm:ss.zzz}
// an ISO date-time. After the time, Qt's %{type} gives the level and
// "%{function}:%{line}" the function and the source line. The pattern to set
// on the device:
//
//   QT_MESSAGE_PATTERN="%{time process} %{type} %{function}:%{line} %{message}"
//
// Where the log does not give the level, a sequencer line whose text starts
// with "line: N" is critical (only critical lines carry that marker) and
// every other one is debug.
//
// A line without a time prefix takes its time from the time-of-day item that
// the stage entry, ready and done lines carry (QTime("17:13:35.123")); lines between
// them, and all lines when neither exists, are placed by order: they take the
// time of the timed line before them and are counted as such.
//
// Each start-up begins with resume preparation's tracer line; the log is split
// there and every start-up's times count from its own first line.
// A structured entry (LogEntry::structured: the journal's own files, its
// JSON or export form) has no prefix: its time is its monotonic time, else
// its wall-clock time, in microseconds; its level comes from its syslog
// priority as Qt writes to the journal (critical 2, warning 4, info 6, debug
// 7; 0 and 1 read as fatal, 3 as critical, 5 as info); and a change of its
// boot ID begins a new start-up, as resume preparation's first line does
// (a start-up whose first lines the journal lost is still numbered); a
// boot's entries are one start-up wherever they stand, others between them
// (two journals merged by their wall clocks). A stray entry of a boot no
// other entry around it carries is read as of the boot around it
// (StrayEntries, before the reader).
//
// Sequencer lines before the first start-up's first line are a fragment of a
// start-up the log begins inside (it was rotated, or captured late): it is
// not numbered as a start-up.
#pragma once

#include "devicelog/logsource.h"
#include "run/record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zudhost {

struct StartUp
{
    int number = 0; // from 1; 0: the fragment a log begins inside
    // The sequencer's lines, kind Log, t in ms from the first; empty for a
    // start-up not asked for.
    QList<Record> records;
    int lines = 0; // the sequencer's lines
    qint64 firstLine = 0; // 1-based line numbers in the file (entry numbers)
    qint64 lastLine = 0;
    int placedByOrder = 0; // records without a time of their own
    QList<qint64> cutLines; // lines the source kept only the start of (LogEntry::cut)
    // Where its wall clock stepped, as a warning: the start-up is read up
    // to the line before the step (steppedAfter; 0: it did not step).
    QStringList clockSteps;
    qint64 steppedAfter = 0;
    // Where it was read: the log (an archive's member: "bundle:member"), its
    // time form and resolution, and its journal boot (empty: none given).
    QString source;
    QString form;
    double precisionMs = 0;
    QByteArray bootId;
};

struct DeviceLog
{
    QString form; // the time prefix form, "journalctl -o short-precise", ...
    double precisionMs = 0; // the prefix's resolution; 0: no time prefix
    // The whole start-ups, in the order they began: every one up to
    // kIndexed, and after those only the one asked for and the last (a
    // log of millions of start-ups is indexed in bounded memory).
    QList<StartUp> startUps;
    int count = 0; // the whole start-ups
    static constexpr int kIndexed = 10000;
    // Start-up number (from 1) where the index holds it; null otherwise.
    const StartUp* find(int number) const;
    // The start-up the log begins inside, before the first whole one; lines
    // 0: the log begins with a start-up. Its records are kept only when the
    // last start-up is asked for and the log holds no whole one.
    StartUp fragment;
    qint64 otherLines = 0; // lines that are not the sequencer's
    QStringList warnings; // the source's (LogSource::warnings())
};

// The reader: takes a log's entries one at a time and keeps only the
// start-up asked for, so that a log of any size reads in bounded memory.
class DeviceLogReader
{
public:
    // keep: the start-up whose records are kept (from 1; 0: the last; -1:
    // none), and indexed however many come before it. With onRecord set,
    // no records are kept: the view takes each as it is placed.
    explicit DeviceLogReader(const QString& name, int keep = 0);
    ~DeviceLogReader();

    // False, with error(), for input it cannot read (see readDeviceLog()).
    bool add(const LogEntry& entry);
    // The entries from here on are of another log (the next member of an
    // archive, LogEntry::newLog): a start-up ends with the log it is in, each
    // log has its own time form, and lines before a log's first start-up
    // are a fragment, not numbered (DeviceLog::fragment keeps the first).
    void beginLog(const QString& name);
    // At the log's end, with the source it was read from: the lines it
    // passed over count with the others, and a log of nothing but parts it
    // could not read (its warnings()) is not called empty.
    bool finish(const LogSource& source);
    QString error() const;
    // What is read so far; whole after finish().
    const DeviceLog& log() const;

    // For a view of a log as it is read, called from add() and finish():
    // a start-up's first line (number from 1; 0: the fragment the log
    // begins inside), each record as it is placed (with its start-up so
    // far), and a start-up's end (the next one's first line, or the log's
    // end), with its records whether kept or not.
    std::function<void(int number, const StartUp& startUp)> onBegin;
    // Where a start-up's wall clock steps, as it is found: the warning that
    // StartUp::clockSteps gets.
    std::function<void(int number, const StartUp& startUp, const QString& step)> onClockStep;
    std::function<void(int number, const StartUp& startUp, const Record& record)> onRecord;
    std::function<void(int number, const StartUp& startUp)> onEnd;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Hands every entry of the source to the reader, each log of a bundle
// begun as its own, and finishes it. False with *error as readDeviceLog().
bool readEntries(LogSource& source, DeviceLogReader& reader, QString* error);

// Reads a device log from its source. Returns false with a message naming
// the source (and the line, where there is one) for input it cannot read:
// nothing in it, no sequencer line, a time prefix it cannot read, lines out
// of time order within a start-up, or a fault of the source. Only start-up
// number keep (from 1; 0: the last) keeps its records, so that a long log's
// other start-ups are not kept once read.
// The warning a log to the second gets once (empty for a finer one): what
// it tells is good to a second at most.
// Why a start-up whose wall clock stepped is cut short where it is ("the
// wall clock steps after line 64: what comes after is unknown"); empty for
// one that did not step.
QString clockStepCut(const StartUp& startUp);

QString secondsOnlyWarning(const QString& name, const QString& form, double precisionMs);

bool readDeviceLog(LogSource& source, DeviceLog* log, QString* error, int keep = 0);
// The same for a text log in memory.
bool readDeviceLog(
    const QByteArray& data, const QString& fileName, DeviceLog* log, QString* error, int keep = 0);

} // namespace zudhost
