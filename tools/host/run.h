// The desk host: runs a device's start-up with the real SvcControl against
// the stand-in platform, plays the simulated services and the description's
// events, builds the run model from every record as it comes (the records
// themselves go only to the terminal and the --events file) and prints what
// happened.
#pragma once

#include "cli/wholewrite.h"
#include "description/description.h"
#include "run/hostrecords.h"
#include "run/livestatus.h"
#include "run/runmodel.h"
#include "run/record.h"

#include <exesvc_svc.h>

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

class QThread;
class QTimer;

namespace zudhost {

class Agenda;

// How long the end of a run (a timeout, a signal) waits for the stage that
// runs to return before it leaves it: a hibernate stage sleeps two seconds.
constexpr int kStopBoundMs = 3000;

struct HostOptions
{
    bool quiet = false;
    double timeoutSeconds = 60;
    QFile* events = nullptr; // open for writing, or null
    QString chart; // .svg or .png to draw the run into, or empty
    QString trace; // Trace Event Format .json to write the run into, or empty
    QStringList warnings; // printed on stderr before the run starts
    // Run before the process ends without unwinding, its outputs written.
    std::function<void()> atQuickExit;
};

// Takes every record from the message handler, the platform's call record
// and the host, labels it with the thread it came from, and hands it on at
// once: to the run model, to the --events file and, for log lines, to the
// terminal. Nothing else is kept, so memory does not grow with the text the
// library writes.
class Recorder
{
public:
    Recorder(QFile* events, Console* console);
    ~Recorder();

    void start(); // installs the handler and the call observer
    void stopRecording();
    double now() const;
    ThreadLabel currentThread() const;
    void setWorkerThread(QThread* thread) { m_worker.store(thread); }
    void add(Record record); // stamps t and thread
    void note(const QString& text); // a host line, printed like a log line
    void listService(const QString& name);
    RunModel model() const;
    // Runs f on the model so far under the lock, while the worker thread
    // may be adding to it; nothing f returns may share the model's lists.
    template <typename F> auto inspect(F&& f) const
    {
        QMutexLocker lock(&m_mutex);
        return f(m_builder.building());
    }
    void flushEvents();
    // Why the --events file could not take every record, or empty; what it
    // holds then are the records up to the failure, each of them whole.
    QString eventsError() const;

    // Called (under the platform's record lock) for every platform call.
    std::function<void(const QString& api, const QVariantList& args)> onCall;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void printLog(const Record& record);

    static Recorder* s_instance;
    mutable QMutex m_mutex; // the builder and the events file, from any thread
    RunBuilder m_builder;
    HostRecords m_records { m_builder };
    void writeEventsLocked();

    QFile* m_events;
    QByteArray m_eventsPending; // whole records not yet written
    qint64 m_eventsSize = 0; // what the file holds: whole records only
    qint64 m_eventsRecords = 0;
    QString m_eventsError;
    Console* m_console;
    QElapsedTimer m_clock;
    QThread* m_host;
    std::atomic<QThread*> m_worker { nullptr };
    QtMessageHandler m_previous = nullptr;
    int m_observer = 0;
};

class Host : public QObject
{
    Q_OBJECT
public:
    Host(const Description& description, const HostOptions& options, QObject* parent = nullptr);
    ~Host() override;

    // Runs the start-up in the application's event loop; returns the exit code.
    int run();

    // Ends the run as the timeout does, with this exit code (a signal's).
    void interrupt(int code, const QString& why);

private:
    // The run's set-up, in the order run() takes it.
    void startRecording(); // the records, then the platform as described
    // The sequencer, built under the timeout's watch (resume preparation
    // runs in its construction); its worker.
    ExeSvcControl* constructControl();
    void recordSignals(ExeSvcControl* worker); // the sequencer's signals, as records
    void scheduleTimedItems(); // the events and the services that run by themselves
    void startTimers(); // the timeout and the live status
    void requestStage(SvcControl::ExeStage stage);
    void onStartRequested(const QString& name, double requestedAt);
    void setRunning(const QString& name, const char* why);
    void playEvent(int index);
    void tryFinish();
    void onFlushed(bool recoveryOpen);
    void onTimeout();
    void updateStatus();
    void shutdown(int code);
    void complete(int code);
    // The summary, the chart, the trace and what could not be written; the
    // exit status.
    int writeOutputs(int code, const QString& endReport);
    double timeoutMs() const;
    // Ends the process at once, its outputs written, from whichever thread;
    // a worker thread that still runs is left.
    [[noreturn]] void quickExit(int code, const QString& endReport);

    Description m_description;
    HostOptions m_options;
    Console m_console;
    Recorder m_recorder;

    SvcControl* m_control = nullptr;
    QObject* m_probe = nullptr; // lives in the worker thread
    QList<QTimer*> m_timers;
    Agenda* m_agenda = nullptr; // every timed item of the run
    QTimer* m_statusTimer = nullptr;
    int m_requests = 0;
    bool m_normalReady = false;
    int m_eventsPlayed = 0;
    QSet<QString> m_pendingStarts;
    bool m_flushInFlight = false;
    bool m_flushAgain = false; // something changed while a flush was in flight
    bool m_finishing = false;
    bool m_completed = false;
    QString m_endReport; // why the run ended early, for stderr
};

} // namespace zudhost
