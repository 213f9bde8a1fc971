// The front end's suspend() and resume() slots. With the hibernation switch
// off they only log that it is not set; with it on they queue the hibernate
// and the hibernate-resume stage to the worker thread.
#include "exesvc_svc_p.h"
#include "expected_lines.h"
#include "journal.h"
#include "libc_spy.h"

#include <platformsim/platformsim.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <unistd.h>

using testsupport::Journal;
using testsupport::normalised;
using testsupport::threadText;

namespace {

// The number is the kernel's thread id from gettid(), not the Qt handle that threadText() formats,
// so the two cannot be exchanged in a comparison.
QString tidLine(int tid)
{
    return QStringLiteral("D [exeSVC] resume tid: %1").arg(tid);
}

// Fetches are included so that the self() and GetInstance() lines appear and the stage lists below
// can fix where each singleton is obtained.
const int journalFilter = Journal::Logs | Journal::Calls | Journal::Fetches;

#ifdef ZUD_HIBERNATION_ENABLE
// Has the same name in both build variants, so suspend() and suspendWhileStageWaits() can compare
// against it without a branch of their own.
const char suspendLine[] = "D [exeSVC] suspend";

// malloc_trim(0) is the final step, which makes its count the sign that the stage has ended; tests
// wait for it before they read the journal. Modules are hibernated before activities, with a sleep
// after each.
QStringList hibernateStage()
{
    return { "D [exeSVC] exeSvcControl thread  hibernateStageRun {tid} {time}",
        "ModuleManager::self()", "ModuleManager::hibernateModules()", "sleep(1)",
        "ActivityManager::self()", "ActivityManager::hibernateActivities(false)", "sleep(1)",
        "malloc_trim(0)" };
}

// The entry line is still written, so the refusal comes from inside the stage. No manager fetch,
// sleep or trim may follow it.
QStringList refusedHibernateStage()
{
    return { "D [exeSVC] exeSvcControl thread  hibernateStageRun {tid} {time}",
        "C [exeSVC] line: 614 hibernateStageRun 614  hibernate is in resume stage, do not "
        "support suspend." };
}

// The "Done!" line comes last and serves as the sign of completion. The allocator settings come
// before the modules are resumed, and ReleaseInstance(true) must follow the platform call made on
// the instance.
QStringList resumeStage()
{
    return { "mallopt(-1, 131072)", "mallopt(-2, 131072)", "ModuleManager::self()",
        "ModuleManager::hibernateResumeModules()", "VXPlatformControl::GetInstance()",
        "VXPlatformControl::PFC_AppReady2CtrlReverse(0)",
        "D [exeSVC] PFC_AppReady2CtrlReverse() success.",
        "VXPlatformControl::ReleaseInstance(true)",
        "D [exeSVC] exeSvcControl  hibernateResumeStageRun Done! {tid} {time}" };
}

// A refused resume writes this one line and neither repeats the allocator settings nor reaches
// "Done!".
QStringList duplicateResumeStage()
{
    return { "C [exeSVC] line: 638 hibernateResumeStageRun 638  hibernate is in resume stage, "
             "duplicate resume!" };
}
// The journal's lines of one thread only.
QStringList linesOf(const Journal& journal, Qt::HANDLE thread)
{
    // The caller and the worker write to the journal at the same time, so their lines may
    // interleave differently from run to run. Within one thread the order is fixed, which is what
    // makes an exact comparison possible. The thread id sits in the message or in the call,
    // depending on the entry's kind.
    QStringList out;
    for (const testsupport::Entry& e : journal.entries(journalFilter)) {
        const Qt::HANDLE t = e.kind == testsupport::Entry::Log ? e.message.thread : e.call.thread;
        if (t == thread)
            out << Journal::format(e);
    }
    return out;
}
#else
const char suspendLine[] = "D [exeSVC] suspend HIBERNATION_ENABLE not set";
// Follows the tid line: resume() reports its thread before it looks at the switch, so each call
// gives two lines in this build.
const char resumeNotSetLine[] = "D [exeSVC] resume HIBERNATION_ENABLE not set";
#endif

// The id of the thread that wrote the first message matching `pattern`.
Qt::HANDLE threadOf(const Journal& journal, const QString& pattern)
{
    // The pattern is searched anywhere in the message text unless it starts with ^. The null
    // result for "not found" lets QTRY_VERIFY use this function as a wait condition.
    const QRegularExpression re(pattern);
    for (const testsupport::Message& m : journal.messages()) {
        if (re.match(m.text).hasMatch())
            return m.thread;
    }
    return nullptr;
}

// The stage a runStage or stageReady signal carried.
SvcControl::ExeStage stageOf(const QList<QVariant>& arguments)
{
    // value(0) gives an invalid variant for an empty argument list, which then fails the type
    // check instead of reading out of range.
    const QVariant& v = arguments.value(0);
    // The raw read below is valid only for this exact type. Anything else returns -1, so the
    // caller's comparison with the expected stage fails.
    if (v.userType() != QMetaType::type("SvcControl::ExeStage"))
        return static_cast<SvcControl::ExeStage>(-1);
    return *static_cast<const SvcControl::ExeStage*>(v.constData());
}

// Emitting fire() from a thread other than the receiver's makes Qt queue the slot. The thread of
// the Trigger object itself plays no part in that choice.
class Trigger : public QObject
{
    Q_OBJECT
signals:
    void fire();
};

// Watches every signal of the front end.
struct Signals
{
    // Must be built before the slot under test is called, as a spy sees only what is emitted after
    // it has connected. Declared after the front end, it is also destroyed before it.
    explicit Signals(SvcControl* control)
        : stageReady(control, &SvcControl::stageReady),
          stopped(control, &SvcControl::stopped),
          runStage(control, &SvcControl::runStage),
          finished(control, &SvcControl::finished)
    {
    }

