// One run of the sequencer as the tools see it: the stages with their
// request, start, end, readiness and waits, the modules in load order, the
// services, the recoveries, the hibernation periods and the critical lines.
// The summary, the live status, the end-of-run report, the chart, the trace
// and --log read only this model; --check's warnings read the description.
//
// RunBuilder makes it from plain facts, one at a time, keeping compact state
// only: never the text of a log line, except the trimmed text of a critical
// one. What a fact means for the stages, waits, recoveries and criticals is
// decided here, once. Two adapters tell the facts: HostRecords
// (hostrecords.h) the desk host's records (platform calls, signals,
// simulated service states, stage marks and log lines), LogLines
// (loglines.h) log lines alone, as read back from a device's log. What a
// source cannot tell is unknown: times are -1 and RunModel::Knowledge says
// which kinds of fact the source carried, so that -1 can be told apart from
// "did not happen".
#pragma once

#include "run/stages.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zudhost {

enum class ThreadLabel; // record.h: which thread wrote a critical line

// A name that its line does not tell (the line is cut): the model holds it
// as this one name, which every output prints as it is. An unknown module
// enabled is the next the recovery disabled; an unknown service asked to
// start is not counted as any service's start.
inline QString unknownName()
{
    return QStringLiteral("unknown");
}

// A service a boot stage waited for, as its readiness check saw it.
struct StageWait
{
    QString service;
    double firstCheckAt = -1; // first read that did not find it running; -1: running at once
    double lastCheckAt = -1; // the stage's last read of it
    double seenRunningAt = -1; // the check that found it running ("is running"); -1: never

    // Where the wait ends: the check that found the service running, else the last check.
    double endAt() const { return seenRunningAt >= 0 ? seenRunningAt : lastCheckAt; }
};

struct StageRun
{
    int request = -1; // the host's request number; -1 when unknown
    SvcControl::ExeStage stage = SvcControl::ResumeStage;
    QString name; // "DirectStage", ...
    double requestedAt = -1;
    double startedAt = -1; // the worker took the request up (or its entry line)
    double finishedAt = -1; // the stage run returned; -1 also when a log does not say
    bool ended = false; // returned, or (in a log) another stage began
    double readyAt = -1; // stageReady received (from a log: the ready line)
    double stoppedAt = -1; // stopped() received while this stage waited
    double gaveUpAt = -1; // the still-waiting line: the wait ran out
    double launchedAt = -1; // early stages: launchActivity
    QList<StageWait> waits; // boot stages, in the order first read
    bool checkCut = false; // a log's line of a readiness check is cut: which service, unknown
    QStringList launched; // activities launched
    bool hibernated = false; // a hibernate stage that hibernated the modules
    bool refused = false; // a hibernation stage refused (614, 638)
    bool failed = false; // a hibernation stage failed (631, 656)
    QList<int> criticals; // indices into RunModel::criticals

    bool isBootStage() const { return stage == stages::DirectStage || stage == stages::NormalStage; }
    bool isEarly() const
    {
        return stage == stages::ResumeStage || stage == stages::HighPriorityStage;
    }
    bool running() const { return startedAt >= 0 && !ended; }
    // It did not do its work: a boot stage whose wait ran out, a
    // hibernation stage refused or failed.
    bool gaveUp() const { return (isBootStage() && gaveUpAt >= 0) || refused || failed; }
    // Services still waited for when the wait ran out (or now, while it runs).
    QStringList stillWaiting() const;
    // The awaited service seen running last, or null when the stage waited
    // for none or saw none running.
    const StageWait* heldBy() const;
};

struct ModuleLoad
{
    double at = -1;
    QString name; // the load name
    int result = 0; // loadModule's result; 0 also when unknown
    int stageIndex = -1; // into RunModel::stages, -1 outside a stage
};

struct TimedName
{
    double at = -1;
    QString name;
    QString detail;
};

// One start of a service: a request to start it while it had not been
// asked since it last stopped (its first request, or a restart), and the
// running it led to.
struct ServiceStart
{
    double requestedAt = -1;
    // When it ran (at the request itself if it ran then already); -1: not
    // seen running since, or when is unknown.
    double runningAt = -1;
    bool runningBy = false; // runningAt only bounds it: it ran by then
    bool unknown = false; // a log cannot tell whether or when it ran
    // A restart: the service had stopped before (a recovery's request, or
    // any later one), even where it is the service's first request.
    bool restart = false;
    // A log cannot tell whether it is a restart: a stop the worker took up
    // late may have come before its request, or after.
    bool kindUnknown = false;

