// Service supervision: how the worker follows the service manager's state
// changes, disables the modules of a stopped service, asks for the service
// again and enables the same modules once it runs.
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

using platformsim::Component;
using testsupport::Journal;
using testsupport::normalised;
using testsupport::threadText;

namespace {

// QDebug prints a QString between double quotes, so the expected texts need them too. A null and
// an empty string both come out as "", which means a log line alone cannot tell the two apart.
QString q(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// ---- the handlers' log lines and framework calls ----------------------------

QString entry(const QString& recovering, const QString& name, const QString& value)
{
    // The three-argument arg() fills all places in one pass, so a value that itself held "%2"
    // would not be expanded again. {tid} stays in the text for the caller: it is matched through
    // normalised() or replaced by hand with the real thread text.
    return QStringLiteral(
        "D [exeSVC] --------- onServiceStateChanged 79 resumeSvc: %1 cursvc: %2 %3 "
        "thread  {tid}")
        .arg(q(recovering), q(name), q(value));
}

QString anotherRecovering()
{
    // The number after the method name is more than text: eventSequences compares it with the line
    // recorded in the message, so it must follow the handler's log statement whenever that moves.
    // The same holds for the other builders.
    return QStringLiteral("D [exeSVC] --------- onServiceStop 387 another svc recovering");
}

QString disableLine(const QString& module)
{
    return QStringLiteral("D [exeSVC] --------- onServiceStop 395 disable module  ") + q(module);
}

QString startLine(const QString& service)
{
    return QStringLiteral("D [exeSVC] --------- onServiceStop 404 start svc  ") + q(service);
}

QString noStartLine(const QString& service)
{
    return QStringLiteral("D [exeSVC] --------- onServiceStop 407 needn't start svc  ")
        + q(service);
}

QString enableLine(const QString& module)
{
    return QStringLiteral("D [exeSVC] --------- onServiceStart 416 enable module  ") + q(module);
}

// A stop that cannot be handled without the named manager.
QString stopFailure(const char* manager)
{
    // The service name is fixed in the text, so this line only fits cases in which svcA is the
    // service that stops.
    return QStringLiteral("C [exeSVC] line: 921 --------- onServiceStop 921 get %1 failed, svc not "
                          "recovered \"svcA\"")
        .arg(QLatin1String(manager));
}

QString startFailure()
{
    return QStringLiteral("C [exeSVC] line: 922 --------- onServiceStart 922 get modulemanager "
                          "failed, modules stay disabled for \"svcA\"");
}

QString dependentModules(const QString& service)
{
    // This builder and the four after it give the journal lines of framework calls, not of log
    // output. Mixed with the log lines in one list, they pin down the order between what the
    // handler writes and what it calls.
    return QStringLiteral("ServiceManager::dependentModules(%1)").arg(q(service));
}

QString needRestart(const QString& service)
{
    return QStringLiteral("ServiceManager::needRestart(%1)").arg(q(service));
}

QString startService(const QString& service)
{
    return QStringLiteral("ServiceManager::startService(%1)").arg(q(service));
}

QString disableModule(const QString& module)
{
    // The module name is quoted like the service names; the second argument is expected to be 0 in
    // each disable and enable call.
    return QStringLiteral("ModuleManager::disableModule(%1, 0)").arg(q(module));
}

QString enableModule(const QString& module)
{
    return QStringLiteral("ModuleManager::enableModule(%1, 0)").arg(q(module));
}

// The whole stop handling of svcA from idle: its modules, deliberately not
// in alphabetical order, are disabled and it is started again although
// needRestart answers false for it.
QStringList stopSvcA()
{
    // Both questions to the service manager come before the first module is disabled, each log
    // line comes just before the call it announces, and the start request is last. The null first
    // argument says that no recovery was under way on entry.
    return { entry(QString(), "svcA", "stopped"), dependentModules("svcA"), needRestart("svcA"),
        disableLine("zeta"), disableModule("zeta"), disableLine("alpha"), disableModule("alpha"),
        startLine("svcA"), startService("svcA") };
}

QStringList runSvcA()
{
    // No dependentModules call appears here: the modules come from the list kept at the stop. They
    // are enabled in the order in which they were disabled, zeta then alpha, not in reverse.
    return { entry("svcA", "svcA", "running"), enableLine("zeta"), enableModule("zeta"),
        enableLine("alpha"), enableModule("alpha") };
}

// The device used by every case:
//   svcA  modules zeta, alpha   needRestart false
//   svcB  module beta           needRestart true
//   svcC  no module             needRestart false
//   svcD  no module             needRestart true
//   (null) module gamma         needRestart false (the stand-in finds a null
//                               name under the empty key, as Qt's maps do)
void shapeDevice()
{
    // The empty key serves the "(null)" events of play(). svcC and svcD get no dependentModules
    // entry at all, which is how they come to have no modules.
    platformsim::setDependentModules("", { "gamma" });
    platformsim::setNeedRestart("", false);
    platformsim::setDependentModules("svcA", { "zeta", "alpha" });
    platformsim::setNeedRestart("svcA", false);
    platformsim::setDependentModules("svcB", { "beta" });
    platformsim::setNeedRestart("svcB", true);
    platformsim::setNeedRestart("svcC", false);
    platformsim::setNeedRestart("svcD", true);
}

// An event is "<service> <state>" ("(null)" for a null service name), or
// "-<Component>" / "+<Component>" to take a framework singleton away or give
// it back.
void play(const QString& event)
{
    if (event.startsWith(QLatin1Char('-')) || event.startsWith(QLatin1Char('+'))) {
        // The variable has no value until componentFromName() succeeds, so the check has to come
        // before its use. A failing QVERIFY2 leaves only play(), which is why eventSequences asks
        // currentTestFailed() after each event.
        Component component;
        QVERIFY2(platformsim::componentFromName(event.mid(1), &component), qPrintable(event));
        platformsim::setAvailable(component, event.startsWith(QLatin1Char('+')));
        return;
    }
    // Only the first blank separates, so the rest of the event is kept as it stands: "svcA stopped
    // " gives the state "stopped " with its trailing blank, and "svcA " gives an empty state. A
    // missing blank (-1) or an empty name (0) is refused.
    const int blank = event.indexOf(QLatin1Char(' '));
    QVERIFY2(blank > 0, qPrintable(event));
    const QString name = event.left(blank);
    // The null name is passed as QString(), not as "", because the handler has to meet a truly
    // null string in those rows.
    platformsim::emitServiceStateChanged(
        name == QLatin1String("(null)") ? QString() : name, event.mid(blank + 1));
}

} // namespace

// Qt Test runs the private slots as cases and feeds each one from the slot of the same name ending
// in _data, if there is one. Because the class with Q_OBJECT is defined in a .cpp, its moc output
// has to be included at the end.
class TestSupervision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void eventSequences_data();
    void eventSequences();