    QSignalSpy stageReady;
    QSignalSpy stopped;
    QSignalSpy runStage;
    QSignalSpy finished;
};

} // namespace

class TestSuspendResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void suspend();
    void resume();
    void resumeTwice();
    void resumeReportsCallingThread_data();
    void resumeReportsCallingThread();
    void suspendWhileStageWaits();
#ifdef ZUD_HIBERNATION_ENABLE
    void resumeThenSuspend();
#endif
};

void TestSuspendResume::initTestCase()
{
    libcspy::setSleepForwarding(false);
}

void TestSuspendResume::cleanup()
{
    // The variable belongs to the process, so it is removed after each case, even one that failed
    // halfway.
    qunsetenv("SDK_STEP1_START");
}

void TestSuspendResume::suspend()
{
    Journal journal;
    SvcControl control;
    Signals spies(&control);
    // Leaves out whatever building the front end has logged; the first message after this belongs
    // to the slot.
    journal.clear();

    control.suspend();

    // Taken right after the call: the front end logs in the calling thread before it returns. The
    // emptiness check protects first().
    const QList<testsupport::Message> messages = journal.messages();
    QVERIFY(!messages.isEmpty());
    // mid(2) cuts off "D ", which the formatted journal line has and the raw message text lacks.
    QCOMPARE(messages.first().text, QString::fromLatin1(suspendLine).mid(2));
    QCOMPARE(messages.first().type, QtDebugMsg);
    QCOMPARE(messages.first().function, QStringLiteral("void SvcControl::suspend()"));
    QCOMPARE(messages.first().category, QStringLiteral("default"));
    QCOMPARE(messages.first().thread, QThread::currentThreadId());

#ifdef ZUD_HIBERNATION_ENABLE
    QTRY_COMPARE(journal.count("malloc_trim"), 1);
    const Qt::HANDLE worker = threadOf(journal, "hibernateStageRun");
    QVERIFY(worker && worker != QThread::currentThreadId());
    const QStringList expected = QStringList { suspendLine } + hibernateStage();
    QCOMPARE(normalised(journal.lines(journalFilter), expected, threadText(worker)), expected);
    QCOMPARE(spies.runStage.size(), 1);
    QCOMPARE(stageOf(spies.runStage.first()), SvcControl::HibernateStage);
    // The request needs a running worker thread; the other branch checks that without the switch
    // neither construction nor suspend() has started one.
    QVERIFY(SvcControlPrivate::worker(control)->thread()->isRunning());
#else
    // Gives queued deliveries a chance to run, so that the zero counts below are not merely taken
    // too early.
    QCoreApplication::processEvents();
    QCOMPARE(journal.lines(Journal::Everything), QStringList { suspendLine });
    QCOMPARE(spies.runStage.size(), 0);
    QVERIFY(!SvcControlPrivate::worker(control)->thread()->isRunning());
#endif
    // Hibernating is requested through runStage alone; its completion is not announced by a ready,
    // stopped or finished signal.
    QCOMPARE(spies.stageReady.size(), 0);
    QCOMPARE(spies.stopped.size(), 0);
    QCOMPARE(spies.finished.size(), 0);
}

void TestSuspendResume::resume()
{
    Journal journal;
    SvcControl control;
    Signals spies(&control);
    journal.clear();

    control.resume();

    const QList<testsupport::Message> messages = journal.messages();
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.first().type, QtDebugMsg);
    QCOMPARE(messages.first().function, QStringLiteral("void SvcControl::resume()"));
    QCOMPARE(messages.first().category, QStringLiteral("default"));

