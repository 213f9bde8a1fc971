#include "host/run.h"

#include "chart/chart.h"
#include "cli/message.h"
#include "cli/posted.h"
#include "host/agenda.h"
#include "host/device.h"
#include "host/warnings.h"
#include "run/summary.h"
#include "trace/trace.h"
#include <exesvc_svc_p.h>

#include <platformsim/platformsim.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zudhost {

namespace {

QString lineText(double t, ThreadLabel thread, const QString& level, QString text)
{
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return QStringLiteral("%1  %2 %3 %4")
        .arg(qRound64(t), 7)
        .arg(threadLabelName(thread), -6)
        .arg(level, -8)
        .arg(text);
}

// Runs `onExpiry` in a thread of its own when the scope is still open after
// `ms`: the thread that opened it is busy and cannot act itself.
class ConstructionWatch
{
public:
    ConstructionWatch(double ms, std::function<void()> onExpiry)
        : m_thread([this, ms, onExpiry = std::move(onExpiry)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              const auto limit = std::chrono::microseconds(qint64(qMax(0.0, ms) * 1000));
              if (!m_cv.wait_for(lock, limit, [this] { return m_done; }))
                  onExpiry();
          })
    {
    }
    ~ConstructionWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    ConstructionWatch(const ConstructionWatch&) = delete;
    ConstructionWatch& operator=(const ConstructionWatch&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread; // last: it uses the members above
};

} // namespace

// ---- Recorder ---------------------------------------------------------------

Recorder* Recorder::s_instance = nullptr;

Recorder::Recorder(QFile* events, Console* console)
    : m_events(events),
      m_console(console),
      m_host(QThread::currentThread())
{
    m_clock.start();
}

Recorder::~Recorder()
{
    stopRecording();
}

void Recorder::start()
{
    s_instance = this;
    m_previous = qInstallMessageHandler(&Recorder::handler);
    m_observer = platformsim::addCallObserver([this](const platformsim::Call& call) {
        Record record;
        record.kind = Record::Call;
        record.api = call.api;
        record.args = call.args;
        record.result = call.result;
        add(record);
        if (onCall)
            onCall(call.api, call.args);
    });
}

void Recorder::stopRecording()
{
    if (m_observer) {
        platformsim::removeCallObserver(m_observer);
        m_observer = 0;
    }
    if (s_instance == this) {
        qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }
}

double Recorder::now() const
{
    return m_clock.nsecsElapsed() / 1e6;
}

ThreadLabel Recorder::currentThread() const
{
    QThread* current = QThread::currentThread();
    if (current == m_host)
        return ThreadLabel::Host;
    if (current == m_worker.load())
        return ThreadLabel::Worker;
    return ThreadLabel::Other;
}

void Recorder::add(Record record)
{
    record.t = now();
    record.thread = currentThread();
    // Serialised outside the lock: other threads' records need not wait for it.
    QByteArray line;
    if (m_events) {
        line = QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact);
        line += '\n';
    }
    {
        QMutexLocker lock(&m_mutex);
        m_records.add(record);
        if (m_events) {
            m_eventsPending += line;
            // On disk up to every stage mark, signal and service change; the
            // many log lines and calls between them go in blocks, written
            // with the live status.
            if (record.kind != Record::Log && record.kind != Record::Call)
                writeEventsLocked();
        }
    }
    if (record.kind == Record::Log)
        printLog(record);
}

void Recorder::listService(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    m_builder.listService(name);
}

RunModel Recorder::model() const
{
    QMutexLocker lock(&m_mutex);
    return m_builder.model();
}

void Recorder::flushEvents()
{
    QMutexLocker lock(&m_mutex);
    writeEventsLocked();
}

QString Recorder::eventsError() const
{
    QMutexLocker lock(&m_mutex);
    return m_eventsError;
}