    void stopFetchesServiceManagerFirst_data();
    void stopFetchesServiceManagerFirst();
    void runningOfAnotherServiceObtainsNoManager();
    void foreignThreadChangesWaitForBootStage();

    void cleanup();
};

void TestSupervision::initTestCase()
{
    // Set once, before the first case builds a worker, and left in force for the whole run.
    libcspy::setSleepForwarding(false);
}

void TestSupervision::cleanup()
{
    // Qt Test calls cleanup() after each case and each data row, even when a check returned early.
    // Unsetting the variable here keeps the boot stage of foreignThreadChangesWaitForBootStage
    // from leaking into later cases.
    qunsetenv("SDK_STEP1_START");
}

void TestSupervision::eventSequences_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");
    // Null and empty differ in this column: QString() means that no recovery is under way, while
    // "" means a recovery under the empty name.
    QTest::addColumn<QString>("recovering");
    QTest::addColumn<QStringList>("disabled");

    const QStringList recoveringA = { "zeta", "alpha" };

    QTest::newRow("two dependents stop")
        << QStringList { "svcA stopped" } << stopSvcA() << "svcA" << recoveringA;

    // A null name cannot mark a recovery (a null recovering name means none),
    // so its recovery goes under the empty name: the service is started
    // again, and another stop waits for it.
    const QStringList stopNull = { entry(QString(), "", "stopped"), dependentModules(""),
        needRestart(""), disableLine("gamma"), disableModule("gamma"), startLine(""),
        startService("") };
    // The printed lines would look the same for a null and an empty recovering name, so this row
    // depends on the isNull() comparison in eventSequences.
    QTest::newRow("null name with a dependent stops: recovered under the empty name")
        << QStringList { "(null) stopped" } << stopNull << QStringLiteral("")
        << QStringList { "gamma" };
    // The stop of svcA is only logged as waiting, although the recovering name is empty, because
    // empty is not null. The null name of the "running" event equals the empty one in Qt, so it
    // ends the recovery and gamma is enabled.
    QTest::newRow("null name recovering: another stop waits, its running ends the recovery")
        << QStringList { "(null) stopped", "svcA stopped", "(null) running" }
        << (stopNull
               + QStringList { entry("", "svcA", "stopped"), anotherRecovering(),
                   entry("", "", "running"), enableLine("gamma"), enableModule("gamma") })
        << QString() << QStringList();

    // The closing "svcC starting" is neither a stop nor a run, so it leaves just its entry line,
    // which shows the recovering name gone.
    QTest::newRow("two dependents stop and run again")
        << QStringList { "svcA stopped", "svcA running", "svcC starting" }
        << (stopSvcA() + runSvcA() + QStringList { entry(QString(), "svcC", "starting") })
        << QString() << QStringList();

    // With modules to disable, the answer true leads to the same steps as svcA's false.
    QTest::newRow("dependent with needRestart true")
        << QStringList { "svcB stopped" }
        << QStringList { entry(QString(), "svcB", "stopped"), dependentModules("svcB"),
               needRestart("svcB"), disableLine("beta"), disableModule("beta"), startLine("svcB"),
               startService("svcB") }
        << "svcB" << QStringList { "beta" };

    // The second stop asks the service manager nothing and leaves beta alone: the list of disabled
    // modules is still svcA's.
    QTest::newRow("another service stops during recovery")
        << QStringList { "svcA stopped", "svcB stopped" }
        << (stopSvcA() + QStringList { entry("svcA", "svcB", "stopped"), anotherRecovering() })
        << "svcA" << recoveringA;

    // The guard asks whether a recovery is under way, not whose it is, so svcA's own second stop
    // waits as well. Its modules are neither disabled nor recorded twice.
    QTest::newRow("recovering service stops again")
        << QStringList { "svcA stopped", "svcA stopped" }
        << (stopSvcA() + QStringList { entry("svcA", "svcA", "stopped"), anotherRecovering() })
        << "svcA" << recoveringA;

    QTest::newRow("another service runs during recovery")
        << QStringList { "svcA stopped", "svcB running" }
        << (stopSvcA() + QStringList { entry("svcA", "svcB", "running") }) << "svcA" << recoveringA;

    // The stop of svcC is dropped, not put off: once svcA runs, the log ends with svcA's modules
    // and svcC is not taken up again.
    QTest::newRow("recovery outlasts other services")
        << QStringList { "svcA stopped", "svcB running", "svcC stopped", "svcA running" }
        << (stopSvcA()
               + QStringList { entry("svcA", "svcB", "running"), entry("svcA", "svcC", "stopped"),
                   anotherRecovering() }
               + runSvcA())
        << QString() << QStringList();

    // The start is skipped only when both reasons are absent: no module was disabled and
    // needRestart answers false.
    QTest::newRow("no dependents, needRestart false")
        << QStringList { "svcC stopped" }
        << QStringList { entry(QString(), "svcC", "stopped"), dependentModules("svcC"),
               needRestart("svcC"), noStartLine("svcC") }
        << QString() << QStringList();

    // svcD is started, but with no modules to enable later there is nothing to recover. Were it
    // recorded as recovering, the following stop of svcA would be logged as waiting instead of
    // being handled in full.
    QTest::newRow("no dependents, needRestart true, stays idle")
        << QStringList { "svcD stopped", "svcA stopped" }
        << (QStringList { entry(QString(), "svcD", "stopped"), dependentModules("svcD"),
                needRestart("svcD"), startLine("svcD"), startService("svcD") }
               + stopSvcA())
        << "svcA" << recoveringA;

    QTest::newRow("running while idle")
        << QStringList { "svcA running", "svcD running" }
        << QStringList { entry(QString(), "svcA", "running"), entry(QString(), "svcD", "running") }
        << QString() << QStringList();

    // States are compared exactly, with case and blanks counting. Each of these texts, including
    // the empty state from "svcA ", leaves only its entry line.
    QTest::newRow("state texts differing by case while idle")
        << QStringList { "svcA Stopped", "svcA STOPPED", "svcA stopped ", "svcA Running", "svcA " }
        << QStringList { entry(QString(), "svcA", "Stopped"), entry(QString(), "svcA", "STOPPED"),
               entry(QString(), "svcA", "stopped "), entry(QString(), "svcA", "Running"),
               entry(QString(), "svcA", "") }
        << QString() << QStringList();

    // A loose match would show at once: "RUNNING" would enable svcA's modules, and "Stopped" for
    // svcB would add the line about another recovery.
    QTest::newRow("state texts differing by case while recovering")
        << QStringList { "svcA stopped", "svcA RUNNING", "svcA Running", "svcB Stopped" }
        << (stopSvcA()
               + QStringList { entry("svcA", "svcA", "RUNNING"), entry("svcA", "svcA", "Running"),
                   entry("svcA", "svcB", "Stopped") })
        << "svcA" << recoveringA;

    QTest::newRow("no service manager on stop")
        << QStringList { "-ServiceManager", "svcA stopped" }
        << QStringList { entry(QString(), "svcA", "stopped"), stopFailure("servicemanager") }
        << QString() << QStringList();

    // The failed stop must not mark a recovery. If it did, the second stop would find one under
    // way and svcA would stay down.
    QTest::newRow("no service manager on stop, then it is back")
        << QStringList { "-ServiceManager", "svcA stopped", "+ServiceManager", "svcA stopped" }
        << (QStringList { entry(QString(), "svcA", "stopped"), stopFailure("servicemanager") }
               + stopSvcA())
        << "svcA" << recoveringA;

    // The service manager is there, yet no question to it is expected: the handler needs both
    // managers before it starts on anything.
    QTest::newRow("no module manager on stop")
        << QStringList { "-ModuleManager", "svcA stopped" }
        << QStringList { entry(QString(), "svcA", "stopped"), stopFailure("modulemanager") }
        << QString() << QStringList();

    QTest::newRow("no module manager on stop, then it is back")
        << QStringList { "-ModuleManager", "svcA stopped", "+ModuleManager", "svcA stopped" }
        << (QStringList { entry(QString(), "svcA", "stopped"), stopFailure("modulemanager") }
               + stopSvcA())
        << "svcA" << recoveringA;

    // The name and the module list survive the failure, since they are all that is left to tell
    // which modules must be enabled again.
    QTest::newRow("no module manager on start")
        << QStringList { "svcA stopped", "-ModuleManager", "svcA running" }
        << (stopSvcA() + QStringList { entry("svcA", "svcA", "running"), startFailure() }) << "svcA"
        << recoveringA;

    // The second "running" still finds svcA recovering and enables both modules, so a failed start
    // can be repeated.
    QTest::newRow("no module manager on start, then it is back")
        << QStringList { "svcA stopped", "-ModuleManager", "svcA running", "+ModuleManager",
               "svcA running" }
        << (stopSvcA() + QStringList { entry("svcA", "svcA", "running"), startFailure() }
               + runSvcA())
        << QString() << QStringList();

    // Enabling goes through the module manager alone, so a missing service manager does not hold
    // up the end of a recovery.
    QTest::newRow("no service manager on start")
        << QStringList { "svcA stopped", "-ServiceManager", "svcA running" }
        << (stopSvcA() + runSvcA()) << QString() << QStringList();
}