#ifdef ZUD_HIBERNATION_ENABLE
    // Waits for the last line of the stage, since a comparison made earlier would see only part of
    // the list.
    QTRY_VERIFY(threadOf(journal, "hibernateResumeStageRun Done!"));
    const Qt::HANDLE worker = threadOf(journal, "hibernateResumeStageRun");
    QVERIFY(worker != QThread::currentThreadId());
    const QStringList expected = QStringList { tidLine(gettid()) } + resumeStage();
    QCOMPARE(normalised(journal.lines(journalFilter), expected, threadText(worker)), expected);
    QCOMPARE(spies.runStage.size(), 1);
    QCOMPARE(stageOf(spies.runStage.first()), SvcControl::HibernateResumeStage);
#else
    QCoreApplication::processEvents();
    // The inner parentheses are needed because the preprocessor would otherwise split the braced
    // list at its comma into extra macro arguments.
    QCOMPARE(
        journal.lines(Journal::Everything), (QStringList { tidLine(gettid()), resumeNotSetLine }));
    QCOMPARE(messages.at(1).function, QStringLiteral("void SvcControl::resume()"));
    QCOMPARE(spies.runStage.size(), 0);
    QVERIFY(!SvcControlPrivate::worker(control)->thread()->isRunning());
#endif
    QCOMPARE(spies.stageReady.size(), 0);
    QCOMPARE(spies.stopped.size(), 0);
    QCOMPARE(spies.finished.size(), 0);
}

void TestSuspendResume::resumeTwice()
{
    Journal journal;
    SvcControl control;
    Signals spies(&control);
    journal.clear();

    control.resume();
    control.resume();

#ifdef ZUD_HIBERNATION_ENABLE
    // The stages are queued behind each other: the second is refused.
    QTRY_VERIFY(threadOf(journal, "duplicate resume!"));
    const Qt::HANDLE worker = threadOf(journal, "hibernateResumeStageRun");
    // The second tid line may fall anywhere among the lines of the first stage, so the caller's
    // lines and the worker's are compared separately.
    QCOMPARE(linesOf(journal, QThread::currentThreadId()),
        (QStringList { tidLine(gettid()), tidLine(gettid()) }));
    const QStringList expected = resumeStage() + duplicateResumeStage();
    QCOMPARE(normalised(linesOf(journal, worker), expected, threadText(worker)), expected);
    // Both calls emit a request; the refusal is decided by the stage in the worker thread, not by
    // the front end.
    QCOMPARE(spies.runStage.size(), 2);
#else
    QCoreApplication::processEvents();
    // Without the switch no stage runs and no state is kept, so the second call logs the same pair
    // again instead of a duplicate error.
    QCOMPARE(journal.lines(Journal::Everything),
        (QStringList { tidLine(gettid()), resumeNotSetLine, tidLine(gettid()), resumeNotSetLine }));
    QCOMPARE(spies.runStage.size(), 0);
#endif
    QCOMPARE(spies.stageReady.size(), 0);
    QCOMPARE(spies.stopped.size(), 0);
}

void TestSuspendResume::resumeReportsCallingThread_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("called in the host thread") << "direct";
    QTest::newRow("called from another thread") << "other thread";
    QTest::newRow("queued from another thread") << "queued";
}

// Called directly, resume() reports the kernel id of the calling thread;
// delivered through a queued connection, that of the host thread, where
// the front end lives.
void TestSuspendResume::resumeReportsCallingThread()
{
    QFETCH(QString, how);

    Journal journal;
    SvcControl control;
    Trigger trigger;
    // The default connection type is decided at the time of each emission, so fire() from the
    // other thread is queued to the thread of the front end.
    connect(&trigger, &Trigger::fire, &control, &SvcControl::resume);
    journal.clear();

    int callerTid = 0;
    Qt::HANDLE callerThread = nullptr;
    if (how == QLatin1String("direct")) {
        control.resume();
        callerTid = gettid();
        callerThread = QThread::currentThreadId();
    } else {
        int otherTid = 0;
        const bool queued = how == QLatin1String("queued");
        // The lambda captures by reference; wait() below makes sure that the thread has ended
        // before otherTid is read.
        std::unique_ptr<QThread> other(QThread::create([&] {
            otherTid = gettid();
            if (queued)
                emit trigger.fire();
            else
                control.resume();
        }));
        other->start();
        QVERIFY(other->wait(10000));
        QVERIFY(otherTid != gettid());
        // The other thread has ended by now, but the slot still waits in this thread's event
        // queue. QTRY_VERIFY runs the event loop that delivers it, and the reported id must be
        // this thread's own.
        if (queued) {
            callerTid = gettid();
            callerThread = QThread::currentThreadId();
            QTRY_VERIFY(threadOf(journal, "^\\[exeSVC\\] resume tid: "));
        } else {
            // The slot ran inside the other thread, so its message is already there. The handle
            // comes from the journal and has to differ from this thread's; the kernel id is
            // checked through the tid line in the expected list.
            callerTid = otherTid;
            callerThread = threadOf(journal, "^\\[exeSVC\\] resume tid: ");
            QVERIFY(callerThread != QThread::currentThreadId());
        }
    }

    QCOMPARE(threadOf(journal, "^\\[exeSVC\\] resume tid: "), callerThread);
#ifdef ZUD_HIBERNATION_ENABLE
    // Whoever calls it, the stage runs in the worker thread.
    QTRY_VERIFY(threadOf(journal, "hibernateResumeStageRun Done!"));
    const Qt::HANDLE worker = threadOf(journal, "hibernateResumeStageRun");
    QVERIFY(worker != QThread::currentThreadId() && worker != callerThread);
    const QStringList expected = QStringList { tidLine(callerTid) } + resumeStage();
    QCOMPARE(normalised(journal.lines(journalFilter), expected, threadText(worker)), expected);
#else
    QCOMPARE(
        journal.lines(Journal::Everything), (QStringList { tidLine(callerTid), resumeNotSetLine }));
#endif
}

