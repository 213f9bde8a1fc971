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
// the stage entry and ready lines carry (QTime("17:13:35.123")); lines between
// them, and all lines when neither exists, are placed by order: they take the
// time of the timed line before them and are counted as such.
//
// Each start-up begins with resume preparation's tracer line; the log is split
// there and every start-up's times count from its own first line.
#pragma once

#include "timeline.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zudhost {

struct DeviceBoot
{
    // The sequencer's lines, kind Log, t in ms from the first; empty for a
    // start-up not asked for.
    QList<Record> records;
    int lines = 0; // the sequencer's lines
    int firstLine = 0; // 1-based line numbers in the file
    int lastLine = 0;
    int placedByOrder = 0; // records without a time of their own
};

struct DeviceLog
{
    QString form; // the time prefix form, "journalctl -o short-precise", ...
    double precisionMs = 0; // the prefix's resolution; 0: no time prefix
    QList<DeviceBoot> boots; // in file order
    int otherLines = 0; // lines that are not the sequencer's
};

// Reads a device log. Returns false with a message naming the file (and the
// line, where there is one) for input it cannot read: no sequencer line, a
// time prefix it cannot read, lines out of time order within a start-up.
// Only start-up number keep (from 1; 0: the last) keeps its records, so that
// a long log's other start-ups are not kept once read.
bool readDeviceLog(
    const QByteArray& data, const QString& fileName, DeviceLog* log, QString* error, int keep = 0);

} // namespace zudhost
