// The hibernate and hibernate-resume stages: what they call, in which order,
// what they log, and the one-way flag that refuses a second resume and any
// later hibernate.
#include "exesvc_svc_p.h"
#include "expected_lines.h"
#include "gate.h"
#include "journal.h"
#include "libc_spy.h"

#include <platformsim/platformsim.h>

#include <QDeadlineTimer>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

using platformsim::Component;
using testsupport::callOf;
using testsupport::Gate;
using testsupport::HoldAt;
using testsupport::Journal;
using testsupport::Watchdog;
using testsupport::normalised;
using testsupport::threadText;

namespace {

// ---- what the stages write and call ---------------------------------------

const char entry612[] = "D [exeSVC] exeSvcControl thread  hibernateStageRun {tid} {time}";
const char refused614[] = "C [exeSVC] line: 614 hibernateStageRun 614  hibernate is in resume "
                          "stage, do not support suspend.";
const char failed631[] = "C [exeSVC] line: 631 hibernateStageRun 631  hibernate stage Failed!!! "
                         "Please find the reason and fix it!!!!";
const char duplicate638[] = "C [exeSVC] line: 638 hibernateResumeStageRun 638  hibernate is in "
                            "resume stage, duplicate resume!";
const char done654[] = "D [exeSVC] exeSvcControl  hibernateResumeStageRun Done! {tid} {time}";
const char failed656[] = "C [exeSVC] line: 656 hibernateResumeStageRun 656  hibernate resume stage "
                         "Failed!!! Please find the reason and fix it!!!!";
const char noActivityManager[] = "C [exeSVC] line: 911 get activitymanager failed\n";

// A hibernate stage that gets as far as hibernating the modules.
QStringList hibernateUpToModules()
{
    return { entry612, "ModuleManager::self()", "ModuleManager::hibernateModules()" };
}

QStringList hibernateDone()
{
    return hibernateUpToModules()
        + QStringList { "sleep(1)", "ActivityManager::self()",
              "ActivityManager::hibernateActivities(false)", "sleep(1)", "malloc_trim(0)" };
}

// A hibernate-resume stage that gets as far as resuming the modules.
QStringList resumeUpToModules()
{
    return { "mallopt(-1, 131072)", "mallopt(-2, 131072)", "ModuleManager::self()",
        "ModuleManager::hibernateResumeModules()" };
}

QStringList appReadyDone()
{
    return { "VXPlatformControl::GetInstance()", "VXPlatformControl::PFC_AppReady2CtrlReverse(0)",
        "D [exeSVC] PFC_AppReady2CtrlReverse() success.",
        "VXPlatformControl::ReleaseInstance(true)" };
}

QStringList resumeDone()
{
    return resumeUpToModules() + appReadyDone() + QStringList { done654 };
}

const QString pixmapKey = QStringLiteral("tst_hibernation");

void cachePixmap()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    QVERIFY(QPixmapCache::insert(pixmapKey, pixmap));
}

bool pixmapCached()
{
    QPixmap found;
    return QPixmapCache::find(pixmapKey, &found);
}

} // namespace

class TestHibernation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stageSequences_data();
    void stageSequences();

    void queuedStageClearsPixmapCacheInMainThread();
    void blockedMainThreadDoesNotHangStage();
    void cacheClearedBeforeHeapTrimmed_data();
    void cacheClearedBeforeHeapTrimmed();
};

void TestHibernation::init()
{
    libcspy::setSleepForwarding(false);
    QPixmapCache::clear();
}

void TestHibernation::cleanup()
{
    libcspy::setSleepForwarding(false);
    libcspy::setHandOverRecording(false);
    QPixmapCache::clear();
}

