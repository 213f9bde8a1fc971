// zudurered-host --log FILE --follow: a device's log read as it is written,
// from a file that grows or a pipe (adb logcat -v threadtime, journalctl -f
// -o short-precise, the same over ssh, with --log -). Each start-up is shown
// as it goes: where it begins, the live status as each stage starts, waits
// and ends, and its summary when it ends (the normal stage's ready line, or
// the next start-up's first line). The end of a pipe, or Ctrl-C (SIGINT,
// SIGTERM, SIGHUP), ends reading: what there is is written, with the chart
// and the trace of the last start-up, as a simulated run does.
//
// The log is read in a thread of its own, which hands each start-up's
// records to the event loop; on a terminal the status is kept on one line
// under the output, elsewhere each change is a line of its own.
#pragma once

#include "devicelog/devicelog.h"
#include "host/readback.h"
#include "run/livestatus.h"
#include "run/runmodel.h"

#include <QObject>

#include <memory>

class QThread;

namespace zudhost {

class LogFollower
{
public:
    explicit LogFollower(const ReadBackOptions& options);
    ~LogFollower();

    // Opens the log (on a pipe, this waits for its first bytes, which say
    // what the log is): 0, or the exit status of a log it cannot open.
    int open();
    // Reads until the log ends or interrupt(); returns the exit status: as
    // readBack()'s for the last start-up (kExitStageGaveUp for a stage of
    // any start-up shown that gave up), or the one interrupt() gave.
    int run();
    // Ends reading, from the event loop (a signal): what there is is written.
    void interrupt(int code, const QString& why);

private:
    struct LiveStartUp; // the start-up being shown
    void begin(int number, qint64 firstLine);
    void add(const StartUp& startUp, const Record& record);
    void end(const StartUp& startUp);
    void finished(const QString& error);
    void showSummary();

    ReadBackOptions m_options;
    Console m_console;
    bool m_terminal = false;
    QObject m_context; // where the reading thread's calls land
    std::unique_ptr<LogSource> m_source;
    QThread* m_thread = nullptr;
    std::unique_ptr<LiveStartUp> m_shown;
    RunModel m_last; // the last start-up, for the chart, the trace and the exit status
    StartUp m_lastStartUp; // its lines, without records: the lines cut, the time resolution
    QString m_lastTitle;
    QString m_lastTruncated;
    bool m_unread = false; // a start-up held lines it could not read whole
    bool m_gaveUp = false; // a start-up's stage gave up, or was refused or failed
    int m_interruptCode = 0;
    QString m_interruptWhy;
};

} // namespace zudhost
