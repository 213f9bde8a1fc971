// The run model built from records: from the desk host's full stream and
// from log lines alone, as a device's log gives them; from the plain facts
// the two tell; and the summary made from it.
#include "record_fixture.h"
#include "run/livestatus.h"
#include "run/runmodel.h"
#include "run/criticalchain.h"
#include "run/summary.h"

#include <QtTest>

#include <algorithm>
#include <functional>

using zudhost::CriticalLine;
using zudhost::Record;
using zudhost::RunModel;
using zudhost::StageRun;
using zudhost::ThreadLabel;
using zudtest::modelOf;
using zudtest::Run;
using namespace zudtest::stages;

Q_DECLARE_METATYPE(zudhost::Record)

// Facts told to a builder, for a table of them.
using Facts = std::function<void(zudhost::RunBuilder&)>;
// QFETCH and addColumn keep a row's value in a QVariant, so a type used as a column must be
// declared to Qt's meta-type system. Without this line the tables with a "facts" column do not
// compile.
Q_DECLARE_METATYPE(Facts)

namespace {

// The model reads the number after "line:" as the critical line's own, so the tests look for 482.
// Whether it counts as expected is not told by this text but by the stage that ran before it.
const char kStep1Failure[] = "[exeSVC] line: 482 property_set(PROPKEY_SDK_STEP1_START, \"1\")";
// The entry line from which a log's direct stage is known to have begun. The model takes the
// record's own time for it, not the QTime in the text: logged at 5, the stage starts at 5.0.
const char kDirectEntry[]
    = "[exeSVC] exeSvcControl thread  directStageRun 0x7f00 QTime(\"10:00:00.002\")";
const char kNormalEntry[]
    = "[exeSVC] exeSvcControl thread  normalStageRun 0x7f00 QTime(\"10:00:00.305\")";
// It names no service. Which services the stage still lacks has to come from the readiness checks
// recorded before it.
const char kDirectGaveUp[] = "[exeSVC] Direct Stage is still waiting for server running.plz check.";

// The critical lines not expected on this boot.
int unexpectedCriticals(const RunModel& run)
{
    // The cast turns the count's signed difference type into int, so that QCOMPARE can take it
    // beside a plain 0.
    return int(std::count_if(run.criticals.cbegin(), run.criticals.cend(),
        [](const CriticalLine& c) { return !c.expected; }));
}

// The readiness check reading `service` at `t`, finding `value`.
void check(Run& run, double t, const QString& service, const QString& value)
{
    // The "stopped" in the argument list belongs to the call itself and is there whatever is
    // found; the answer is `value`, the call's result. A check that finds "running" therefore
    // still carries "stopped" among its arguments.
    run.at(t).call(QStringLiteral("property_get"), { service, QStringLiteral("stopped") }, value);
}

// A resume boot: the resume stage starts "audio" and loads two modules; the
// direct stage waits for "vehicle", which runs at 121 ms, and fails its
// property write; "audio" stops at 300 ms and a recovery disables
// "audioOut" until it runs again.
QList<Record> resumeStartUp()
{
    Run run;
    // A record given no time of its own follows 0.01 ms after the one before. The tests count on
    // that step: a call made right after a start at 0.8 is expected at 0.81.
    run.at(0.6).request(QStringLiteral("ResumeStage"), ResumeStage);
    run.request(QStringLiteral("DirectStage"), DirectStage);
    run.request(QStringLiteral("NormalStage"), NormalStage);
    // Stages are numbered from 1 here, in the order they were requested, so 1 is the resume stage.
    // The model's own stage indexes count from 0, which makes started(2) the stage at index 1.
    run.at(0.8).started(1);
    run.call(QStringLiteral("ServiceManager::startService"), { QStringLiteral("audio") });
    run.call(QStringLiteral("ModuleManager::loadModule"), { QStringLiteral("libaudio.so"), true });
    // A load that returns -1 has failed. The model still lists the module, with that result, so
    // that a failure can be told.
    run.call(
        QStringLiteral("ModuleManager::loadModule"), { QStringLiteral("libplayer.so"), true }, -1);
    // The launch must come before finished(1) to be counted to the resume stage. Its time, less
    // the request's 0.6, gives the 4 ms of the summary (4.4 without its fraction).
    run.at(5).call(
        QStringLiteral("ActivityManager::launchActivity"), { QStringLiteral("com.device.media") });
    run.finished(1);
    run.at(10).started(2);
    run.log(QtCriticalMsg, QLatin1String(kStep1Failure));
    // Eleven checks, at 11, 21 and so on up to 111, find the service stopped. The first of them
    // sets the wait's firstCheckAt, the later ones leave it as it is.
    for (double t = 11; t < 120; t += 10)
        check(run, t, QStringLiteral("vehicle"), QStringLiteral("stopped"));
    run.at(101).service(QStringLiteral("audio"), QStringLiteral("running"));
    // The service runs at 121, yet the stage learns of it at its next check, at 122. The model
    // keeps both times: the wait holds 122, while the summary and the critical chain tell 121.
    run.at(121).service(QStringLiteral("vehicle"), QStringLiteral("running"));
    check(run, 122, QStringLiteral("vehicle"), QStringLiteral("running"));
    run.finished(2);
    run.started(3);
    // A single check that succeeds at once. It gives the normal stage a wait with no firstCheckAt,
    // which is how "running at once" is told apart from a wait that held the stage.
    check(run, 123, QStringLiteral("vehicle"), QStringLiteral("running"));
    // The direct stage's ready comes while the normal stage already runs. It has to be matched by
    // the stage value it carries, not by whichever stage is running, or the normal stage would get
    // this time.
    run.signal(QStringLiteral("stageReady"), DirectStage);
    run.at(125).finished(3);
    run.signal(QStringLiteral("stageReady"), NormalStage);
    // From here the recovery runs in order: the stop, the question of dependents, the disabling,
    // the restart, the running and the enabling. The enable, 0.01 ms after the running at 360, is
    // what ends it.
    run.at(300).service(QStringLiteral("audio"), QStringLiteral("stopped"));
    run.call(QStringLiteral("ServiceManager::dependentModules"), { QStringLiteral("audio") },
        QStringList { QStringLiteral("audioOut") });
    run.call(QStringLiteral("ModuleManager::disableModule"), { QStringLiteral("audioOut"), 0 });
    run.at(301).call(QStringLiteral("ServiceManager::startService"), { QStringLiteral("audio") });
    run.at(360).service(QStringLiteral("audio"), QStringLiteral("running"));
    run.call(QStringLiteral("ModuleManager::enableModule"), { QStringLiteral("audioOut"), 0 });
    return run.records();
}

// The direct stage waits for "ghost", which never runs, and for "boot",
// which runs at once, until its wait runs out.
QList<Record> ghostStartUp(bool gaveUp)
{
    Run run;
    // The first stage is a high-priority one, not a resume stage, so the direct stage stands at
    // index 1 here as it does in resumeStartUp.
    run.at(0.5).request(QStringLiteral("HighPriorityStage"), HighPriorityStage);
    run.request(QStringLiteral("DirectStage"), DirectStage);
    run.started(1).finished(1);
    run.at(1).started(2);
    // Ten rounds of checks, from 1 to 9001, none of them finding "ghost" running. The stage's wait
    // stays open until something ends it.
    for (double t = 1; t < 10000; t += 1000) {
        check(run, t, QStringLiteral("ghost"), QStringLiteral("stopped"));
        // "boot" is checked in the first round alone and is seen running there, so it never counts
        // as still waited for. The comparison is exact, since t begins at 1 and grows by whole
        // numbers.
        if (t == 1)
            check(run, t, QStringLiteral("boot"), QStringLiteral("running"));
    }
    // Without this part the records end in the middle of the wait, and the direct stage is the one
    // left running. With it the stage gives up at 10010, finishes, and is told ready although
    // "ghost" never ran.
    if (gaveUp) {
        run.at(10010).log(QtDebugMsg, QLatin1String(kDirectGaveUp));
        run.finished(2);
        run.signal(QStringLiteral("stageReady"), DirectStage);
    }
    return run.records();
}

QStringList lines(const QString& text)
{
    // A text that ends in a newline gives an empty last entry, and empty entries are kept. Tests
    // that look at the line after a section must allow for it.
    return text.split(QLatin1Char('\n'));
}

// "audio from 10, restart 14, running 16, ended 18: a b": what a recovery
// holds, -1 for what is unknown.
QStringList recoveriesOf(const RunModel& run)
{
    // The start is taken from from() and not from stoppedAt, because a recovery whose stop has no
    // known time still begins somewhere: at the first fact that told of it. Whole milliseconds
    // print without decimals, so 10.0 reads "10" and an unknown time reads "-1".
    QStringList text;
    for (const zudhost::Recovery& r : run.recoveries) {
        text.append(QStringLiteral("%1 from %2, restart %3, running %4, ended %5: %6")
                        .arg(r.service)
                        .arg(r.from())
                        .arg(r.restartAt)
                        .arg(r.runningAt)
                        .arg(r.endedAt)
                        .arg(r.disabled().join(QLatin1Char(' '))));
    }
    return text;
}

} // namespace