void TestHibernation::stageSequences_data()
{
    // Steps: "hibernate", "resume" (stage requests through the dispatcher),
    // "stop" (the worker's stop request),
    // "-<Component>" / "+<Component>" (a framework singleton goes away or
    // comes back), "modules=<int>" / "resumeModules=<int>" / "appReady=<int>"
    // (what the framework answers from now on).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("cacheCleared");

    QTest::newRow("hibernate") << QStringList { "hibernate" } << hibernateDone() << false << true;

    QTest::newRow("hibernate twice") << QStringList { "hibernate", "hibernate" }
                                     << (hibernateDone() + hibernateDone()) << false << true;

    QTest::newRow("resume") << QStringList { "resume" } << resumeDone() << true << false;

    QTest::newRow("resume, appReady fails")
        << QStringList { "appReady=-1", "resume" }
        << (resumeUpToModules()
               + QStringList { "VXPlatformControl::GetInstance()",
                   "VXPlatformControl::PFC_AppReady2CtrlReverse(0)",
                   "C [exeSVC] line: 110 PFC_AppReady2CtrlReverse() failed.Plz check. -1",
                   "VXPlatformControl::ReleaseInstance(true)", done654 })
        << true << false;

    // Neither stage looks at the stop request.
    QTest::newRow("stop requested, hibernate and resume")
        << QStringList { "stop", "hibernate", "resume" } << (hibernateDone() + resumeDone()) << true
        << true;

    QTest::newRow("hibernate, resume, hibernate")
        << QStringList { "hibernate", "resume", "hibernate" }
        << (hibernateDone() + resumeDone() + QStringList { entry612, refused614 }) << true << true;

    QTest::newRow("two resumes") << QStringList { "resume", "resume" }
                                 << (resumeDone() + QStringList { duplicate638 }) << true << false;

    QTest::newRow("failing resume, then resume and hibernate")
        << QStringList { "resumeModules=-1", "resume", "resumeModules=0", "resume", "hibernate" }
        << (resumeUpToModules() + QStringList { failed656, duplicate638, entry612, refused614 })
        << true << false;

    QTest::newRow("resume without module manager")
        << QStringList { "-ModuleManager", "resume", "+ModuleManager", "resume" }
        << QStringList { "mallopt(-1, 131072)", "mallopt(-2, 131072)", "ModuleManager::self()",
               failed656, duplicate638 }
        << true << false;

    QTest::newRow("hibernate without module manager")
        << QStringList { "-ModuleManager", "hibernate" }
        << QStringList { entry612, "ModuleManager::self()", failed631 } << false << false;

    QTest::newRow("hibernateModules fails")
        << QStringList { "modules=-1", "hibernate" }
        << (hibernateUpToModules() + QStringList { failed631 }) << false << false;

    QTest::newRow("failing hibernate, then hibernate")
        << QStringList { "modules=-1", "hibernate", "modules=0", "hibernate" }
        << (hibernateUpToModules() + QStringList { failed631 } + hibernateDone()) << false << true;

    // The modules are hibernated already: the stage goes on without the
    // activities.
    QTest::newRow("hibernate without activity manager")
        << QStringList { "-ActivityManager", "hibernate" }
        << (hibernateUpToModules()
               + QStringList { "sleep(1)", "ActivityManager::self()", noActivityManager, "sleep(1)",
                   "malloc_trim(0)" })
        << false << true;
}

// The stages run in the test thread, which is the application's main
// thread: the pixmap cache is cleared there and then.
void TestHibernation::stageSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(bool, flag);
    QFETCH(bool, cacheCleared);

    Journal journal;
    ExeSvcControl exe;
    QVERIFY(!exe.hibernateState());
    cachePixmap();
    journal.clear();

    for (const QString& step : steps) {
        if (step == QLatin1String("hibernate")) {
            exe.runStage(SvcControl::HibernateStage);
        } else if (step == QLatin1String("resume")) {
            exe.runStage(SvcControl::HibernateResumeStage);
        } else if (step == QLatin1String("stop")) {
            exe.stop();
        } else if (step.startsWith(QLatin1Char('-')) || step.startsWith(QLatin1Char('+'))) {
            Component component;
            QVERIFY2(platformsim::componentFromName(step.mid(1), &component), qPrintable(step));
            platformsim::setAvailable(component, step.startsWith(QLatin1Char('+')));
        } else {
            const QStringList parts = step.split(QLatin1Char('='));
            QCOMPARE(parts.size(), 2);
            const int value = parts.at(1).toInt();
            if (parts.at(0) == QLatin1String("modules"))
                platformsim::setHibernateModulesResult(value);
            else if (parts.at(0) == QLatin1String("resumeModules"))
                platformsim::setHibernateResumeModulesResult(value);
            else if (parts.at(0) == QLatin1String("appReady"))
                platformsim::setAppReadyResult(value);
            else
                QFAIL(qPrintable(step));
        }
    }

    const QString tid = threadText(QThread::currentThreadId());
    const QStringList lines = journal.lines(Journal::Logs | Journal::Calls | Journal::Fetches);
    QCOMPARE(normalised(lines, expected, tid), expected);
    QCOMPARE(exe.hibernateState(), flag);
    QCOMPARE(pixmapCached(), !cacheCleared);

    // The stages' own lines carry the run's signature and their line number.
    static const QRegularExpression numbered(
        QStringLiteral("^\\[exeSVC\\] (?:line: (\\d+) )?(?:exeSvcControl (?:thread )? )?"
                       "(hibernate(?:Resume)?StageRun)"));
    for (const testsupport::Message& m : journal.messages()) {
        const QRegularExpressionMatch match = numbered.match(m.text);
        if (!match.hasMatch())
            continue;
        QCOMPARE(m.function, QStringLiteral("void ExeSvcControl::%1()").arg(match.captured(2)));
        if (!match.captured(1).isEmpty())
            QCOMPARE(m.line, match.captured(1).toInt());
        else
            QCOMPARE(m.line, m.text.contains(QLatin1String("Done!")) ? 654 : 612);
        QCOMPARE(m.category, QStringLiteral("default"));
    }
}