    // From the request to running; -1 when not known as a fact.
    double took() const;
    // At most this long: the bound of a running known by a time only.
    double tookAtMost() const;
};

struct ServiceRun
{
    QString name;
    QList<double> startRequests;
    QList<double> running;
    // From a log: a run whose line came late (a state change the worker
    // took up after a stage's run): the service ran by then.
    QList<double> runningBy;
    QList<double> stopped;
    // Its starts in order: its first start request (unless it had stopped
    // before) and its restarts, each a request after it stopped.
    QList<ServiceStart> starts;
    // Each list keeps its first RunModel::kTimesKept times; the rest are
    // counted here (a service restarted without end by a crash loop).
    qint64 timesNotKept = 0;
    bool listed = false; // the device description lists it
    bool firstRunUntimed = false; // a log saw it run first, not when

    // Its first start, asked for before it ever stopped, or null.
    const ServiceStart* firstStart() const
    {
        return !starts.isEmpty() && !starts.first().restart && !starts.first().kindUnknown
            ? &starts.first()
            : nullptr;
    }
    // From the first start request (or the run's start when there was none:
    // it came up by itself) to the running it led to; -1 when it never ran
    // or that is unknown.
    double startToRunning(double runStart) const;
    // Its restarts, those known to be restarts.
    QList<ServiceStart> restarts() const;
    // Its first restart, or null where none is known or a start before
    // it may have been one.
    const ServiceStart* firstRestart() const;
};

struct DisabledModule
{
    QString name;
    double disabledAt = -1;
    double enabledAt = -1;
};

struct Recovery
{
    QString service;
    double stoppedAt = -1; // the service's stop, when it was seen
    double beganAt = -1; // the worker asked which modules depend on it
    QList<DisabledModule> modules;
    double restartAt = -1;
    double runningAt = -1;
    double endedAt = -1; // the last module enabled again
    QStringList stopsIgnored; // services that stopped meanwhile: "another svc recovering"

    bool open() const { return endedAt < 0; }
    double from() const { return stoppedAt >= 0 ? stoppedAt : beganAt; }
    QStringList disabled() const;
    QStringList enabled() const;
};

struct Hibernation
{
    double from = -1; // the hibernate stage's start
    double to = -1; // the hibernate-resume stage's end, -1: not resumed
};

struct CriticalLine
{
    enum Place { Construction, Stage, Recovery, Elsewhere };
    double at = -1;
    int line = -1; // the source line after "line:", -1 when the text has none
    QString text; // trimmed
    Place place = Elsewhere;
    int index = -1; // the stage run or recovery it belongs to
    bool expected = false; // 482 after a resume stage set the read-only property
};

// Resume preparation's resolution of one activity's modules, as its lines
// tell it: the load order, the modules not found and the cycles cut.
struct ResolvedOrder
{
    QString activity; // the resume activity's name; empty: the high-priority one
    QStringList order; // module names in load order, missing ones included
    QStringList missing;
    QList<QStringList> cycles; // each from the module met again back to it
    // The log's line of a load order line that is cut: the order is
    // unknown, and `order` empty. 0: the order is the line's.
    qint64 orderCutAt = 0;
    bool ended = false; // its load order line has been read
};

// A sequencer line that could not be read whole: cut (by a logger's limit on
// a line's length, the journal's split of a long line, a log that ends
// inside a line), or of a shape that no line of the library has.
struct UnreadLine
{
    qint64 logLine = 0; // the line's number in a device's log; 0: not from one
    bool cut = false; // false: no line of the library has its shape
    QString entry; // the library's line it begins; empty when it cannot tell
    int bytes = 0; // from the tag on
    QString lost; // what it would have told that is now unknown
};

struct RunModel
{
    // Which kinds of fact the records carried. A log carries only its lines.
    struct Knowledge
    {
        bool requests = false; // stage requests and the host's signals
        bool calls = false; // platform calls: loads, start requests, launches, recoveries
        bool serviceStates = false; // when services ran and stopped
        // The sequencer's debug lines, in which a log tells its stages,
        // loads, service starts and recoveries: a log written with debug
        // output off holds only the critical lines.
        bool debugLines = false;
    };
    Knowledge knows;
    // Whether the records tell the stages: the host's requests do, and a
    // log's debug lines (with debug output off, a log holds only the
    // critical lines).
    bool tellsStages() const { return knows.requests || knows.debugLines; }
    // Whether they tell the loads, service starts and recoveries: the
    // platform's calls do, and a log's debug lines.
    bool tellsWork() const { return knows.calls || knows.debugLines; }