// Qt Test runs a slot whose name ends in _data first and then calls the slot of the same name once
// for each row it filled. The class has no fields: each test builds its own records and model, so
// the tests do not depend on one another's order.
class TstRunModel : public QObject
{
    Q_OBJECT

private slots:
    void hostRun();
    void gaveUp_data();
    void gaveUp();
    void stopped_data();
    void stopped();
    void expectedCritical_data();
    void expectedCritical();
    void hibernation();
    void lateRunningAfterARefusal();
    void deviceLog();
    void summary();
    void summaryOfDeviceLog_data();
    void summaryOfDeviceLog();
    void recoveryFacts_data();
    void recoveryFacts();
    void recoveryLines_data();
    void recoveryLines();
    void serviceStarts_data();
    void serviceStarts();
    void liveStatus_data();
    void liveStatus();
    void summaryChanges();
    void criticalChain();
};

// Checks the model of resumeStartUp piece by piece: stages, waits, modules, services, the recovery
// and the critical line. A change to the times in that function has to be carried over to the
// numbers here.
void TstRunModel::hostRun()
{
    const RunModel run = modelOf(resumeStartUp());
    // A host's records tell requests, calls and service states, so the model may take their
    // absence as a fact. deviceLog checks the opposite for a log.
    QVERIFY(run.knows.requests && run.knows.calls && run.knows.serviceStates);
    // Construction ends with the first stage request, at 0.6, when requests are known.
    QCOMPARE(run.constructionEnd, 0.6);
    QCOMPARE(run.stages.size(), 3);

    const StageRun& resume = run.stages.at(0);
    QCOMPARE(resume.name, QStringLiteral("ResumeStage"));
    QCOMPARE(resume.requestedAt, 0.6);
    QCOMPARE(resume.startedAt, 0.8);
    QCOMPARE(resume.launchedAt, 5.0);
    QCOMPARE(resume.launched, QStringList { QStringLiteral("com.device.media") });
    QVERIFY(resume.waits.isEmpty());

    const StageRun& direct = run.stages.at(1);
    QCOMPARE(direct.startedAt, 10.0);
    // The ready signal was given no time of its own and follows the check at 123 by one step.
    // QCOMPARE allows doubles a small rounding difference, so the sum need not match to the last
    // bit.
    QCOMPARE(direct.readyAt, 123.0 + 0.01);
    QCOMPARE(direct.gaveUpAt, -1.0);
    QCOMPARE(direct.waits.size(), 1);
    QCOMPARE(direct.waits.at(0).service, QStringLiteral("vehicle"));
    QCOMPARE(direct.waits.at(0).firstCheckAt, 11.0);
    QCOMPARE(direct.waits.at(0).seenRunningAt, 122.0);
    // heldBy() gives a pointer that can be null, so it is checked before it is followed. A failed
    // QVERIFY leaves the test at once.
    QVERIFY(direct.heldBy());
    QCOMPARE(direct.heldBy()->service, QStringLiteral("vehicle"));
    QVERIFY(direct.stillWaiting().isEmpty());

    // The normal stage found its service running at its first check.
    const StageRun& normal = run.stages.at(2);
    QCOMPARE(normal.waits.size(), 1);
    QCOMPARE(normal.waits.at(0).firstCheckAt, -1.0);
    QCOMPARE(normal.waits.at(0).seenRunningAt, 123.0);

    QCOMPARE(run.modules.size(), 2);
    QCOMPARE(run.modules.at(0).name, QStringLiteral("libaudio.so"));
    // The failed load keeps its place in the list and its stage: index 0, the resume stage that
    // was running when the call was made.
    QCOMPARE(run.modules.at(1).name, QStringLiteral("libplayer.so"));
    QCOMPARE(run.modules.at(1).result, -1);
    QCOMPARE(run.modules.at(1).stageIndex, 0);

    // A pointer to the service's entry, null when the model does not know the name.
    const zudhost::ServiceRun* audio = run.service(QStringLiteral("audio"));
    QVERIFY(audio);
    // The second request is the recovery's restart. Both are kept here in one list, and so are
    // both runnings, so the n-th of one need not belong to the n-th of the other where a service
    // ran by itself.
    QCOMPARE(audio->startRequests, (QList<double> { 0.8 + 0.01, 301.0 }));
    QCOMPARE(audio->running, (QList<double> { 101.0, 360.0 }));
    QCOMPARE(audio->stopped, QList<double> { 300.0 });
    // Measured from the first request at 0.81 to the first running at 101; the run after the
    // restart has no part in it.
    QCOMPARE(audio->startToRunning(0), 101.0 - 0.81);

    QCOMPARE(run.recoveries.size(), 1);
    const zudhost::Recovery& recovery = run.recoveries.first();
    QCOMPARE(recovery.service, QStringLiteral("audio"));
    QCOMPARE(recovery.stoppedAt, 300.0);
    QCOMPARE(recovery.disabled(), QStringList { QStringLiteral("audioOut") });
    QCOMPARE(recovery.restartAt, 301.0);
    QCOMPARE(recovery.runningAt, 360.0);
    QCOMPARE(recovery.endedAt, 360.0 + 0.01);
    // An ended recovery must no longer be given as the open one, or the next disabled module would
    // be added to it.
    QVERIFY(!run.openRecovery());

    QCOMPARE(run.criticals.size(), 1);
    const CriticalLine& critical = run.criticals.first();
    QCOMPARE(critical.line, 482);
    QCOMPARE(critical.place, CriticalLine::Stage);
    // An index into run.stages, as the place is Stage. The failure was logged between the start
    // and the finish of the direct stage, which stands at 1.
    QCOMPARE(critical.index, 1);
    QVERIFY(critical.expected);
    QCOMPARE(direct.criticals, QList<int> { 0 });
    QCOMPARE(unexpectedCriticals(run), 0);
}

void TstRunModel::gaveUp_data()
{
    // The same records with and without their last part. A stage that gave up and one that still
    // waits lack the same service, so only gaveUpAt and running() tell them apart.
    QTest::addColumn<bool>("ranOut");
    QTest::newRow("while it waits") << false;
    QTest::newRow("after the wait ran out") << true;
}

