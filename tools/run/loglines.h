// Log lines told to a RunBuilder as facts, each line read through the
// library's vocabulary (linereader.h). A device's log has nothing but its
// lines: they alone tell when a stage begins and ends, which module loads,
// which service starts, runs or stops and how a recovery goes. Beside the
// desk host's records (HostRecords), which tell those with stage marks,
// calls and service states, the lines tell only the rest: the critical
// lines, resume preparation, the readiness checks' lines, the recoveries'
// ignored stops and the lines that cannot be read.
#pragma once

#include <QString>

namespace zudhost {

class RunBuilder;
struct Record;
struct ReadLine;

class LogLines
{
public:
    explicit LogLines(RunBuilder& builder);

    // A Log record: a line with its time, level, thread and line number.
    void add(const Record& line);
    // From now on the host's records tell the stages, the services and the
    // platform's calls; the lines that tell the same are left to them.
    void leaveToRecords() { m_alone = false; }
    // The resolution of the lines' times: two lines a tick apart may lie
    // up to that much closer (a form to the second).
    void setResolution(double ms) { m_resolutionMs = ms; }

private:
    void addCritical(const Record& r);
    void addUnread(const ReadLine& line, const Record& r);
    void addResolution(const ReadLine& line, qint64 logLine);
    void addReadiness(const ReadLine& line, double t);
    // What only a log alone tells: the stages' own lines, the supervision's
    // lines and the early stages' service starts.
    void addStage(const ReadLine& line, double t);
    void addSupervision(const ReadLine& line, double t);
    void stageEnded(bool ended, double t);

    RunBuilder& m_builder;
    bool m_alone = true; // no host's records beside the lines
    bool m_debugLines = false; // a debug line of the sequencer has been read
    bool m_constructed = false; // the worker's construction is in the log
    bool m_delivering = false; // state changes queued behind the stage that just ended
    double m_deliveringFrom = 0; // when it ended
    // The line read ended a stage: a hibernation stage's refusal or failure,
    // read as a critical line before its supervision, begins the deliveries.
    bool m_lineEndedStage = false;
    double m_resolutionMs = 0;
    // The service of the last state change line to "stopped"; unknownName()
    // before any (the stop came before the log began) or when that line is cut.
    QString m_lastStopped;
};

} // namespace zudhost