// The worker lives in the test thread here, so the service manager's signal
// reaches it at once, in the emitting thread.
void TestSupervision::eventSequences()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);
    QFETCH(QString, recovering);
    QFETCH(QStringList, disabled);

    Journal journal;
    shapeDevice();
    ExeSvcControl exe;
    QVERIFY(exe.recoveringService().isNull());
    // Drops what building the worker wrote, so that the expected list can begin with the first
    // event.
    journal.clear();

    for (const QString& event : events) {
        play(event);
        if (QTest::currentTestFailed())
            return;
    }

    const QString tid = threadText(QThread::currentThreadId());
    const QStringList lines = journal.lines();
    QCOMPARE(normalised(lines, expected, tid), expected);
    QCOMPARE(exe.recoveringService(), recovering);
    // QCOMPARE takes a null and an empty QString as equal, so the difference between idle and
    // recovering under the empty name needs its own check.
    QCOMPARE(exe.recoveringService().isNull(), recovering.isNull());
    QCOMPARE(exe.disabledModules(), disabled);

    // Each line carries its method's signature and its own line number.
    static const QRegularExpression traced(QStringLiteral("--------- (\\w+) (\\d+) "));
    // A method name not in this map yields an empty signature, so a traced line from some other
    // method does not match its message's function.
    const QMap<QString, QString> signatures = {
        { "onServiceStateChanged", "void ExeSvcControl::onServiceStateChanged(QString, QString)" },
        { "onServiceStop", "void ExeSvcControl::onServiceStop(QString&)" },
        { "onServiceStart", "void ExeSvcControl::onServiceStart(QString&)" },
    };
    for (const testsupport::Message& m : journal.messages()) {
        // For "--------- onServiceStop 395 disable module" the captures are "onServiceStop" and
        // "395". The first selects the signature, the second must equal the message's own line.
        const QRegularExpressionMatch match = traced.match(m.text);
        QVERIFY2(match.hasMatch(), qPrintable(m.text));
        QCOMPARE(m.function, signatures.value(match.captured(1)));
        QCOMPARE(m.line, match.captured(2).toInt());
        QCOMPARE(m.category, QStringLiteral("default"));
    }
}

