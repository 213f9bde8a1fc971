// zudurered-host --log FILE --follow: a device's log read as it is written,
// from a file that grows or a pipe (adb logcat -v threadtime, journalctl -f
// -o short-precise, the same over ssh, with --log -), as a boot console. Each
// start-up is shown as it goes: where it begins, the live status (what each
// running stage waits for, how long the log has been quiet, a stage that
// stalls), a line as each stage ends and each recovery begins and ends, its
// summary once, when it is complete (the normal stage's ready line, else as
// it ends), and what came after the summary as an update, never a second
// summary. A file is followed from its end, after its last start-up's
// summary, unless --from-start. The end of a pipe, or Ctrl-C (SIGINT,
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
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QTimer;

namespace zudhost {

class LogFollower
{
public:
    // clock: milliseconds on a monotonic clock, for how long the log has
    // been quiet (null: the process's own).
    explicit LogFollower(const ReadBackOptions& options, std::function<double()> clock = {});
    ~LogFollower();

    // Opens the log (on a pipe, this waits for its first bytes, which say
    // what the log is; a file that does not exist yet is waited for, as
    // tail -F does): 0, or the exit status of a log it cannot open (or of a
    // signal that ended the wait).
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
    void caughtUp();
    void finished(const QString& error);
    void tellEnded(const RunModel& run, const QString& at);
    void showStatus();
    void showSummary(LiveStartUp& shown, const RunModel& run);
    void showUpdate(const LiveStartUp& shown, const RunModel& run);
    void warnEnded(const RunModel& run, const StartUp& startUp);
    bool waitForFile();

    ReadBackOptions m_options;
    std::function<double()> m_clock;
    Console m_console;
    bool m_terminal = false;
    QObject m_context; // where the reading thread's calls land
    std::unique_ptr<LogSource> m_source;
    QThread* m_thread = nullptr;
    QTimer* m_tick = nullptr; // the live status's clock
    std::unique_ptr<LiveStartUp> m_shown;
    // On a file, until its end is reached: start-ups are read, not shown.
    bool m_catchingUp = false;
    int m_passedOver = 0; // start-ups read while catching up, not shown
    std::unique_ptr<LiveStartUp> m_lastEnded; // the last start-up that ended while catching up
    RunModel m_before; // the start-up before the one shown, for what its stages waited for
    bool m_hasBefore = false;
    double m_lastRecordAt = -1; // on m_clock
    QString m_statusShown; // without the quiet time: what a non-terminal printed last
    RunModel m_last; // the last start-up, for the chart, the trace and the exit status
    StartUp m_lastStartUp; // its lines, without records: the lines cut, the time resolution
    double m_resolutionMs = 0; // the log's time resolution so far
    QString m_lastTitle;
    QString m_lastTruncated;
    bool m_unread = false; // a start-up held lines it could not read whole
    bool m_gaveUp = false; // a start-up's stage gave up, or was refused or failed
    int m_interruptCode = 0;
    // Hand-overs from the reading thread not yet taken by the event loop.
    static constexpr int kPending = 4096;
    QSemaphore m_pending { kPending };
    std::atomic<bool> m_closing { false }; // the loop is gone: nothing more is handed over
    QString m_interruptWhy;
};

} // namespace zudhost