// A queued stage runs in the worker thread, where Qt ignores
// QPixmapCache::clear(); the stage has the main thread clear it.
void TestHibernation::queuedStageClearsPixmapCacheInMainThread()
{
    Journal journal;
    SvcControl control;
    cachePixmap();
    journal.clear();

    control.exeStage(SvcControl::HibernateStage, false);
    QTRY_COMPARE(journal.count("malloc_trim"), 1);
    QVERIFY(!pixmapCached());

    const QList<testsupport::Message> messages = journal.messages();
    QCOMPARE(messages.size(), 1);
    const Qt::HANDLE worker = messages.first().thread;
    QVERIFY(worker != QThread::currentThreadId());
    const QStringList expected = hibernateDone();
    QCOMPARE(normalised(journal.lines(Journal::Logs | Journal::Calls | Journal::Fetches), expected,
                 threadText(worker)),
        expected);
    for (const platformsim::Call& call : journal.calls())
        QCOMPARE(call.thread, worker);
}

// A host thread that runs no event loop while the stage waits for it (for
// instance one blocked in stop(true)) delays the clearing but does not hold
// the stage up for good.
void TestHibernation::blockedMainThreadDoesNotHangStage()
{
    Journal journal;
    SvcControl control;
    cachePixmap();
    journal.clear();

    control.exeStage(SvcControl::HibernateStage, false);
    // Block this thread without running its event loop until the stage has
    // trimmed the heap.
    QDeadlineTimer deadline(30000);
    while (journal.count("malloc_trim") == 0 && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QCOMPARE(journal.count("malloc_trim"), 1);
    QCOMPARE(journal.count("ActivityManager::hibernateActivities"), 1);
}

void TestHibernation::cacheClearedBeforeHeapTrimmed_data()
{
    QTest::addColumn<bool>("requestDuringStop");
    QTest::newRow("queued stage") << false;
    // The host thread, free while the stop winds the worker down, clears the
    // cache in time.
    QTest::newRow("stage request during a stop") << true;
}

// The worker hands the clearing to the main thread and trims the heap only
// once the cache is empty. This thread runs no event loop until the worker
// has either trimmed the heap or begun to wait for the clearing: a stage
// that does not wait trims before anything can clear.
void TestHibernation::cacheClearedBeforeHeapTrimmed()
{
    QFETCH(bool, requestDuringStop);
    Journal journal;
    SvcControl control;
    libcspy::setHandOverRecording(true);
    journal.clear();

    if (requestDuringStop) {
        Gate gate;
        HoldAt hold(gate, callOf("sleep"), 1);
        control.exeStage(SvcControl::HibernateStage, false);
        QVERIFY(gate.waitReached());
        control.stop(false);
        {
            Watchdog watchdog(std::chrono::seconds(30), [&gate] { gate.release(); });
            control.exeStage(SvcControl::HibernateResumeStage, false);
        }
        gate.release();
    } else {
        control.exeStage(SvcControl::HibernateStage, false);
    }
    QDeadlineTimer deadline(60000);
    while (journal.count("malloc_trim") == 0 && journal.count("QSemaphore::tryAcquire") == 0
        && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QTRY_COMPARE(journal.count("malloc_trim"), 1);

    const QStringList calls = journal.lines(Journal::Calls);
    const int cleared = calls.indexOf(QStringLiteral("QPixmapCache::clear()"));
    QVERIFY2(cleared >= 0, "the cache was not cleared before the heap was trimmed");
    QVERIFY(cleared < calls.indexOf(QStringLiteral("malloc_trim(0)")));
    QCOMPARE(journal.calls("QPixmapCache::clear").first().thread, QThread::currentThreadId());
    if (requestDuringStop) {
        // The request kept during the stop runs once the thread has ended.
        QTRY_COMPARE(journal.count("mallopt"), 2);
    }
    control.stop(true);
}

QTEST_MAIN(TestHibernation)

#include "tst_hibernation.moc"