// suspend() during a boot stage that waits on the worker thread neither
// stops the stage nor requests anything beside it.
void TestSuspendResume::suspendWhileStageWaits()
{
    Journal journal;
    qputenv("SDK_STEP1_START", "svcWait");
    SvcControl control;
    Signals spies(&control);
    journal.clear();

    control.exeStage(SvcControl::DirectStage, false);
    QTRY_VERIFY(journal.count("property_get") > 0);
    // Marks where suspend()'s output begins. The comparison relies on the waiting stage adding
    // nothing to the filtered lines while it polls.
    const int before = journal.lines(journalFilter).size();

    control.suspend();
    QCoreApplication::processEvents();
    // One new line and no more: the hibernate request, if the build makes one, is still waiting
    // behind the busy stage.
    QCOMPARE(journal.lines(journalFilter).mid(before), QStringList { suspendLine });

    // Ends the wait of the direct stage, whose ready signal must still arrive once and for the
    // right stage in spite of the suspend().
    platformsim::presetProperty("svcWait", "running");
    QVERIFY(spies.stageReady.wait());
    QCOMPARE(spies.stageReady.size(), 1);
    QCOMPARE(stageOf(spies.stageReady.first()), SvcControl::DirectStage);
    QCOMPARE(spies.stopped.size(), 0);

#ifdef ZUD_HIBERNATION_ENABLE
    // The hibernate stage runs once the direct stage has returned.
    QTRY_COMPARE(journal.count("malloc_trim"), 1);
    const QStringList logs = journal.lines(journalFilter);
    int readyIndex = -1;
    for (int i = 0; i < logs.size(); ++i) {
        if (logs.at(i).startsWith(QLatin1String("D [exeSVC] emit direct stage ready ")))
            readyIndex = i;
    }
    // before is also the index of the suspend line. If 3 lines were there, suspend() wrote index 3
    // and the ready line must be at 4 or later, which shows that the stage was still running when
    // suspend() was called.
    QVERIFY(readyIndex > before);
    const QStringList expected = hibernateStage();
    const Qt::HANDLE worker = threadOf(journal, "hibernateStageRun");
    QCOMPARE(normalised(logs.mid(readyIndex + 1), expected, threadText(worker)), expected);
    // Index 0 is the request for the direct stage and index 1 the hibernate request, so the front
    // end emits it at once although the worker is busy.
    QCOMPARE(spies.runStage.size(), 2);
    QCOMPARE(stageOf(spies.runStage.at(1)), SvcControl::HibernateStage);
#else
    QCOMPARE(journal.count("malloc_trim"), 0);
    QCOMPARE(journal.count("ModuleManager::hibernateModules"), 0);
    QCOMPARE(spies.runStage.size(), 1);
#endif
}

#ifdef ZUD_HIBERNATION_ENABLE
// Once the platform has been resumed, a later suspend() is refused by the
// hibernate stage itself.
void TestSuspendResume::resumeThenSuspend()
{
    Journal journal;
    SvcControl control;
    journal.clear();

    // Both requests are queued in this order, so the resume stage has completed before the
    // hibernate stage checks whether it may run.
    control.resume();
    control.suspend();

    QTRY_VERIFY(threadOf(journal, "do not support suspend."));
    const Qt::HANDLE worker = threadOf(journal, "hibernateResumeStageRun");
    QCOMPARE(linesOf(journal, QThread::currentThreadId()),
        (QStringList { tidLine(gettid()), suspendLine }));
    // The refused stage adds its entry and its error after "Done!"; a list that went on to
    // hibernateModules or malloc_trim would fail here.
    const QStringList expected = resumeStage() + refusedHibernateStage();
    QCOMPARE(normalised(linesOf(journal, worker), expected, threadText(worker)), expected);
}
#endif

QTEST_MAIN(TestSuspendResume)

#include "tst_suspend_resume.moc"