void TestSupervision::stopFetchesServiceManagerFirst_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("expected");
    const QStringList fetches { "ServiceManager::self()", "ModuleManager::self()" };
    QStringList fromIdle = stopSvcA();
    // The nine lines of stopSvcA() become eleven: the entry line stays first, the two fetches
    // follow at index 1 and 2, and the remaining eight lines come after them.
    fromIdle = fromIdle.mid(0, 1) + fetches + fromIdle.mid(1);
    QTest::newRow("from idle") << QStringList() << fromIdle;
    // Both are fetched before the handler looks at the recovery under way.
    QTest::newRow("during a recovery")
        << QStringList { "svcA stopped" }
        << (QStringList { entry("svcA", "svcB", "stopped") } + fetches
               + QStringList { anotherRecovering() });
}

// A stop fetches the service manager, then the module manager, and holds
// both to the end of its handling.
void TestSupervision::stopFetchesServiceManagerFirst()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, expected);
    Journal journal;
    shapeDevice();
    ExeSvcControl exe;
    for (const QString& event : before)
        play(event);
    journal.clear();

    // During a recovery the stop has to come from svcB, as the second row's entry line names it;
    // from idle it is svcA's.
    play(before.isEmpty() ? QStringLiteral("svcA stopped") : QStringLiteral("svcB stopped"));

    // The self() calls appear only with Everything; the default lines() leaves them out, which is
    // why the lists of eventSequences do not hold them.
    const QStringList all = journal.lines(Journal::Everything);
    const QString tid = threadText(QThread::currentThreadId());
    QCOMPARE(normalised(all, expected, tid), expected);
}