    double start = -1; // the first record
    double end = 0; // the last record
    double constructionEnd = -1; // the first stage request (or start); -1: none

    QList<StageRun> stages; // in request (or start) order
    QList<ModuleLoad> modules; // in load order
    QList<TimedName> launches;
    QList<TimedName> plugins; // name: the directory; detail "modules" or "activities"
    QList<ServiceRun> services; // in order of first appearance, then those only listed
    // The first kRecoveriesKept, then the latest; those between counted
    // by service (a crash loop recovers without end).
    QList<Recovery> recoveries;
    QList<QPair<QString, qint64>> recoveriesNotKept;
    QList<Hibernation> hibernations;
    QList<CriticalLine> criticals; // in time order
    QList<ResolvedOrder> resolved; // from log lines: resume preparation's work
    // In line order: the first kNamedUnread of them, and after those the
    // first of each library line not named yet (a cut line 215 must not
    // hide behind a run of cut lines 304).
    QList<UnreadLine> unread;
    int unreadOthers = 0; // the rest, counted only
    qint64 firstUnreadOther = 0; // the first of the rest
    static constexpr int kNamedUnread = 20;
    static constexpr int kRecoveriesKept = 100;
    static constexpr int kTimesKept = 100;
    static constexpr int kCriticalsKept = 10000;
    qint64 criticalsNotKept = 0; // after the first kCriticalsKept

    const StageRun* runningStage() const; // started and not finished
    // A stage run that did not do its work (StageRun::gaveUp()): the
    // start-up's own exit status.
    bool stageGaveUp() const;
    const Recovery* openRecovery() const;
    Recovery* openRecovery();
    const ServiceRun* service(const QString& name) const;
    // Whether any stage waited for the service.
    bool awaited(const QString& name) const;
    // The services the summary's tables and the chart's rows show, the same
    // in both: those asked to start, seen running or stopped, or waited for,
    // in order of first appearance.
    QList<const ServiceRun*> shownServices() const;
    // When the stages' readiness checks saw the service running, in time
    // order: it ran by then, whatever else a log tells.
    QList<double> seenRunning(const QString& name) const;
    // "DirectStage", "DirectStage #2", ... for each stage run, in order.
    QStringList stageLabels() const;
};

// The facts, in the order they happened. A time of -1 is a fact whose time
// is unknown.
class RunBuilder
{
public:
    // Every record or line, whatever it tells: the run's first and last time.
    void at(double t);
    // The kinds of fact the source has shown so far; added to, never taken.
    void carries(const RunModel::Knowledge& kinds);
    // A service the device description lists, whether or not it appears.
    void listService(const QString& name);
    RunModel model() const;
    // Whether the facts stop inside resume preparation: its tracer wrote
    // its first line and not yet its last.
    bool preparing() const { return m_preparing; }
    // The model so far, without what model() derives from the whole run
    // (the hibernation periods): for a look that copies nothing.
    const RunModel& building() const { return m_model; }

    // Stages as the host requests and marks them; name empty: the stage's own.
    void stageRequested(int request, SvcControl::ExeStage stage, const QString& name, double t);
    void stageStarted(int request, double t); // the worker took the request up
    void stageFinished(int request, double t); // the stage run returned
    void stageReady(SvcControl::ExeStage stage, double t); // the stageReady signal
    void stageStopped(double t); // the stopped signal: for the boot stage waiting
    void workerFinished(double t); // the finished signal: the worker thread ended

    // Stages as their own lines tell them, where nothing marks them. Stages
    // run one at a time: a run begun means the one open before has ended
    // (when, unknown).
    void stageEntered(SvcControl::ExeStage stage, double t); // its entry line: a new run
    // A line only it writes: a new run unless it is open.
    void inStage(SvcControl::ExeStage stage, double t);
    // The open run of the stage returned; false when it is not the open one.
    bool stageReturned(SvcControl::ExeStage stage, double t);
    // The open boot stage's ready line: ready, and returned; false when no
    // boot stage is open.
    bool bootStageReady(double t);

    // The open boot stage's readiness check.
    void readinessChecked(const QString& service, bool running, double t); // a property read
    void serviceSeenRunning(const QString& service, double t); // its "is running" line
    void readinessCheckCut(); // that line, cut: which service, unknown
    void waitRanOut(double t); // the still-waiting line