// Written past QFile's buffer, so that what reached the file is known: after
// a failed write the file is cut back to its last whole record, and nothing
// more is written to it.
void Recorder::writeEventsLocked()
{
    if (!m_events || m_eventsPending.isEmpty())
        return;
    const QByteArray pending = std::exchange(m_eventsPending, QByteArray());
    if (!m_eventsError.isEmpty())
        return;
    const int fd = m_events->handle();
    qint64 done = 0;
    int error = 0;
    while (done < pending.size()) {
        const ssize_t n = ::write(fd, pending.constData() + done, size_t(pending.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // Up to the end of the last record that went out whole.
    const qint64 whole = !error ? done : done > 0 ? pending.lastIndexOf('\n', int(done) - 1) + 1 : 0;
    m_eventsRecords += pending.left(int(whole)).count('\n');
    m_eventsSize += whole;
    if (!error)
        return;
    m_eventsError = QStringLiteral("cannot write: %1 (after %2 whole records)")
                        .arg(QString::fromLocal8Bit(std::strerror(error)))
                        .arg(m_eventsRecords);
    if (done != whole && ::ftruncate(fd, m_eventsSize) != 0)
        m_eventsError += QStringLiteral("; it ends in a part of the next one, which could not "
                                        "be cut off: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

void Recorder::note(const QString& text)
{
    m_console->line(lineText(now(), currentThread(), QStringLiteral("sim"), text));
}

void Recorder::printLog(const Record& r)
{
    m_console->line(lineText(r.t, r.thread, levelName(r.level), r.text));
}

void Recorder::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Recorder* self = s_instance;
    if (!self) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    Record record;
    record.kind = Record::Log;
    record.level = type;
    record.text = text;
    record.file = QString::fromUtf8(context.file);
    record.line = context.line;
    record.function = QString::fromUtf8(context.function);
    record.category = QString::fromUtf8(context.category);
    self->add(record);
}

// ---- Host -------------------------------------------------------------------

Host::Host(const Description& description, const HostOptions& options, QObject* parent)
    : QObject(parent),
      m_description(description),
      m_options(options),
      m_console(options.quiet, !options.quiet && isatty(fileno(stdout))),
      m_recorder(options.events, &m_console),
      m_agenda(new Agenda([this] { return m_recorder.now(); }, this))
{
}

Host::~Host()
{
    m_recorder.stopRecording();
    delete m_control;
}

int Host::run()
{
    startRecording();
    ExeSvcControl* worker = constructControl();
    recordSignals(worker);
    requestStage(
        m_control->isResumeMode() ? SvcControl::ResumeStage : SvcControl::HighPriorityStage);
    requestStage(SvcControl::DirectStage);
    requestStage(SvcControl::NormalStage);
    scheduleTimedItems();
    startTimers();
    return QCoreApplication::exec();
}

void Host::startRecording()
{
    m_recorder.start();
    m_recorder.onCall = [this](const QString& api, const QVariantList& args) {
        // Runs in the calling thread under the record's lock: only post.
        if (api == QLatin1String("ServiceManager::startService") && !args.isEmpty()) {
            const QString name = args.first().toString();
            const double at = m_recorder.now();
            postTo(this, [this, name, at] { onStartRequested(name, at); });
        }
    };

    applyDescription(m_description);
    printWarnings(m_options.warnings);
    for (const ServiceDescription& service : qAsConst(m_description.services))
        m_recorder.listService(service.name);
}

ExeSvcControl* Host::constructControl()
{
    {
        // The timeout counts from here, resume preparation included, which
        // runs inside the sequencer's construction in this thread.
        const ConstructionWatch watch(timeoutMs() - m_recorder.now(), [this] {
            quickExit(1,
                QStringLiteral("zudurered-host: %1: no end of start-up within %2 s: resume "
                               "preparation is still running (the sequencer is being "
                               "constructed)\n")
                    .arg(m_description.fileName)
                    .arg(m_options.timeoutSeconds));
        });
        m_control = new SvcControl;
    }
    ExeSvcControl* worker = SvcControlPrivate::worker(*m_control);
    QThread* workerThread = worker->thread();
    m_recorder.setWorkerThread(workerThread);
    m_probe = new QObject;
    m_probe->moveToThread(workerThread);
    return worker;
}

void Host::recordSignals(ExeSvcControl* worker)
{
    connect(m_control, &SvcControl::stageReady, this, [this](SvcControl::ExeStage stage) {
        Record record;
        record.kind = Record::Signal;
        record.name = QStringLiteral("stageReady");
        record.stage = stage;
        m_recorder.add(record);
        if (stage == SvcControl::NormalStage) {
            m_normalReady = true;
            tryFinish();
        }
    });
    // Recorded where the worker emits it, in order with the stage marks: the
    // worker may take up the next queued stage before the host sees the
    // signal, and that stage is not the one that stopped.
    connect(
        worker, &ExeSvcControl::stopped, this,
        [this] {
            Record record;
            record.kind = Record::Signal;
            record.name = QStringLiteral("stopped");
            m_recorder.add(record);
        },
        Qt::DirectConnection);
    connect(m_control, &SvcControl::finished, this, [this] {
        Record record;
        record.kind = Record::Signal;
        record.name = QStringLiteral("finished");
        m_recorder.add(record);
    });
}

void Host::scheduleTimedItems()
{
    // Every timed item on the recorder's clock, which started before the
    // sequencer: events in time order, equal times in the file's order, and
    // the services that come up by themselves. Those of equal time run in
    // that order, events first; all run in time order even when the
    // sequencer's construction took past their times.
    QList<int> order;
    for (int i = 0; i < m_description.events.size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return m_description.events.at(a).atMs < m_description.events.at(b).atMs;
    });
    for (int index : order)
        m_agenda->add(
            double(m_description.events.at(index).atMs), [this, index] { playEvent(index); });

    QSet<QString> seen;
    for (const ServiceDescription& s : m_description.services) {
        if (seen.contains(s.name))
            continue;
        seen.insert(s.name);
        if (s.runningAtMs < 0)
            continue;
        const QString name = s.name;
        m_agenda->add(double(s.runningAtMs), [this, name] {
            if (platformsim::propertyValue(name) != QLatin1String("running"))
                setRunning(name, "runs by itself");
        });
    }
}

void Host::startTimers()
{
    auto* timeout = new QTimer(this);
    timeout->setSingleShot(true);
    m_timers.append(timeout);
    connect(timeout, &QTimer::timeout, this, &Host::onTimeout);
    timeout->start(int(qBound(0.0, timeoutMs() - m_recorder.now(), double(INT_MAX))));

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &Host::updateStatus);
    m_statusTimer->start(100);
}

void Host::requestStage(SvcControl::ExeStage stage)
{
    const int request = ++m_requests;
    auto stageRecord = [stage, request](const char* phase) {
        Record record;
        record.kind = Record::Stage;
        record.name = stageName(stage);
        record.stage = stage;
        record.phase = QLatin1String(phase);
        record.request = request;
        return record;
    };
    m_recorder.add(stageRecord("requested"));

    // Marks posted around the request run just before and just after the
    // stage in the worker thread, whose queue keeps the order of posting.
    // They carry plain values and build their record there: a record copied
    // into the posted functor would be handed over through Qt's event queue,
    // which ThreadSanitizer cannot see in Debian's Qt, by the project's own
    // copy constructor, which it does see.
    auto mark = [this, stageRecord](const char* phase) {
        return [this, stageRecord, phase] { m_recorder.add(stageRecord(phase)); };
    };
    postTo(m_probe, mark("started"));
    m_control->exeStage(stage, false);
    postTo(m_probe, mark("finished"));
}

void Host::onStartRequested(const QString& name, double requestedAt)
{
    if (m_finishing)
        return;
    const ServiceDescription* service = m_description.service(name);
    if (!service) {
        m_recorder.note(
            QStringLiteral("service \"%1\" is not in the description: it never runs").arg(name));
        return;
    }
    if (m_pendingStarts.contains(name)
        || platformsim::propertyValue(name) == QLatin1String("running"))
        return;
    m_pendingStarts.insert(name);
    // Its delay counts from the request, on the clock of every timed item.
    m_agenda->add(requestedAt + double(service->startDelayMs), [this, name] {
        m_pendingStarts.remove(name);
        if (platformsim::propertyValue(name) == QLatin1String("running"))
            tryFinish(); // it came up by itself meanwhile
        else
            setRunning(name, "started");
    });
}

void Host::setRunning(const QString& name, const char* why)
{
    m_recorder.note(QStringLiteral("service \"%1\" running (%2)").arg(name, QLatin1String(why)));
    platformsim::presetProperty(name, QStringLiteral("running"));
    Record record;
    record.kind = Record::Service;
    record.name = name;
    record.state = QStringLiteral("running");
    m_recorder.add(record);
    platformsim::emitServiceStateChanged(name, QStringLiteral("running"));
    tryFinish();
}

void Host::playEvent(int index)
{
    const TimedEvent& event = m_description.events.at(index);
    if (event.kind == TimedEvent::Stop) {
        m_recorder.note(QStringLiteral("event: service \"%1\" stops").arg(event.service));
        platformsim::presetProperty(event.service, QStringLiteral("stopped"));
        Record record;
        record.kind = Record::Service;
        record.name = event.service;
        record.state = QStringLiteral("stopped");
        m_recorder.add(record);
        platformsim::emitServiceStateChanged(event.service, QStringLiteral("stopped"));
    } else {
        m_recorder.note(QStringLiteral("event: %1 requested").arg(stageName(event.stage)));
        requestStage(event.stage);
    }
    ++m_eventsPlayed;
    tryFinish();
}

void Host::tryFinish()
{
    if (m_flushInFlight) {
        // The flush under way may have looked before this change: look again.
        m_flushAgain = true;
        return;
    }
    if (m_finishing || !m_normalReady || m_eventsPlayed < m_description.events.size())
        return;
    // Let the worker thread handle everything queued to it so far, then
    // look, from there, at whether the calls it made left a recovery open.
    m_flushInFlight = true;
    postTo(m_probe, [this] {
        const bool open
            = m_recorder.inspect([](const RunModel& run) { return run.openRecovery() != nullptr; });
        postTo(this, [this, open] { onFlushed(open); });
    });
}

void Host::onFlushed(bool recoveryOpen)
{
    m_flushInFlight = false;
    if (m_finishing)
        return;
    if (m_flushAgain) {
        m_flushAgain = false;
        tryFinish();
        return;
    }
    if (!recoveryOpen && m_pendingStarts.isEmpty())
        shutdown(0);
    // Otherwise a pending start or a later state change calls tryFinish again.
}

void Host::updateStatus()
{
    if (m_finishing)
        return;
    // The lines and calls since the last mark, for a reader of the file.
    m_recorder.flushEvents();
    const QString text = m_recorder.inspect([](const RunModel& run) { return liveStatus(run); });
    m_console.status(text.isEmpty()
            ? QString()
            : QStringLiteral("[%1] ").arg(formatMs(m_recorder.now())) + text);
}

void Host::onTimeout()
{
    interrupt(1, QStringLiteral("no end of start-up within %1 s").arg(m_options.timeoutSeconds));
}

void Host::interrupt(int code, const QString& why)
{
    if (m_finishing)
        return;
    QStringList report = m_recorder.inspect([this](const RunModel& run) {
        QStringList found;
        if (const StageRun* stage = run.runningStage()) {
            QString text = QStringLiteral("%1 is still running").arg(stage->name);
            const QStringList waiting = stage->stillWaiting();
            const char* variable = stages::waitVariable(stage->stage);
            if (!waiting.isEmpty() && variable)
                text += QStringLiteral(", waiting for %1 (from %2)")
                            .arg(quotedList(waiting), QLatin1String(variable));
            found.append(text);
        }
        for (const StageRun& stage : run.stages) {
            if (found.isEmpty() && stage.startedAt < 0) {
                found.append(QStringLiteral("%1 has not started").arg(stage.name));
                break;
            }
        }
        if (found.isEmpty() && !m_normalReady)
            found.append(QStringLiteral("NormalStage has not reported ready"));
        if (const Recovery* recovery = run.openRecovery())
            found.append(QStringLiteral("the recovery of \"%1\" is still open (modules "
                                        "disabled: %2); the service has not reported running")
                             .arg(recovery->service, quotedList(recovery->disabled())));
        return found;
    });
    if (m_eventsPlayed < m_description.events.size())
        report.append(QStringLiteral("%1 of %2 events not played yet")
                          .arg(m_description.events.size() - m_eventsPlayed)
                          .arg(m_description.events.size()));
    if (!m_pendingStarts.isEmpty()) {
        QStringList pending = m_pendingStarts.values();
        pending.sort();
        report.append(QStringLiteral("services still starting: %1").arg(quotedList(pending)));
    }
    m_endReport = QStringLiteral("zudurered-host: %1: %2").arg(m_description.fileName, why);
    if (!report.isEmpty())
        m_endReport += QLatin1String(": ") + report.join(QLatin1String("; "));
    m_endReport += QLatin1Char('\n');
    shutdown(code);
}

void Host::shutdown(int code)
{
    if (m_finishing)
        return;
    m_finishing = true;
    for (QTimer* timer : qAsConst(m_timers))
        timer->stop();
    m_agenda->stop();
    m_statusTimer->stop();
    m_console.status(QString());
    // The thread ends once the running stage returns; this thread keeps its
    // event loop meanwhile (a hibernate stage hands it the pixmap cache), and
    // completes after the signals the worker queued to it on its way out.
    // A stage still running after the bound is left.
    connect(m_control, &SvcControl::finished, this, [this, code] { complete(code); },
        Qt::QueuedConnection);
    auto* bound = new QTimer(this);
    bound->setSingleShot(true);
    connect(bound, &QTimer::timeout, this, [this, code] {
        if (m_completed)
            return;
        const QString left = m_recorder.inspect([](const RunModel& run) {
            const StageRun* stage = run.runningStage();
            return stage ? stage->name : QStringLiteral("a stage");
        });
        quickExit(code,
            m_endReport
                + QStringLiteral("zudurered-host: %1: %2 was still running %3 s after the end "
                                 "of the run and was left\n")
                      .arg(m_description.fileName, left)
                      .arg(kStopBoundMs / 1000));
    });
    bound->start(kStopBoundMs);
    m_control->stop(false);
}

void Host::complete(int code)
{
    // Once: deleting the front end below emits its finished() again.
    if (m_completed)
        return;
    m_completed = true;
    delete m_probe;
    m_probe = nullptr;
    delete m_control;
    m_control = nullptr;
    m_recorder.stopRecording();

    QCoreApplication::exit(writeOutputs(code, m_endReport));
}

int Host::writeOutputs(int code, const QString& endReport)
{
    m_recorder.flushEvents();
    const RunModel run = m_recorder.model();
    m_console.out((m_options.quiet ? QString() : QStringLiteral("\n")) + formatSummary(run));
    // The chart's title names a file without its directories (the built-in
    // device as it is), so that it stays short.
    const QFileInfo described(m_description.fileName);
    const QString title = QStringLiteral("Start-up of ")
        + (described.isFile() ? described.fileName() : m_description.fileName);
    // An output that did not get what was asked of it says so, and so does
    // the exit status, over a complete or a timed-out run.
    QStringList unwritten;
    if (!m_options.chart.isEmpty()) {
        QString error;
        if (!writeChart(run, m_options.chart, title, &error))
            unwritten.append(error);
    }
    if (!m_options.trace.isEmpty()) {
        QString error;
        if (!writeTrace(run, m_options.trace,
                QStringLiteral("Start-up of ") + m_description.fileName, &error))
            unwritten.append(error);
    }
    if (!m_recorder.eventsError().isEmpty())
        unwritten.append(QStringLiteral("--events %1: %2")
                             .arg(m_options.events->fileName(), m_recorder.eventsError()));
    const QString outError = m_console.writeError();
    if (!outError.isEmpty())
        unwritten.append(QStringLiteral("standard output: cannot write: %1").arg(outError));
    for (const QString& error : qAsConst(unwritten))
        printMessage("zudurered-host: ", error);
    if ((code == kExitDone || code == kExitFailed) && run.stageGaveUp())
        code = kExitStageGaveUp;
    if (!unwritten.isEmpty() && (code == kExitDone || code == kExitFailed || code == kExitStageGaveUp))
        code = kExitUnwritten;
    // One message a line; the names in them come from the description.
    for (const QString& line : endReport.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        printMessage("", line);
    std::fflush(stderr);
    return code;
}

double Host::timeoutMs() const
{
    return qBound(1.0, m_options.timeoutSeconds * 1000.0, double(INT_MAX));
}

void Host::quickExit(int code, const QString& endReport)
{
    code = writeOutputs(code, endReport);
    std::fflush(nullptr);
    if (m_options.atQuickExit)
        m_options.atQuickExit();
    std::_Exit(code);
}

} // namespace zudhost