// Takes the direct stage of ghostStartUp in both states and checks that the times, the running
// stage and the text agree with each other.
void TstRunModel::gaveUp()
{
    QFETCH(bool, ranOut);
    const RunModel run = modelOf(ghostStartUp(ranOut));
    const StageRun& direct = run.stages.at(1);
    // "boot" was seen running in the first round, which leaves "ghost" alone in both rows.
    QCOMPARE(direct.stillWaiting(), QStringList { QStringLiteral("ghost") });
    QCOMPARE(direct.gaveUpAt, ranOut ? 10010.0 : -1.0);
    QCOMPARE(direct.running(), !ranOut);
    // Compares addresses, so runningStage() has to point into run.stages and not to a copy. Put as
    // a truth value, the same line also covers the row where the stage has finished.
    QCOMPARE(run.runningStage() == &run.stages.at(1), !ranOut);
    // The give-up at 10010 and the ready signal, two steps of 0.01 ms later, both read 10010 ms:
    // the text drops the fraction.
    QCOMPARE(zudhost::heldByText(run, direct),
        ranOut ? QStringLiteral("DirectStage gave up waiting at 10010 ms, still waiting for "
                                "\"ghost\"; ready without them at 10010 ms")
               : QStringLiteral("DirectStage still waiting for \"ghost\""));
}

void TstRunModel::stopped_data()
{
    QTest::addColumn<bool>("nextTakenUp");
    QTest::newRow("the worker ends after the stage") << false;
    QTest::newRow("the worker takes up the next stage first") << true;
}

// A stop while the direct stage waits for "ghost": the stop belongs to that
// stage, even when the worker takes up the queued normal stage before its
// thread ends; that stage was cut off by the stop and is not left running.
void TstRunModel::stopped()
{
    QFETCH(bool, nextTakenUp);
    Run run;
    run.at(0.5).request(QStringLiteral("DirectStage"), DirectStage);
    run.request(QStringLiteral("NormalStage"), NormalStage);
    run.at(1).started(1);
    for (double t = 1; t < 2500; t += 1000)
        check(run, t, QStringLiteral("ghost"), QStringLiteral("stopped"));
    // The stop arrives before the stage's finish, while the direct stage is still the running one;
    // that is how the model knows which stage it ended.
    run.at(2500).signal(QStringLiteral("stopped"));
    run.finished(1);
    // The second row starts the normal stage after the stop but before the thread's end. It must
    // not take the stop at 2500 from the direct stage.
    if (nextTakenUp)
        run.at(2501).started(2);
    // The thread's end closes whatever still runs. A normal stage taken up at 2501 is therefore
    // counted as stopped at 2502; one never taken up keeps -1 for both times.
    run.at(2502).signal(QStringLiteral("finished"));

    const RunModel model = modelOf(run.records());
    const StageRun& direct = model.stages.at(0);
    const StageRun& normal = model.stages.at(1);
    QCOMPARE(direct.stoppedAt, 2500.0);
    QCOMPARE(zudhost::heldByText(model, direct),
        QStringLiteral("DirectStage stopped at 2500 ms while still waiting for \"ghost\""));
    QCOMPARE(normal.startedAt, nextTakenUp ? 2501.0 : -1.0);
    QCOMPARE(normal.stoppedAt, nextTakenUp ? 2502.0 : -1.0);
    // Both rows must end with no stage running, whether the normal stage was cut off or never
    // began.
    QVERIFY(!normal.running());
    QVERIFY(!model.runningStage());
}

void TstRunModel::expectedCritical_data()
{
    // The stage goes through the table as an int, a type Qt already knows, and is turned back into
    // the enum in the test.
    QTest::addColumn<int>("firstStageValue");
    QTest::addColumn<QString>("firstStageLine");
    QTest::addColumn<bool>("expected");
    QTest::newRow("after a resume stage") << int(ResumeStage) << QString() << true;
    // The resume stage was asked for but refused, so it did not do its work. The later failure of
    // the direct stage then has no excuse and stays unexpected, just as after a high-priority
    // stage.
    QTest::newRow("after a refused resume stage")
        << int(ResumeStage) << QStringLiteral("[exeSVC] line: 430 not in resume mode\n") << false;
    QTest::newRow("after a high-priority stage") << int(HighPriorityStage) << QString() << false;
}

// Runs one stage and then the direct stage with its failing property write, and checks whether the
// model holds that failure to be expected. What decides is what the first stage did, as the
// failing line is the same in each row.
void TstRunModel::expectedCritical()
{
    QFETCH(int, firstStageValue);
    QFETCH(QString, firstStageLine);
    const auto firstStage = SvcControl::ExeStage(firstStageValue);
    QFETCH(bool, expected);
    Run run;
    run.request(zudhost::stageName(firstStage), firstStage);
    run.request(QStringLiteral("DirectStage"), DirectStage);
    run.started(1);
    // Logged between started(1) and finished(1), so the refusal belongs to the first stage.
    if (!firstStageLine.isEmpty())
        run.log(QtCriticalMsg, firstStageLine);
    run.finished(1).started(2);
    run.log(QtCriticalMsg, QLatin1String(kStep1Failure));
    run.finished(2);
    const RunModel model = modelOf(run.records());
    // The failure is looked up as the last line because the refused row has two critical lines,
    // the refusal being the first.
    QCOMPARE(model.criticals.last().line, 482);
    QCOMPARE(model.criticals.last().expected, expected);
    // The refusal itself is never expected. The rows give 1 - 1 = 0, then 2 - 0 = 2, then 1 - 0 =
    // 1.
    QCOMPARE(unexpectedCriticals(model), model.criticals.size() - (expected ? 1 : 0));
}

// From a log: a running queued behind a hibernate stage, its resume and a
// hibernate stage refused at once comes after the refusal's line, late: it
// ran by then, not then.
void TstRunModel::lateRunningAfterARefusal()
{
    Run run;
    // Each line carries the same label, so the thread cannot help to tell the stages apart. That
    // has to come from the text of the lines and their order.
    const ThreadLabel other = ThreadLabel::Other;
    run.at(100).log(QtDebugMsg,
        QStringLiteral("[exeSVC] exeSvcControl thread  hibernateStageRun 0x7f00 QTime(\"10:00:00.100\")"),
        other);
    run.at(2100).log(QtDebugMsg,
        QStringLiteral("[exeSVC] exeSvcControl  hibernateResumeStageRun Done! 0x7f00 "
                       "QTime(\"10:00:02.100\")"),
        other);
    run.log(QtDebugMsg,
        QStringLiteral("[exeSVC] exeSvcControl thread  hibernateStageRun 0x7f00 QTime(\"10:00:02.100\")"),
        other);
    // The refusal shares its millisecond with the entry line before it: the second hibernate stage
    // did nothing and was over at once.
    run.log(QtCriticalMsg,
        QStringLiteral("[exeSVC] line: 614 hibernateStageRun 614  hibernate is in resume stage, "
                       "do not support suspend."),
        other);
    // Only 0.1 ms after the refusal, which is too close to be the moment the service began to run.
    // The change had waited behind the stages, so its line gives an upper bound.
    run.at(2100.1).log(QtDebugMsg,
        QStringLiteral("[exeSVC] --------- onServiceStateChanged 79 resumeSvc: \"\" cursvc: "
                       "\"tts\" \"running\" thread  0x7f00"),
        other);
    const RunModel model = zudtest::logModelOf(run.records());
    QVERIFY(model.stages.last().refused);
    const zudhost::ServiceRun* tts = model.service(QStringLiteral("tts"));
    QVERIFY(tts);
    // The exact times stay empty and the bound goes into a list of its own. Were it put in
    // `running`, a start time would be computed from a moment that is merely the latest possible
    // one.
    QCOMPARE(tts->running, QList<double>());
    QCOMPARE(tts->runningBy, QList<double> { 2100.1 });
}

