// What --log and --log --follow print alike.
#pragma once

#include "devicelog/devicelog.h"
#include "run/resolutionreport.h"
#include "run/runmodel.h"

#include <QString>

class QTextStream;

namespace zudhost {

// A message on stderr: "zudurered-host: text", returning exit status 2; and
// "warning: text".
int unreadable(const QString& text);
// The message of a chart or trace it could not write, returning
// kExitUnwritten: the status a run gives for one too.
int unwritten(const QString& text);
void warn(const QString& text);
// "to 1 ms", "to 1 µs", "no times".
QString precisionText(double ms);
// "Read back from NAME: WHICH (lines a-b), time prefix: FORM, to 1 ms\n"
// (entries, and "time", for a journal's start-up), from the start-up's form.
QString startUpHeader(const QString& name, const QString& which, const StartUp& startUp);
// A warning for each line the start-up's run could not read whole: those
// the reader cut at its own limit on a line's length named as such, once.
void warnUnread(const RunModel& run, const QString& file, const QList<qint64>& readerCut = {});
// The warning of a start-up without any of the sequencer's debug lines, whose
// stages, loads, service starts and recoveries are then unknown; nothing for
// one with them.
void warnWithoutDebugLines(const RunModel& run, const QString& file);

} // namespace zudhost