// A "running" that does not end the recovery returns before any manager is
// fetched.
void TestSupervision::runningOfAnotherServiceObtainsNoManager()
{
    Journal journal;
    shapeDevice();
    ExeSvcControl exe;
    platformsim::emitServiceStateChanged("svcA", "stopped");
    // Without a recovery under way the next event would only repeat the idle case, so this is
    // checked first.
    QCOMPARE(exe.recoveringService(), QStringLiteral("svcA"));
    journal.clear();

    platformsim::emitServiceStateChanged("svcB", "running");

    const QStringList all = journal.lines(Journal::Everything);
    // The list is compared raw, so {tid} is filled in by hand. Exactly one line is allowed, and
    // any self() call would add another.
    QCOMPARE(all,
        QStringList { entry("svcA", "svcB", "running")
                          .replace("{tid}", threadText(QThread::currentThreadId())) });
}

// State changes emitted from a foreign thread are queued to the worker
// thread; while a boot stage keeps that thread busy they wait, and they are
// handled in order once the stage has returned.
void TestSupervision::foreignThreadChangesWaitForBootStage()
{
    Journal journal;
    shapeDevice();
    // Names the service the direct stage waits for. It is set before the control is built and the
    // stage runs; cleanup() removes it again.
    qputenv("SDK_STEP1_START", "svcBoot");
    SvcControl control;
    QSignalSpy ready(&control, &SvcControl::stageReady);
    journal.clear();

    // The call returns while the stage is still waiting, as svcBoot is not yet reported as
    // running. That gives the test time to emit changes against a busy worker thread.
    control.exeStage(SvcControl::DirectStage, false);
    // The stage is waiting: it polls the property of the service.
    QTRY_VERIFY(journal.count("property_get") > 0);

    Qt::HANDLE emitterId = nullptr;
    // QThread::create() leaves ownership with the caller, hence the unique_ptr. The thread does
    // not run until start(), so nothing is emitted before that.
    std::unique_ptr<QThread> emitter(QThread::create([&emitterId] {
        emitterId = QThread::currentThreadId();
        platformsim::emitServiceStateChanged("svcA", "stopped");
        platformsim::emitServiceStateChanged("svcA", "running");
    }));
    emitter->start();
    // Once the thread has ended, both changes have been emitted and emitterId may be read. Without
    // this wait, the zero counts below could merely mean that nothing had been sent yet.
    QVERIFY(emitter->wait(10000));

    const QRegularExpression entryLine(QStringLiteral("onServiceStateChanged 79 "));
    // Neither an entry line nor a disabled module may show up while the stage still holds the
    // worker thread.
    QCOMPARE(journal.lines().filter(entryLine).size(), 0);
    QCOMPARE(journal.count("ModuleManager::disableModule"), 0);

    // This is what the stage has been polling for, so it ends here and frees the worker thread for
    // the queued changes.
    platformsim::presetProperty("svcBoot", "running");
    QVERIFY(ready.wait());
    QCOMPARE(ready.size(), 1);
    // The changes are handled after the ready signal, so the test has to keep trying. The second
    // enable call, for alpha, is the last expected journal entry; once it is there, the log is
    // complete and can be read.
    QTRY_COMPARE(journal.count("ModuleManager::enableModule"), 2);

    // Everything after the stage's ready line belongs to the two state
    // changes, handled in the worker thread.
    const QList<testsupport::Message> messages = journal.messages();
    // The text of a message starts at "[exeSVC]", while lines() puts a severity letter in front,
    // so the search further down looks for "D [exeSVC]" instead.
    const QRegularExpression readyLine(QStringLiteral("^\\[exeSVC\\] emit direct stage ready "));
    Qt::HANDLE workerId = nullptr;
    for (const testsupport::Message& m : messages) {
        if (readyLine.match(m.text).hasMatch())
            workerId = m.thread;
    }
    QVERIFY2(workerId, "the direct stage wrote no ready line");
    // The worker must be a third thread. If it were the test thread or the emitter, the changes
    // would not have had to cross threads and the wait would prove nothing.
    QVERIFY(workerId != QThread::currentThreadId());
    QVERIFY(workerId != emitterId);

    const QStringList lines = journal.lines();
    int readyIndex = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QLatin1String("D [exeSVC] emit direct stage ready ")))
            readyIndex = i;
    }
    QVERIFY(readyIndex >= 0);
    // Checked again on the full log: the earlier count was taken while the stage was running and
    // could not cover the time up to its ready line.
    QCOMPARE(lines.mid(0, readyIndex).filter(entryLine).size(), 0);

    const QStringList expected = stopSvcA() + runSvcA();
    const QStringList after = lines.mid(readyIndex + 1);
    // Exactly fourteen lines may follow the ready line, nine for the stop and five for the run.
    // This proves the order of the two changes and that nothing else was written after them.
    QCOMPARE(normalised(after, expected, threadText(workerId)), expected);

    // The dashes mark the handlers' trace lines. Other messages may come from other threads and
    // are not checked.
    for (const testsupport::Message& m : messages) {
        if (m.text.contains(QLatin1String("---------")))
            QCOMPARE(m.thread, workerId);
    }
}

// Creates a QCoreApplication without any GUI. The event loop is needed for the signal spy's wait()
// and the QTRY checks.
QTEST_GUILESS_MAIN(TestSupervision)

#include "tst_supervision.moc"