// A hibernate stage, its resume, and a second hibernate stage that is refused, from a host's
// records. One hibernation must come of it, and the refusal must mark the third stage without
// touching the first.
void TstRunModel::hibernation()
{
    Run run;
    run.request(QStringLiteral("HibernateStage"), HibernateStage);
    run.request(QStringLiteral("HibernateResumeStage"), HibernateResumeStage);
    run.request(QStringLiteral("HibernateStage"), HibernateStage);
    run.at(1).started(1);
    run.call(QStringLiteral("ModuleManager::hibernateModules"), {});
    // The first stage finishes at 2001 but the hibernation goes on until the resume stage has
    // finished at 2005. It therefore spans two stages, from the start of one to the end of the
    // other.
    run.at(2001).finished(1).started(2);
    run.at(2005).finished(2).started(3);
    run.log(QtCriticalMsg,
        QStringLiteral("[exeSVC] line: 614 hibernateStageRun 614  hibernate is in resume stage, "
                       "do not support suspend."));
    run.finished(3);
    const RunModel model = modelOf(run.records());
    QCOMPARE(model.hibernations.size(), 1);
    QCOMPARE(model.hibernations.first().from, 1.0);
    QCOMPARE(model.hibernations.first().to, 2005.0);
    // The two flags exclude each other here: the first stage hibernated and was not refused, the
    // third was refused and did not hibernate, though both have the same name.
    QVERIFY(model.stages.at(0).hibernated);
    QVERIFY(!model.stages.at(0).refused);
    QVERIFY(model.stages.at(2).refused);
    QVERIFY(!model.stages.at(2).hibernated);
    QCOMPARE(model.stages.at(2).criticals, QList<int> { 0 });
}

// Log lines alone, as a device's log holds them: no requests, no calls, no
// service states.
void TstRunModel::deviceLog()
{
    Run run;
    const ThreadLabel other = ThreadLabel::Other;
    // Lines before the first stage's entry belong to construction. The critical line at 1 is
    // therefore placed there and not in a stage.
    run.at(0).log(
        QtDebugMsg, QStringLiteral("[exeSVC] [Debug] prepare4ActivityResume [--IN--]"), other);
    run.at(1).log(
        QtCriticalMsg, QStringLiteral("[exeSVC] line: 309 find \"chime\" failed."), other);
    // The [--IN--] and [--OUT--] lines give the stage its start at 3 and its finish at 4, in place
    // of the started and finished records a host would send.
    run.at(3).log(QtDebugMsg, QStringLiteral("[exeSVC] [Debug] resumeStageRun [--IN--]"), other);
    run.at(4).log(QtDebugMsg, QStringLiteral("[exeSVC] [Debug] resumeStageRun [--OUT--]"), other);
    // A log also holds lines of other programs. This one lacks the sequencer's tag and must leave
    // the model as it was.
    run.log(QtDebugMsg, QStringLiteral("some other program's line"), other);
    run.at(5).log(QtDebugMsg, QLatin1String(kDirectEntry), other);
    run.log(QtCriticalMsg, QLatin1String(kStep1Failure), other);
    run.at(200).log(QtDebugMsg, QStringLiteral("[exeSVC] \"audio\" is running"), other);
    // As the library writes a name with a quote: nothing escaped.
    run.at(301).log(QtDebugMsg, QStringLiteral("[exeSVC] \"ve\"hicle\" is running"), other);
    run.at(302).log(QtDebugMsg,
        QStringLiteral("[exeSVC] emit direct stage ready  QTime(\"10:00:00.305\")"), other);
    run.at(303).log(QtDebugMsg, QLatin1String(kNormalEntry), other);
    // The give-up line names no service, and no check before it told of one that failed. The model
    // can say that the normal stage gave up, but not what it lacked.
    run.at(10400).log(QtDebugMsg,
        QStringLiteral("[exeSVC] Normal Stage is still waiting for server running.plz check."),
        other);
    run.at(10401).log(QtDebugMsg,
        QStringLiteral("[exeSVC] emit normal stage ready QTime(\"10:00:10.700\")"), other);
    run.at(10500).log(QtDebugMsg,
        QStringLiteral("[exeSVC] exeSvcControl thread  hibernateStageRun 0x7f00 "
                       "QTime(\"10:00:10.800\")"),
        other);
    run.at(12600).log(QtDebugMsg,
        QStringLiteral("[exeSVC] exeSvcControl  hibernateResumeStageRun Done! 0x7f00 "
                       "QTime(\"10:00:12.900\")"),
        other);

    const RunModel model = zudtest::logModelOf(run.records());
    QVERIFY(!model.knows.requests && !model.knows.calls && !model.knows.serviceStates);
    // No request is known, so the end of construction is taken from the first stage's entry at 3.
    QCOMPARE(model.constructionEnd, 3.0);
    QStringList names;
    for (const StageRun& stage : model.stages)
        names.append(stage.name);
    // The order is the one in which the log tells the stages. The hibernate resume stage is known
    // from its "Done!" line, as it has no entry line here.
    QCOMPARE(names,
        (QStringList { QStringLiteral("ResumeStage"), QStringLiteral("DirectStage"),
            QStringLiteral("NormalStage"), QStringLiteral("HibernateStage"),
            QStringLiteral("HibernateResumeStage") }));
    for (const StageRun& stage : model.stages)
        QCOMPARE(stage.requestedAt, -1.0);
    QCOMPARE(model.stages.at(0).startedAt, 3.0);
    QCOMPARE(model.stages.at(0).finishedAt, 4.0);

    const StageRun& direct = model.stages.at(1);
    QCOMPARE(direct.startedAt, 5.0);
    QCOMPARE(direct.readyAt, 302.0);
    // Each "is running" line makes a wait for the direct stage: "audio" seen at 200 and the name
    // with the quote at 301. The later one is what held the stage.
    QCOMPARE(direct.waits.size(), 2);
    QCOMPARE(direct.waits.at(1).service, QStringLiteral("ve\"hicle"));
    QCOMPARE(direct.waits.at(1).seenRunningAt, 301.0);
    QCOMPARE(direct.waits.at(1).firstCheckAt, -1.0); // a log does not say when it began
    QCOMPARE(direct.heldBy()->service, QStringLiteral("ve\"hicle"));

    const StageRun& normal = model.stages.at(2);
    QCOMPARE(normal.gaveUpAt, 10400.0);
    QCOMPARE(normal.readyAt, 10401.0);
    QVERIFY(normal.stillWaiting().isEmpty()); // not named by the log
    // The stage has since been told ready and a hibernation has come and gone, but with no stage
    // running the status still tells of the give-up.
    QCOMPARE(zudhost::liveStatus(model),
        QStringLiteral("NormalStage gave up waiting for services the log does not name"));

    QVERIFY(model.stages.at(3).hibernated);
    QCOMPARE(model.hibernations.size(), 1);
    QCOMPARE(model.hibernations.first().from, 10500.0);
    QCOMPARE(model.hibernations.first().to, 12600.0);
    QVERIFY(!model.runningStage());

    QCOMPARE(model.criticals.size(), 2);
    QCOMPARE(model.criticals.at(0).place, CriticalLine::Construction);
    QCOMPARE(model.criticals.at(0).line, 309);
    QCOMPARE(model.criticals.at(1).place, CriticalLine::Stage);
    QCOMPARE(model.criticals.at(1).index, 1);
    // The resume stage ran and was not refused, so the direct stage's failed property write is
    // expected, by the same rule as for a host's records.
    QVERIFY(model.criticals.at(1).expected);
}