    // Services. A running or stopped state at -1 came earlier than anything
    // tells: its time is unknown.
    void serviceNamed(const QString& name); // in a state the model does not follow
    // A start asked for; of the open recovery's service, before its
    // restart, it is the restart.
    void serviceStartRequested(const QString& name, double t);
    void serviceRunning(const QString& name, double t);
    void serviceStopped(const QString& name, double t);
    // A state change whose line came late (queued while the worker ran a
    // stage): it happened by t, when is unknown.
    void serviceRunningBy(const QString& name, double t);
    void serviceStoppedBy(const QString& name, double t);

    // The platform's work. kind: "modules" or "activities".
    void moduleLoaded(const QString& name, int result, double t);
    void activityLaunched(const QString& name, double t);
    void pluginsLoaded(const QString& directory, const QString& kind, double t);
    // The open hibernate stage hibernated the modules (or, told later, did not).
    void modulesHibernated(bool hibernated);

    // Recoveries.
    // Modules depend on the stopped service: its recovery begins, unless one
    // is open (the worker asks only while none is).
    void dependentsFound(const QString& service, double t);
    // Disabled by the open recovery, before its restart.
    void moduleDisabled(const QString& module, double t);
    // A disable line, where nothing shows the question of dependents: it
    // begins the recovery of the service (the last seen stopped) unless one
    // is open before its restart.
    void recoveryDisabled(const QString& service, const QString& module, double t);
    // The restart line: the service asked to start (perhaps unknownName()),
    // the open recovery restarted.
    void restartRequested(const QString& service, double t);
    // An enable line (of unknownName(): the next module the recovery
    // enables); the last of the recovery's modules ends it.
    void moduleEnabled(const QString& module, double t);
    void stopIgnored(const QString& service); // "another svc recovering"

    // A critical line: its trimmed text, the source line its frame names
    // (-1: none) and the thread that wrote it.
    void criticalLine(double t, const QString& text, int line, ThreadLabel writer);
    // The hibernation stage whose refusal or failure the critical line is.
    static std::optional<SvcControl::ExeStage> refusedOrFailedStage(int line);

    // Resume preparation's resolution of an activity's modules.
    void preparationBegan();
    void preparationEnded();
    void resumeActivityNamed(const QString& name);
    void visitEntered(); // parseDependences, before it names its module
    void moduleVisited(const QString& name);
    void visitLeft();
    void moduleMissing(const QString& name);
    void loadOrderRead(const QStringList& order);
    void loadOrderCut(qint64 logLine); // the order is unknown

    // A sequencer line that could not be read whole: named up to
    // RunModel::kNamedUnread and the first of each library line, the rest
    // counted.
    void lineUnread(const UnreadLine& line);

private:
    ServiceRun& serviceEntry(const QString& name);
    static void keepTime(ServiceRun* service, QList<double>* times, double t);
    StageRun* stageOfRequest(int request);
    StageRun* openStage();
    void noteRunning(ServiceRun& service, double t);
    // A start request: a start of its own unless one is under way since
    // the service last stopped.
    void startAsked(ServiceRun& service, double t);
    // The starts under way answered: the service ran at (or by) t.
    void startsAnswered(ServiceRun& service, double t, bool by);
    void startsStopped(ServiceRun& service, bool by);
    Recovery& beginRecovery(const QString& service, double t);
    StageWait& wait(StageRun& stage, const QString& service);
    bool resumeSetStep1() const;
    ResolvedOrder& resolution(); // resume preparation's, under way

    RunModel m_model;
    QHash<QString, int> m_serviceIndex;
    QHash<int, int> m_stageOfRequest;
    QHash<QString, double> m_lastStop;
    // What the starts need of each service's state, by name.
    struct StartState
    {
        bool up = false; // ran, and not stopped since
        bool stoppedSinceStart = false;
        bool stoppedEver = false;
        QList<int> waiting; // starts not yet answered, into ServiceRun::starts
        QList<int> answeredBy; // answered by a bound since the last fact
        QList<int> askedSinceIdle; // starts asked for since the worker was last seen idle
        bool stopUnplaced = false; // its last stop may have come before a start asked since
    };
    // A state change line on time: the worker was idle, every change
    // signalled before has been taken up.
    void workerSeenIdle();
    QHash<QString, StartState> m_startStates;
    int m_open = -1; // the stage run now running
    QStringList m_visits; // parseDependences visits open now, by module
    bool m_preparing = false; // inside prepare4ActivityResume
    QString m_resumeActivity;
};

} // namespace zudhost