// Builds the summary from resumeStartUp with two things added: a hibernate request that never
// starts and a list of services. Each gives a section of its own that the start-up alone would
// leave without these entries.
void TstRunModel::summary()
{
    QList<Record> records = resumeStartUp();
    Run more;
    more.at(400).request(QStringLiteral("HibernateStage"), HibernateStage);
    records += more.records();
    // Fed by hand instead of through modelOf, because listService has to be told to the same
    // builder before its model is taken.
    zudhost::RunBuilder builder;
    zudhost::HostRecords host(builder);
    for (const Record& record : records)
        host.add(record);
    // "audio" was requested during the start-up and "camera" was not, so of the two only "camera"
    // may appear under the services never requested.
    builder.listService(QStringLiteral("audio"));
    builder.listService(QStringLiteral("camera"));
    const QStringList text = lines(zudhost::formatSummary(builder.model()));

    // A selection of the summary's lines, not the whole. The services come slowest first:
    // "vehicle", never requested, counts from the host's start, and "audio" from its request, 101
    // - 0.81, shown as 100 ms.
    const QStringList expected = {
        QStringLiteral("  What held each stage"),
        QStringLiteral("    ResumeStage: 4 ms from request to launch (com.device.media)"),
        QStringLiteral("    DirectStage ready at 123 ms, held by vehicle (running at 121 ms)"),
        QStringLiteral("    NormalStage ready at 125 ms, its services were running at once"),
        QStringLiteral("  Services by time from start request (or the host's start) to running"),
        QStringLiteral("       121 ms  vehicle  (from the host's start)"),
        QStringLiteral("       100 ms  audio"),
        QStringLiteral("  Stage requests never started"),
        QStringLiteral("    HibernateStage, requested at 400 ms"),
        QStringLiteral("  Services listed but never requested"),
        QStringLiteral("    camera"),
        QStringLiteral("  Critical lines"),
        QStringLiteral("    DirectStage: 1 (line 482), expected: the resume stage had already set "
                       "the read-only property"),
    };
    int from = 0;
    for (const QString& line : expected) {
        // Each search begins after the last line found. Other lines may lie between, but a section
        // or an entry in the wrong order fails. The search compares whole lines, indentation
        // included.
        const int at = text.indexOf(line, from);
        QVERIFY2(at >= 0,
            qPrintable(QStringLiteral("missing, or out of order: \"%1\" in\n%2")
                           .arg(line, text.join(QLatin1Char('\n')))));
        from = at + 1;
    }
}

// What held a stage, from a log: the service's own running line at or
// before the check that saw it (in the same millisecond too), else the check.
void TstRunModel::summaryOfDeviceLog_data()
{
    QTest::addColumn<double>("runningLineAt"); // the service's "running" line; -1: none
    QTest::addColumn<QString>("held");
    QTest::newRow("only the check saw it")
        << -1.0 << QStringLiteral("held by audio (seen running at 200 ms)");
    QTest::newRow("its running line before the check")
        << 150.0 << QStringLiteral("held by audio (running at 150 ms)");
    QTest::newRow("its running line in the check's millisecond")
        << 200.0 << QStringLiteral("held by audio (running at 200 ms)");
}

void TstRunModel::summaryOfDeviceLog()
{
    QFETCH(double, runningLineAt);
    QFETCH(QString, held);
    Run run;
    run.at(5).log(QtDebugMsg, QLatin1String(kDirectEntry), ThreadLabel::Other);
    // The row with -1 leaves the line out, so that the check at 200 is the one source. Where there
    // is a line it comes before the check in the records, in the row with equal times too.
    if (runningLineAt >= 0)
        run.at(runningLineAt)
            .log(QtDebugMsg,
                QStringLiteral("[exeSVC] --------- onServiceStateChanged 79 resumeSvc: \"\" "
                               "cursvc: \"audio\" \"running\" thread  0x7f00"),
                ThreadLabel::Other);
    run.at(200).log(
        QtDebugMsg, QStringLiteral("[exeSVC] \"audio\" is running"), ThreadLabel::Other);
    run.at(302).log(QtDebugMsg,
        QStringLiteral("[exeSVC] emit direct stage ready  QTime(\"10:00:00.305\")"),
        ThreadLabel::Other);
    const QStringList text = lines(zudhost::formatSummary(zudtest::logModelOf(run.records())));
    // Two whole lines: the stage's row in the table, the same for each case, with "unknown" where
    // a log tells no request, and the sentence on what held it, which changes with the row.
    for (const QString& line :
        { QStringLiteral("    DirectStage               unknown       5 ms     302 ms     302 ms"),
            QStringLiteral("    DirectStage ready at 302 ms, ") + held })
        QVERIFY2(text.contains(line),
            qPrintable(
                QStringLiteral("missing: \"%1\" in\n%2").arg(line, text.join(QLatin1Char('\n')))));
}

// What a recovery makes of the facts, whichever source tells them: a stop
// at -1 (a state change queued behind a stage's end) has no time, and a
// recovery begins only where none is under way.
void TstRunModel::recoveryFacts_data()
{
    using zudhost::RunBuilder;
    // The row functions run after this slot has returned, so these names, and the helper below,
    // are captured by value. Captured by reference they would be gone by the time a row is run.
    const QString audio = QStringLiteral("audio");
    const QString camera = QStringLiteral("camera");
    const QString out = QStringLiteral("audioOut");
    const QString lens = QStringLiteral("lens");
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<QStringList>("recoveries");

    // The worker finds audioOut depending on "audio" and disables it.
    const auto audioRecovers = [=](RunBuilder& b, double t) {
        // The question alone opens the recovery; the disabled module is then added to it. Both get
        // the same time, as the one follows the other at once.
        b.dependentsFound(audio, t);
        b.moduleDisabled(out, t);
    };

    QTest::newRow("stop, dependents, restart, running, enabled")
        << Facts([=](RunBuilder& b) {
               // With the stop known, the recovery counts from 10, not from the question at 12.
               // The enable at 18 concerns the one module disabled, so it also ends the recovery.
               b.serviceStopped(audio, 10);
               audioRecovers(b, 12);
               b.serviceStartRequested(audio, 14);
               b.serviceRunning(audio, 16);
               b.moduleEnabled(out, 18);
           })
        << QStringList { QStringLiteral(
               "audio from 10, restart 14, running 16, ended 18: audioOut") };
    QTest::newRow("a stop of unknown time: from the question of dependents")
        << Facts([=](RunBuilder& b) {
               // A stop at -1 says that the service stopped but not when. The next known moment,
               // 12, then stands in for the start.
               b.serviceStopped(audio, -1);
               audioRecovers(b, 12);
           })
        << QStringList { QStringLiteral(
               "audio from 12, restart -1, running -1, ended -1: audioOut") };
    // A cut enable line, its name unknown: the next module, in the order
    // the library disabled them and enables them again.
    QTest::newRow("an enable of a name unknown: the next module")
        << Facts([=](RunBuilder& b) {
               // Two modules are disabled and one enable comes, so one module is still off and the
               // recovery stays open with -1.
               b.recoveryDisabled(audio, out, 1);
               b.recoveryDisabled(audio, lens, 1);
               b.restartRequested(audio, 2);
               b.serviceRunning(audio, 3);
               b.moduleEnabled(zudhost::unknownName(), 3);
           })
        << QStringList { QStringLiteral(
               "audio from 1, restart 2, running 3, ended -1: audioOut lens") };
    QTest::newRow("enables of names unknown: the last ends the recovery")
        << Facts([=](RunBuilder& b) {
               b.recoveryDisabled(audio, out, 1);
               b.recoveryDisabled(audio, lens, 1);
               b.restartRequested(audio, 2);
               b.serviceRunning(audio, 3);
               b.moduleEnabled(zudhost::unknownName(), 3);
               // The first unnamed enable is taken for audioOut and the second for lens. With none
               // left disabled, the time of the second, 4, is the end.
               b.moduleEnabled(zudhost::unknownName(), 4);
           })
        << QStringList { QStringLiteral(
               "audio from 1, restart 2, running 3, ended 4: audioOut lens") };
    QTest::newRow("another service's start is not the restart")
        << Facts([=](RunBuilder& b) {
               // While audio recovers, a start of camera is some other request. Taken for the
               // restart, it would put 2 where -1 belongs.
               audioRecovers(b, 1);
               b.serviceStartRequested(camera, 2);
           })
        << QStringList { QStringLiteral(
               "audio from 1, restart -1, running -1, ended -1: audioOut") };
    QTest::newRow("dependents while one is under way: it goes on")
        << Facts([=](RunBuilder& b) {
               // The second question does not open a recovery of camera. Its module, lens, is
               // added to the one under way, which keeps its service and its start.
               audioRecovers(b, 1);
               b.dependentsFound(camera, 2);
               b.moduleDisabled(lens, 2);
           })
        << QStringList { QStringLiteral(
               "audio from 1, restart -1, running -1, ended -1: audioOut lens") };
    // A log's lines: the disable line begins a recovery, of the service last
    // seen stopped.
    QTest::newRow("a restart of a service unknown restarts the recovery")
        << Facts([=](RunBuilder& b) {
               b.recoveryDisabled(audio, out, 1);
               b.restartRequested(zudhost::unknownName(), 2);
           })
        << QStringList { QStringLiteral(
               "audio from 1, restart 2, running -1, ended -1: audioOut") };
    QTest::newRow("a disable line after the restart begins the next")
        << Facts([=](RunBuilder& b) {
               // The restart at 2 closes the list of modules for audio. The next disable line
               // therefore opens a second recovery, counted from camera's stop at 3 and not from
               // the line at 4, while the first stays open.
               b.recoveryDisabled(audio, out, 1);
               b.restartRequested(audio, 2);
               b.serviceStopped(camera, 3);
               b.recoveryDisabled(camera, lens, 4);
           })
        << QStringList { QStringLiteral("audio from 1, restart 2, running -1, ended -1: audioOut"),
               QStringLiteral("camera from 3, restart -1, running -1, ended -1: lens") };
}

void TstRunModel::recoveryFacts()
{
    QFETCH(Facts, facts);
    QFETCH(QStringList, recoveries);
    // A fresh builder for each row: it gathers state from one fact to the next, and what a row
    // before had told would change the result.
    zudhost::RunBuilder builder;
    facts(builder);
    QCOMPARE(recoveriesOf(builder.model()), recoveries);
}

// A recovery as a log's lines alone tell it, cut lines included: a name a
// line does not tell is "unknown", whatever line it is.
void TstRunModel::recoveryLines_data()
{
    // A row's lines get the times 0, 1, 2 and so on by their place in the list, so leaving one out
    // moves the later times down by one.
    QTest::addColumn<QStringList>("lines"); // the sequencer's text, 1 ms apart
    QTest::addColumn<QStringList>("recoveries");
    // This line's first pair of quotes is the empty resumeSvc. The cut made below therefore ends
    // it before cursvc, and neither the service nor its state is left in it.
    const QString stopped
        = QStringLiteral("[exeSVC] --------- onServiceStateChanged 79 resumeSvc: \"\" cursvc: "
                         "\"vehicle\" \"stopped\" thread  0x7f00");
    const QString disable
        = QStringLiteral("[exeSVC] --------- onServiceStop 395 disable module  \"gauges\"");
    const QString restart = QStringLiteral("[exeSVC] --------- onServiceStop 404 start svc  \"vehicle\"");
    const QString enable
        = QStringLiteral("[exeSVC] --------- onServiceStart 416 enable module  \"gauges\"");
    // A logger's cut: the line's first bytes, up to inside its name.
    const auto cut = [](const QString& line) { return line.left(line.indexOf(QLatin1Char('"')) + 2); };

    // The stop at 0 names the service, the restart comes at 2 and the enable at 3. No line tells
    // that the service runs, so that time stays -1 although the recovery has ended.
    QTest::newRow("whole lines")
        << QStringList { stopped, disable, restart, enable }
        << QStringList { QStringLiteral("vehicle from 0, restart 2, running -1, ended 3: gauges") };
    QTest::newRow("the stop before the log began")
        << QStringList { disable, restart, enable }
        << QStringList { QStringLiteral("unknown from 0, restart 1, running -1, ended 2: gauges") };
    // The cut stop line gives no service and no stop time. The recovery begins at the disable
    // line, at 1, though the stop line stood at 0.
    QTest::newRow("the stop line cut")
        << QStringList { cut(stopped), disable, restart, enable }
        << QStringList { QStringLiteral("unknown from 1, restart 2, running -1, ended 3: gauges") };
    // The module was noted as "unknown", so the enable of "gauges" matches none that is disabled
    // and the recovery is not ended by it.
    QTest::newRow("the disable line cut")
        << QStringList { stopped, cut(disable), restart, enable }
        << QStringList { QStringLiteral("vehicle from 0, restart 2, running -1, ended -1: unknown") };
    // With one recovery open, a restart and an enable that name nothing can be matched to it: the
    // restart gives 2, and the enable goes to the one module still disabled.
    QTest::newRow("the restart and enable lines cut")
        << QStringList { stopped, disable, cut(restart), cut(enable) }
        << QStringList { QStringLiteral("vehicle from 0, restart 2, running -1, ended 3: gauges") };
}

void TstRunModel::recoveryLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, recoveries);
    Run run;
    // Each line is recorded with its index as its time and with the same label, as in the other
    // log tests.
    for (int i = 0; i < lines.size(); ++i)
        run.at(i).log(QtDebugMsg, lines.at(i), ThreadLabel::Other);
    const RunModel model = zudtest::logModelOf(run.records());
    QCOMPARE(recoveriesOf(model), recoveries);
    // An unknown service asked to start is no service's start.
    QVERIFY(!model.service(zudhost::unknownName())
        || model.service(zudhost::unknownName())->startRequests.isEmpty());
}

// A service's runs apart, whichever source tells them: its first start
// request and each restart (a request after it stopped), each to the
// running it led to; a late line (a state change queued behind a stage) or
// a stage's check tells only that it ran by then, and a late stop after
// such a run that it may have stopped before it.
void TstRunModel::serviceStarts_data()
{
    using zudhost::RunBuilder;
    const QString audio = QStringLiteral("audio");
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<QStringList>("starts"); // request > running (by: a bound; ?: unknown)
    QTest::addColumn<double>("first"); // startToRunning
    QTest::addColumn<QStringList>("summary"); // the restarts' lines

    QTest::newRow("a restart after a stop")
        << Facts([=](RunBuilder& b) {
               // The stop between the two requests is what makes the second one a restart. Each
               // request is then paired with the first running after it: 110 - 10 = 100 and 700 -
               // 501 = 199.
               b.serviceStartRequested(audio, 10);
               b.serviceRunning(audio, 110);
               b.serviceStopped(audio, 500);
               b.serviceStartRequested(audio, 501);
               b.serviceRunning(audio, 700);
           })
        << QStringList { "10 > 110", "501 > 700" } << 100.0
        << QStringList { "    audio: requested at 501 ms, running at 700 ms, 199 ms" };
    QTest::newRow("asked again while starting or running: the same start")
        << Facts([=](RunBuilder& b) {
               // No stop lies between these requests, so the ones at 20 and 200 add nothing. The
               // start counts from the earliest, at 10.
               b.serviceStartRequested(audio, 10);
               b.serviceStartRequested(audio, 20);
               b.serviceRunning(audio, 110);
               b.serviceStartRequested(audio, 200);
           })
        << QStringList { "10 > 110" } << 100.0 << QStringList { "    none" };
    QTest::newRow("running when asked")
        << Facts([=](RunBuilder& b) {
               // Asked for while it runs, the service needs no time: the running is set to the
               // request's own time, giving 0 and not 5 - 10. The same holds at 70, after it came
               // up by itself at 60.
               b.serviceRunning(audio, 5);
               b.serviceStartRequested(audio, 10);
               b.serviceStopped(audio, 50);
               b.serviceRunning(audio, 60); // by itself
               b.restartRequested(audio, 70);
           })
        << QStringList { "10 > 10", "70 > 70" } << 0.0
        << QStringList { "    audio: requested at 70 ms, running at 70 ms, 0 ms" };
    // Its first request a recovery's: a restart, and its first run came by itself.
    QTest::newRow("up by itself, then a recovery's restart")
        << Facts([=](RunBuilder& b) {
               // The run at 50 came before any request and gets no start entry, but it is still
               // the first running and gives the 50 ms. The request at 401 is the first one and
               // yet a restart, as a stop came before it.
               b.serviceRunning(audio, 50);
               b.serviceStopped(audio, 400);
               b.restartRequested(audio, 401);
               b.serviceRunning(audio, 650);
           })
        << QStringList { "401 > 650" } << 50.0
        << QStringList { "    audio: requested at 401 ms, running at 650 ms, 249 ms" };
    QTest::newRow("stopped while starting: both end at its running")
        << Facts([=](RunBuilder& b) {
               // The stop came before the first request had led to a running. Both requests wait
               // for the same running at 90: 80 ms for the first and 49 ms for the restart.
               b.serviceStartRequested(audio, 10);
               b.serviceStopped(audio, 40);
               b.restartRequested(audio, 41);
               b.serviceRunning(audio, 90);
           })
        << QStringList { "10 > 90", "41 > 90" } << 80.0
        << QStringList { "    audio: requested at 41 ms, running at 90 ms, 49 ms" };
    QTest::newRow("a late line: by its time")
        << Facts([=](RunBuilder& b) {
               // A bound gives no exact duration, so the first time is -1. The restart's line says
               // "at most" for the same reason: 1200 - 901 = 299.
               b.serviceStartRequested(audio, 10);
               b.serviceRunningBy(audio, 300);
               b.serviceStopped(audio, 900);
               b.restartRequested(audio, 901);
               b.serviceRunningBy(audio, 1200);
           })
        << QStringList { "10 > by 300", "901 > by 1200" } << -1.0
        << QStringList { "    audio: requested at 901 ms, running by 1200 ms, at most 299 ms" };
    QTest::newRow("a late stop after a late run: whether it ran, unknown")
        << Facts([=](RunBuilder& b) {
               // Both late lines waited behind the same stage, so neither the running nor its
               // order with the stop is certain. The first start gets "?", and as that leaves the
               // second's kind open too, it is not listed as a restart.
               b.serviceStartRequested(audio, 10);
               b.serviceRunningBy(audio, 300);
               b.serviceStoppedBy(audio, 300);
               b.restartRequested(audio, 301);
               b.serviceRunning(audio, 400);
           })
        << QStringList { "10 > ? kind?", "301 > 400 kind?" } << -1.0 << QStringList { "    none" };
    QTest::newRow("a late stop after it ran when asked: unknown")
        << Facts([=](RunBuilder& b) {
               // It ran at 5, but the stop known only "by 300" may have come before the request at
               // 10. Whether it was running when asked is open, while the first running at 5 is
               // still known.
               b.serviceRunning(audio, 5);
               b.serviceStartRequested(audio, 10);
               b.serviceStoppedBy(audio, 300);
           })
        << QStringList { "10 > ? kind?" } << 5.0 << QStringList { "    none" };
    // Asked for during a stage while its stop waited in the queue: the
    // request, and the recovery's after the stop's late line, may each be
    // a restart or not.
    QTest::newRow("a late stop after a request: which is a restart, unknown")
        << Facts([=](RunBuilder& b) {
               // The doubt ends with the stop at 900, whose time is exact: the request after it is
               // surely a restart and is the only one listed.
               b.serviceStartRequested(audio, 3);
               b.serviceStoppedBy(audio, 300);
               b.restartRequested(audio, 301);
               b.serviceRunning(audio, 400);
               b.serviceStopped(audio, 900);
               b.restartRequested(audio, 901);
               b.serviceRunning(audio, 950);
           })
        << QStringList { "3 > 400 kind?", "301 > 400 kind?", "901 > 950" } << -1.0
        << QStringList { "    audio: requested at 901 ms, running at 950 ms, 49 ms" };
    QTest::newRow("a stage's check saw it running: by then")
        << Facts([=](RunBuilder& b) {
               // The check at 200 proves that it ran by then. The late line at 211 is a weaker
               // bound and must not replace the tighter one.
               b.serviceStartRequested(audio, 3);
               b.stageEntered(DirectStage, 5);
               b.serviceSeenRunning(audio, 200);
               b.bootStageReady(210);
               b.serviceRunningBy(audio, 211);
           })
        << QStringList { "3 > by 200" } << -1.0 << QStringList { "    none" };
    QTest::newRow("a restart that has not run")
        << Facts([=](RunBuilder& b) {
               // A restart with no running after it is listed all the same, with "-" in the model
               // and "running unknown" in the summary.
               b.serviceStartRequested(audio, 10);
               b.serviceRunning(audio, 20);
               b.serviceStopped(audio, 30);
               b.restartRequested(audio, 31);
           })
        << QStringList { "10 > 20", "31 > -" } << 10.0
        << QStringList { "    audio: requested at 31 ms, running unknown" };
}

void TstRunModel::serviceStarts()
{
    QFETCH(Facts, facts);
    QFETCH(QStringList, starts);
    QFETCH(double, first);
    QFETCH(QStringList, summary);
    zudhost::RunBuilder builder;
    RunModel::Knowledge debug;
    debug.debugLines = true; // a log's lines tell the restarts
    builder.carries(debug);
    facts(builder);
    // Each row is checked twice from this one model: the starts as the model holds them, and the
    // restarts' lines as the summary tells them.
    const RunModel model = builder.model();
    const zudhost::ServiceRun* audio = model.service(QStringLiteral("audio"));
    QVERIFY(audio);
    QStringList found;
    // The order of the choices matters: an unknown running comes first, then one that has not
    // come, then a bound, and an exact time last. A bound and an exact time both sit in runningAt,
    // and the flag alone tells them apart.
    for (const zudhost::ServiceStart& start : audio->starts)
        found.append(QStringLiteral("%1 > %2").arg(start.requestedAt).arg(start.unknown ? QStringLiteral("?")
                : start.runningAt < 0 ? QStringLiteral("-")
                : start.runningBy     ? QStringLiteral("by %1").arg(start.runningAt)
                                      : QString::number(start.runningAt))
            + (start.kindUnknown ? QStringLiteral(" kind?") : QString()));
    QCOMPARE(found, starts);
    // With 0 given, a service whose first run came before any request yields that run's own time,
    // such as 50 for the run at 50. Where the first running is unknown or only bounded the result
    // is -1.
    QCOMPARE(audio->startToRunning(0), first);
    const QStringList text = lines(zudhost::formatSummary(model));
    const int at = text.indexOf(QStringLiteral("  Restarts, from restart request to running"));
    QVERIFY2(at >= 0, qPrintable(text.join('\n')));
    QCOMPARE(text.mid(at + 1, summary.size()), summary);
    // The line after the expected ones must not be one more entry of the section. Without this
    // check a restart listed too many would go unnoticed, since the comparison above takes just as
    // many lines as it expects.
    QVERIFY(at + 1 + summary.size() >= text.size() || !text.at(at + 1 + summary.size()).startsWith("    "));
}

// The live status of a followed log's direct stage, "audio" seen running
// and nothing else named: how long the log has been quiet is told after a
// second; past the longest wait the check can make, the stage stalls. The
// start-up before, when there is one, names what it likely waits for. No
// clock is read: the quiet time is given.
void TstRunModel::liveStatus_data()
{
    QTest::addColumn<double>("quietMs");
    QTest::addColumn<bool>("before");
    QTest::addColumn<QString>("status");
    // The text the quiet rows build on: below a second it stands alone, and from then on the quiet
    // time is added to it.
    const QString waiting
        = QStringLiteral("DirectStage waiting for services the log has not named yet (audio running)");
    QTest::newRow("a run's clock") << -1.0 << false << waiting;
    // One millisecond below the limit, so that a change of the comparison shows. A quiet time of
    // -1 means that none is given.
    QTest::newRow("quiet for less than a second") << 999.0 << false << waiting;
    QTest::newRow("quiet for 6 s") << 6200.0 << false << waiting + QStringLiteral(" · last line 6 s ago");
    // The limit itself is still an ordinary wait. The stage stalls only when the quiet time is
    // greater than 10010, the time at which ghostStartUp gives up.
    QTest::newRow("quiet as long as its wait") << 10010.0 << false
                                               << waiting + QStringLiteral(" · last line 10 s ago");
    QTest::newRow("quiet for longer: it stalls")
        << 12400.0 << false
        << QStringLiteral("DirectStage stalls: no line for 12 s, its wait lasts about 10 s; "
                          "waiting for services the log has not named yet (audio running)");
    // The earlier start-up's direct stage waited for audio and vehicle. Audio already runs in the
    // present one, so vehicle is what is left to name.
    QTest::newRow("the start-up before")
        << -1.0 << true
        << QStringLiteral("DirectStage waiting, likely for vehicle "
                          "(audio running)");
}

void TstRunModel::liveStatus()
{
    QFETCH(double, quietMs);
    QFETCH(bool, before);
    QFETCH(QString, status);
    const ThreadLabel other = ThreadLabel::Other;
    // One builder for both start-ups. With ready false the log ends after "audio", which leaves
    // the stage waiting; with true it goes on to "vehicle" and the ready line.
    auto boot = [other](bool ready) {
        Run run;
        run.at(0).log(QtDebugMsg, QLatin1String(kDirectEntry), other);
        run.at(200).log(QtDebugMsg, QStringLiteral("[exeSVC] \"audio\" is running"), other);
        if (ready) {
            run.at(301).log(QtDebugMsg, QStringLiteral("[exeSVC] \"vehicle\" is running"), other);
            run.at(302).log(QtDebugMsg,
                QStringLiteral("[exeSVC] emit direct stage ready  QTime(\"10:00:00.305\")"), other);
        }
        return zudtest::logModelOf(run.records());
    };
    // Kept in a variable of its own because liveStatus takes a pointer to it, which has to stay
    // valid for the call.
    const RunModel earlier = boot(true);
    QCOMPARE(zudhost::liveStatus(boot(false), quietMs, before ? &earlier : nullptr), status);

    // A run's records name every service the stage waits for.
    QCOMPARE(zudhost::liveStatus(modelOf(ghostStartUp(false)), quietMs > 10010 ? quietMs : -1),
        quietMs > 10010 ? QStringLiteral("DirectStage stalls: no line for 12 s, its wait lasts "
                                         "about 10 s; waiting for ghost (boot running)")
                        : QStringLiteral("DirectStage waiting for ghost (boot running)"));
}

// A start-up summarized once and told again: only the lines that are new
// or changed, under their sections' headers.
void TstRunModel::summaryChanges()
{
    // Between the two texts one section gains a line, one has its "none" replaced, and one stays
    // the same. That covers an addition, a change and a section to be left out.
    const QString before = QStringLiteral("Start-up summary\n"
                                          "  Stages    started\n"
                                          "    DirectStage   4 ms\n"
                                          "  Recoveries\n"
                                          "    none\n"
                                          "  Critical lines\n"
                                          "    none\n");
    const QString after = QStringLiteral("Start-up summary\n"
                                         "  Stages    started\n"
                                         "    DirectStage   4 ms\n"
                                         "    HibernateStage   900 ms\n"
                                         "  Recoveries\n"
                                         "    audio: stopped at 700 ms; still open\n"
                                         "  Critical lines\n"
                                         "    none\n");
    // The unchanged DirectStage line and the whole "Critical lines" section are missing, and so is
    // the title. A header returns only where a line under it is new, since an entry alone would
    // not tell its section.
    QCOMPARE(zudhost::summaryChanges(before, after),
        QStringLiteral("  Stages    started\n"
                       "    HibernateStage   900 ms\n"
                       "  Recoveries\n"
                       "    audio: stopped at 700 ms; still open\n"));
    // With nothing changed the result is empty, with no header left standing.
    QCOMPARE(zudhost::summaryChanges(after, after), QString());
}

// The chain that set the ready: each stage in turn, what held it and its
// slack (how much earlier the next-latest service was seen running); a run
// tells when the holder ran, a log when a check saw it running.
void TstRunModel::criticalChain()
{
    const RunModel run = modelOf(resumeStartUp());
    const QList<zudhost::ChainLink> chain = zudhost::criticalChain(run);
    // The two boot stages are the last links, at 2 and 3, after what went before them.
    QCOMPARE(chain.size(), 4);
    QCOMPARE(chain.at(2).what, QStringLiteral("DirectStage"));
    QCOMPARE(chain.at(2).heldBy, QStringLiteral("vehicle"));
    // The service's own running at 121, not the check at 122, as a host's records tell service
    // states.
    QCOMPARE(chain.at(2).heldRunning, 121.0);
    QCOMPARE(chain.at(2).slack, -1.0); // it waited for vehicle alone
    QCOMPARE(chain.at(3).to, run.stages.at(2).readyAt); // to the normal stage's ready

    const ThreadLabel other = ThreadLabel::Other;
    Run log;
    log.at(0).log(QtDebugMsg, QLatin1String(kDirectEntry), other);
    log.at(200).log(QtDebugMsg, QStringLiteral("[exeSVC] \"audio\" is running"), other);
    log.at(301).log(QtDebugMsg, QStringLiteral("[exeSVC] \"vehicle\" is running"), other);
    log.at(302).log(QtDebugMsg,
        QStringLiteral("[exeSVC] emit direct stage ready  QTime(\"10:00:00.305\")"), other);
    log.at(303).log(QtDebugMsg, QLatin1String(kNormalEntry), other);
    log.at(500).log(QtDebugMsg, QStringLiteral("[exeSVC] \"media\" is running"), other);
    log.at(501).log(QtDebugMsg,
        QStringLiteral("[exeSVC] emit normal stage ready QTime(\"10:00:00.700\")"), other);
    // A log with two services for the direct stage and one for the normal stage, so that both
    // forms of the slack text are seen.
    const QStringList text = lines(zudhost::formatCriticalChain(zudtest::logModelOf(log.records())));
    QCOMPARE(text.value(0), QStringLiteral("  Critical chain (what set the ready at 501 ms)"));
    // The link runs from the entry at 0 to the ready at 302. The slack is 301 - 200 = 101 ms: had
    // vehicle come that much earlier, audio would have held the stage just as long. The text says
    // "seen running", as a log gives the check's time.
    QVERIFY2(text.contains(QStringLiteral("         0 ms  +302 ms    DirectStage ready, held by "
                                          "vehicle (seen running at 301 ms); slack 101 ms: audio "
                                          "was seen running that much earlier")),
        qPrintable(text.join('\n')));
    // From the entry at 303 to the ready at 501 are 198 ms. With a single wait there is no
    // next-latest service to measure against, so the text says so and gives no number.
    QVERIFY2(text.contains(QStringLiteral("       303 ms  +198 ms    NormalStage ready, held by "
                                          "media (seen running at 500 ms); it waited for no other "
                                          "service")),
        qPrintable(text.join('\n')));
}

// The tests need no event loop, so this main makes no application object. The include after it
// brings in the moc output, which a Q_OBJECT class defined in a .cpp file needs in the same file.
QTEST_APPLESS_MAIN(TstRunModel)
#include "tst_runmodel.moc"
