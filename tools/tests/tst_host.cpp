// End-to-end tests of zudurered-host: each runs the built program on a small
// device description and reads the --events record it writes.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

// Runs the host as a separate process and judges it from outside, by exit code, both output
// streams and the JSON records it writes for --events. runHost() writes the device description to
// a temporary directory, waits for the process and returns all it left as a Run, which outlives
// that directory. The records keep their file order, so an index into them is a point in the run,
// and comparing two indexes tells which came first. A test with a _data() function runs once for
// each row of its table. The tests of merged output, signals and the terminal start the process
// themselves, since they need more than a finished Run.
struct Run
{
    // Stays -1 when the directory or device file could not be made, the process did not start or
    // finish in time, or it crashed. The tests compare it with 0 or a positive code, so each of
    // these cases fails there and not at some later, less telling check.
    int exitCode = -1;
    QString out;
    QString err;
    // True only for a file that exists and holds at least one byte, so a host that merely creates
    // an empty file counts as having written no events.
    bool eventsWritten = false;
    // One object for each non-empty line of the events file, in file order. A line that is not a
    // JSON object becomes an empty object, which keeps its place but matches no kind.
    QList<QJsonObject> records;

    // Returns copies in record order but without their positions in the run. To compare the order
    // of records of different kinds, use indexOf() and its relatives, which give positions in the
    // full list.
    QList<QJsonObject> ofKind(const QString& kind) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject& r : records) {
            if (r.value(QLatin1String("kind")).toString() == kind)
                list.append(r);
        }
        return list;
    }

    // "api(args)" for the calls of the given operations, in record order.
    QStringList calls(const QStringList& apis) const
    {
        QStringList list;
        for (const QJsonObject& r : ofKind(QStringLiteral("call"))) {
            const QString api = r.value(QLatin1String("api")).toString();
            // The name must match in full, so "property_set" does not bring in "property_get". The
            // result follows the order of the records, whatever the order of `apis`, which is what
            // lets a test compare a whole sequence of calls.
            if (apis.contains(api))
                list.append(formatCall(r));
        }
        return list;
    }

    // Writes a call as the expected strings spell it. The arguments are compact JSON, so strings
    // keep their quotes and no space follows a comma: the array ["libm0.so",true] of
    // ModuleManager::loadModule gives ModuleManager::loadModule("libm0.so",true).
    static QString formatCall(const QJsonObject& r)
    {
        QString args = QString::fromUtf8(
            QJsonDocument(r.value(QLatin1String("args")).toArray()).toJson(QJsonDocument::Compact));
        // Cuts the array's own brackets. A call without arguments has the text "[]", of size 2, so
        // nothing is left and the result ends in "()". A record without "args" reads as an empty
        // array and gives the same.
        args = args.mid(1, args.size() - 2);
        return r.value(QLatin1String("api")).toString() + QLatin1Char('(') + args
            + QLatin1Char(')');
    }

    // The texts alone, without level or thread. An index into this list counts log records only
    // and must not be compared with the positions that indexOf() returns.
    QStringList logTexts() const
    {
        QStringList list;
        for (const QJsonObject& r : ofKind(QStringLiteral("log")))
            list.append(r.value(QLatin1String("text")).toString());
        return list;
    }

    // Position of the first record that matches, or -1.
    int indexOf(const std::function<bool(const QJsonObject&)>& match, int from = 0) const
    {
        // The record at `from` is itself tested, so a search can begin at a known record, and a
        // search for the next match has to pass that position plus one.
        for (int i = from; i < records.size(); ++i) {
            if (match(records.at(i)))
                return i;
        }
        return -1;
    }
    // The whole text has to match, including a newline at its end if the record has one;
    // firstStage_data() has expected lines that end in one. Of several equal lines the first is
    // found.
    int indexOfLog(const QString& text) const
    {
        return indexOf([&text](const QJsonObject& r) {
            return r.value(QLatin1String("kind")).toString() == QLatin1String("log")
                && r.value(QLatin1String("text")).toString() == text;
        });
    }
    // Finds the first call whose formatCall() text is equal, so `call` must be written in the
    // compact form, without spaces after commas.
    int indexOfCall(const QString& call) const
    {
        return indexOf([&call](const QJsonObject& r) {
            return r.value(QLatin1String("kind")).toString() == QLatin1String("call")
                && formatCall(r) == call;
        });
    }
    // Finds the first record with this name and state. A service that stops and comes back has two
    // "running" records; to get the later one, search with indexOf() from the stop, as recovery()
    // does.
    int indexOfService(const QString& name, const QString& state) const
    {
        return indexOf([&](const QJsonObject& r) {
            return r.value(QLatin1String("kind")).toString() == QLatin1String("service")
                && r.value(QLatin1String("name")).toString() == name
                && r.value(QLatin1String("state")).toString() == state;
        });
    }
    // "requested DirectStage", "started DirectStage", ... in record order.
    QStringList stagePhases() const
    {
        QStringList list;
        for (const QJsonObject& r : ofKind(QStringLiteral("stage")))
            list.append(r.value(QLatin1String("phase")).toString() + QLatin1Char(' ')
                + r.value(QLatin1String("name")).toString());
        return list;
    }
    // A signal that carries a stage number is written with it, as "stageReady 1"; one without is
    // its bare name, as "finished".
    QStringList signalNames() const
    {
        QStringList list;
        for (const QJsonObject& r : ofKind(QStringLiteral("signal"))) {
            QString text = r.value(QLatin1String("name")).toString();
            if (r.contains(QLatin1String("stage")))
                text += QLatin1Char(' ') + QString::number(r.value(QLatin1String("stage")).toInt());
            list.append(text);
        }
        return list;
    }
};

// The test's environment without the device's variables and without a
// runtime directory, as under sudo or in CI, where Qt would warn of it.
QProcessEnvironment hostEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so taking entries out of `env` inside the loop does not
    // disturb the iteration.
    for (const QString& key : env.keys()) {
        // A variable of the caller's shell that begins with SDK_ would otherwise mix with the
        // values the device description gives. QT_LOGGING_RULES can switch Qt's debug lines off,
        // and several tests look for those lines.
        if (key.startsWith(QLatin1String("SDK_")) || key == QLatin1String("XDG_RUNTIME_DIR")
            || key == QLatin1String("QT_LOGGING_RULES"))
            env.remove(key);
    }
    return env;
}

// Writes `json` as dev.json in `dir`; the file's path, or an empty string
// when it cannot be written.
QString writeDevice(const QTemporaryDir& dir, const QByteArray& json)
{
    QFile file(dir.filePath(QStringLiteral("dev.json")));
    // A short write counts as failure too. The file is closed when the function returns, so its
    // buffered bytes are on disk before the host is started on it. The messages expected from the
    // host contain the fixed name dev.json.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return QString();
    return file.fileName();
}

// Both boot stages wait for a listed service that never comes up.
const char kGhostDevice[] = R"({"environment": {"SDK_STEP1_START": "ghost", "SDK_LATE_START": "ghost"},
                                "services": [{"name": "ghost"}]})";

// Runs the host. `json` is written to dev.json, which comes first in the
// arguments unless `json` is null; --events (not with --check, which refuses
// it) and --quiet come last.
Run runHost(const QByteArray& json, const QStringList& extra = QStringList(), bool quiet = true)
{
    // Returned as it stands when the set-up fails, with exit code -1 and no output.
    Run run;
    // The directory is removed when the function returns, so the output and the events have to be
    // copied into `run` before that. A file a test wants to read afterwards, such as the chart,
    // needs a directory of the test's own.
    QTemporaryDir dir;
    if (!dir.isValid())
        return run;
    QStringList args;
    // Null and empty differ here. QByteArray() passes no device file, so the host uses its
    // built-in device or the path in `extra`; QByteArray("") writes a file of zero bytes, which
    // the "empty file" row of badInput_data() needs.
    if (!json.isNull()) {
        const QString device = writeDevice(dir, json);
        if (device.isEmpty())
            return run;
        args.append(device);
    }
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    args << extra;
    // The test is on the arguments as given, so a row that wants --check together with --events
    // passes both in `extra`, and no second --events is added to it.
    if (!extra.contains(QLatin1String("--check")))
        args << QStringLiteral("--events") << events;
    // --quiet keeps the sequencer's log lines off standard output. Tests that read those lines, or
    // that pass --quiet themselves, give false here.
    if (quiet)
        args << QStringLiteral("--quiet");

    QProcess process;
    process.setProcessEnvironment(hostEnvironment());
    process.start(QStringLiteral(ZUD_HOST_PATH), args);
    // The limit is 120 s, well above the stages' own waits of about 10 s. The call also returns
    // false when the program could not be started at all.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to be gone before `dir` is destroyed, so that the directory
        // is not removed under a process that still writes to it.
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no meaning, so the code is taken only from a normal exit and a
    // crash is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());

    QFile file(events);
    run.eventsWritten = file.exists() && file.size() > 0;
    // With --check no events file is asked for, the open fails and `records` stays empty.
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The newline that ends the last record leaves an empty piece after the split; without
            // this test it would be added as an empty record.
            if (!line.isEmpty())
                run.records.append(QJsonDocument::fromJson(line).object());
        }
    }
    return run;
}

// Reads a device description from the examples directory, whose path is set at build time. An
// unreadable file gives a null array, which runHost() takes as "no device given"; examplesCheck()
// tests for it first.
QByteArray readExample(const char* name)
{
    QFile file(QStringLiteral(ZUD_EXAMPLES_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both boot stages wait for this service, which runs at once.
const char kBootEnv[] = R"("environment": {"SDK_STEP1_START": "boot", "SDK_LATE_START": "boot"})";
// kBootEnv and this are pieces of JSON to be joined into a description: kBootEnv is one member
// without the outer braces, this is one entry of the "services" array. The caller adds the commas
// and brackets around them. Leaving either out makes both boot stages wait about 10 s for a
// service that does not come up.
const char kBootService[] = R"({"name": "boot", "runningAtMs": 0})";

} // namespace

// Qt Test calls the private slots in the order they are declared here, and uses a slot named like
// another plus _data to fill that one's table. A new test has to be declared among these slots, or
// it does not run.
class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void resumeStartUp();
    void firstStage_data();
    void firstStage();
    void bootStageWaits();
    void recovery();
    void hibernation_data();
    void hibernation();
    void badInput_data();
    void badInput();
    void check_data();
    void check();
    void checkReadsModulesAlike();
    void checkWarnsOfTheGraph_data();
    void checkWarnsOfTheGraph();
    void timeout_data();
    void timeout();
    void defaultDevice();
    void examplesCheck_data();
    void examplesCheck();
    void helpAndVersion();
    void oneStreamKeepsTheOrder();
    void warnings_data();
    void warnings();
    void gaveUp();
    void whatHeldEachStage();
    void refusedRequests();
    void interrupt_data();
    void interrupt();
    void liveStatus();
    void debugOff();
    void checkDebugLines();
    void chart_data();
    void chart();
};

// Follows one resume start-up from the first request to the last record. The graph has both kinds
// of dependency: M1 needs M0, which needs service s0, and M2 needs services s1 and s2. The
// activity names only M1 and M2, so M0 has to be found through M1.
void TestHost::resumeStartUp()
{
    // s0, s1 and s2 have no runningAtMs, so they come up only because a module asks for them.
    // "boot" runs from the start and keeps the two boot stages from waiting.
    const QByteArray json = QByteArray(R"({
        "resumeActivity": "nav",
        )")
        + kBootEnv + R"(,
        "activities": [{"name": "nav", "launchName": "nav.launch", "dependModules": ["M1", "M2"]}],
        "modules": [
            {"name": "M0", "loadName": "libm0.so", "dependServices": ["s0"]},
            {"name": "M1", "loadName": "libm1.so", "dependModules": ["M0"]},
            {"name": "M2", "loadName": "libm2.so", "dependServices": ["s1", "s2"]}
        ],
        "services": [)"
        + kBootService + R"(, {"name": "s0"}, {"name": "s1"}, {"name": "s2"}]
    })";
    const Run run = runHost(json);
    QCOMPARE(run.exitCode, 0);
    // A description without warnings leaves standard error empty; each warning would be a line
    // there.
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));

    // Restricts the comparison to these calls. Property reads and other calls fall between them,
    // and how many there are depends on timing.
    const QStringList apis = { "ServiceManager::startService", "ModuleManager::loadModule",
        "ActivityManager::launchActivity", "ModuleManager::earlyStageDone",
        "ActivityManager::resumeStageDone" };
    // Dependencies come first: s0 is started before libm0.so, libm0.so is loaded before libm1.so,
    // which needs it, and s1 and s2 are started before libm2.so. The launch follows the last
    // module, and the two "done" reports follow the launch.
    QCOMPARE(run.calls(apis),
        QStringList({ R"(ServiceManager::startService("s0"))",
            R"(ModuleManager::loadModule("libm0.so",true))",
            R"(ModuleManager::loadModule("libm1.so",true))",
            R"(ServiceManager::startService("s1"))", R"(ServiceManager::startService("s2"))",
            R"(ModuleManager::loadModule("libm2.so",true))",
            R"(ActivityManager::launchActivity("nav.launch"))",
            R"(ModuleManager::earlyStageDone(false))",
            R"(ActivityManager::resumeStageDone(true))" }));
    // The same calls once more, now for their thread: module loading and the launch must be on the
    // worker and not hold up the host thread.
    for (const QJsonObject& r : run.ofKind(QStringLiteral("call"))) {
        if (apis.contains(r.value(QLatin1String("api")).toString()))
            QCOMPARE(r.value(QLatin1String("thread")).toString(), QStringLiteral("worker"));
    }
    // Resume preparation runs in the host thread, while SvcControl is built.
    const int readResume = run.indexOfCall(QStringLiteral("ActivityManager::readResumeActivity()"));
    // Checked before the index is used, since records.at(-1) would be out of range.
    QVERIFY(readResume >= 0);
    QCOMPARE(run.records.at(readResume).value(QLatin1String("thread")).toString(),
        QStringLiteral("host"));
    QCOMPARE(run.records.at(readResume).value(QLatin1String("result")).toString(),
        QStringLiteral("nav"));

    // Each simulated service ran after its start request.
    for (const char* service : { "s0", "s1", "s2" }) {
        const int start = run.indexOfCall(
            QStringLiteral("ServiceManager::startService(\"%1\")").arg(QLatin1String(service)));
        // None of the three services runs before it is asked for, so the first "running" record is
        // the one that belongs to the start request.
        const int running = run.indexOfService(QLatin1String(service), QStringLiteral("running"));
        QVERIFY2(start >= 0 && running > start, service);
    }

    // The host requests all three at once; the worker runs them one after
    // another, and may start the first before the host has made the others.
    const QStringList phases = run.stagePhases();
    // Requests are compared apart from starts and ends, because how the two groups interleave
    // depends on timing. Within each group the order is fixed.
    QCOMPARE(phases.filter(QStringLiteral("requested ")),
        QStringList({ "requested ResumeStage", "requested DirectStage", "requested NormalStage" }));
    // The single worker has to finish one stage before it starts the next, so starts and ends must
    // alternate strictly.
    QCOMPARE(phases.filter(QRegularExpression(QStringLiteral("^(started|finished) "))),
        QStringList({ "started ResumeStage", "finished ResumeStage", "started DirectStage",
            "finished DirectStage", "started NormalStage", "finished NormalStage" }));
    // The one relation between the two groups that holds whatever the timing: a stage is requested
    // before it starts.
    for (const char* stage : { "ResumeStage", "DirectStage", "NormalStage" }) {
        QVERIFY2(phases.indexOf(QStringLiteral("requested ") + QLatin1String(stage))
                < phases.indexOf(QStringLiteral("started ") + QLatin1String(stage)),
            stage);
    }

    // The resume stage has set ro.sdkstep1.start already: the direct
    // stage's own write is refused, and its critical line is recorded whole.
    const int refused = run.indexOfLog(
        QStringLiteral(R"([exeSVC] line: 482 property_set(PROPKEY_SDK_STEP1_START, "1"))"));
    QVERIFY(refused >= 0);
    const QJsonObject line = run.records.at(refused);
    QCOMPARE(line.value(QLatin1String("level")).toString(), QStringLiteral("critical"));
    QCOMPARE(line.value(QLatin1String("file")).toString(), QStringLiteral("src/exesvc_svc.cpp"));
    // The same number as in the text, here taken from the record's own field, so the message and
    // its source position are checked against each other.
    QCOMPARE(line.value(QLatin1String("line")).toInt(), 482);
    QCOMPARE(line.value(QLatin1String("function")).toString(),
        QStringLiteral("void ExeSvcControl::directStageRun()"));
    QCOMPARE(line.value(QLatin1String("category")).toString(), QStringLiteral("default"));
    QCOMPARE(line.value(QLatin1String("thread")).toString(), QStringLiteral("worker"));
    // The time differs from run to run, so only its presence as a number can be checked.
    QVERIFY(line.value(QLatin1String("t")).isDouble());
}

// Which stage comes first, by what the device asks for. A resume activity that resolves gives
// ResumeStage; in the other rows, an unusable resume activity included, it is HighPriorityStage.
// `device` is an object left open on purpose: firstStage() adds the boot variables and services
// and closes it.
void TestHost::firstStage_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QString>("firstStage");
    QTest::addColumn<QStringList>("earlyCalls");
    QTest::addColumn<QString>("criticalLine");

    // Ends in a comma so that kBootEnv can follow directly.
    const QByteArray records = R"(
        "activities": [{"name": "cam", "launchName": "cam.launch", "dependModules": ["C"]}],
        "modules": [{"name": "C", "loadName": "libc.so"}],)";
    // The resume stage sets ro.sdkstep1.start before it loads anything, while the high-priority
    // stage in the next row sets ro.sdkstep0.start. The property in the first call thus tells the
    // two stages apart even though they load and launch the same things.
    QTest::newRow("resume") << QByteArray(R"({"resumeActivity": "cam",)") + records << "ResumeStage"
                            << QStringList({ R"(property_set("ro.sdkstep1.start","1"))",
                                   R"(ModuleManager::loadModule("libc.so",true))",
                                   R"(ActivityManager::launchActivity("cam.launch"))" })
                            << QString();
    QTest::newRow("high priority")
        << QByteArray(R"({"highPriorityActivity": "cam",)") + records << "HighPriorityStage"
        << QStringList({ R"(property_set("ro.sdkstep0.start","1"))",
               R"(ModuleManager::loadModule("libc.so",true))",
               R"(ActivityManager::launchActivity("cam.launch"))" })
        << QString();
    // Not in the activity list: resume preparation gives up and clears it.
    QTest::newRow("unknown resume activity")
        << QByteArray(R"({"resumeActivity": "gone",)") + records << "HighPriorityStage"
        << QStringList({ R"(ActivityManager::clearResumeActivity())" })
        << QStringLiteral("[exeSVC] line: 344 no high priority activity.\n");
    // No activity at all: the stage is still requested but finds nothing to do. The empty list of
    // calls makes that comparison pass trivially, so the critical line carries the check. Its
    // newline is part of the logged text and is needed for the exact match.
    QTest::newRow("nothing to bring up")
        << QByteArray("{") << "HighPriorityStage" << QStringList()
        << QStringLiteral("[exeSVC] line: 344 no high priority activity.\n");
}

// Completes the row's description, runs it and checks the first stage in three ways: by its
// request, by its first calls, and for rows without a usable activity by the critical line.
void TestHost::firstStage()
{
    QFETCH(QByteArray, device);
    QFETCH(QString, firstStage);
    QFETCH(QStringList, earlyCalls);
    QFETCH(QString, criticalLine);

    const QByteArray json = device + kBootEnv + R"(, "services": [)" + kBootService + "]}";
    const Run run = runHost(json);
    QCOMPARE(run.exitCode, 0);
    // Takes the first three requests only, which are those of the start-up itself.
    QCOMPARE(run.stagePhases().filter(QStringLiteral("requested ")).mid(0, 3),
        QStringList(
            { "requested " + firstStage, "requested DirectStage", "requested NormalStage" }));
    const QStringList apis = { "property_set", "ModuleManager::loadModule",
        "ActivityManager::launchActivity", "ActivityManager::clearResumeActivity" };
    QStringList calls = run.calls(apis);
    // The boot stages' own property writes come after the first stage's.
    calls = calls.mid(0, earlyCalls.size());
    QCOMPARE(calls, earlyCalls);
    // When the high-priority stage has no activity it must stop at the critical line, before it
    // sets its property. So ro.sdkstep0.start must not be written anywhere in such a run.
    if (!criticalLine.isEmpty()) {
        QVERIFY(run.indexOfLog(criticalLine) >= 0);
        QVERIFY(
            !run.calls({ "property_set" }).contains(R"(property_set("ro.sdkstep0.start","1"))"));
    }
}

// Checks that each boot stage reports ready only after its last service runs. The services come up
// at 50, 100 and 150 ms. The empty name in "late1;;late2" counts as a service too, and the
// description gives the property with the empty name the value "running", so that it does not hold
// the stage.
void TestHost::bootStageWaits()
{
    // The direct stage waits for "early", the normal stage for "late1" and
    // the empty name between the two ";", and "late2".
    const QByteArray json = R"({
        "environment": {"SDK_STEP1_START": "early", "SDK_LATE_START": "late1;;late2"},
        "properties": {"": "running"},
        "services": [
            {"name": "early", "runningAtMs": 50},
            {"name": "late1", "runningAtMs": 100},
            {"name": "late2", "runningAtMs": 150}
        ]
    })";
    const Run run = runHost(json);
    QCOMPARE(run.exitCode, 0);

    // No first-stage activity exists here, so these are all the property writes of the run: one
    // from each boot stage and the one that marks the start-up as done.
    QCOMPARE(run.calls({ "property_set" }),
        QStringList(
            { R"(property_set("ro.sdkstep1.start","1"))", R"(property_set("ro.sdklate.start","1"))",
                R"(property_set("ro.systemstartup.done","1"))" }));
    for (const QJsonObject& r : run.ofKind(QStringLiteral("call"))) {
        // Each write must succeed. This differs from a resume start-up, where the direct stage's
        // write of ro.sdkstep1.start is refused because the resume stage has set it already.
        if (r.value(QLatin1String("api")).toString() == QLatin1String("property_set"))
            QCOMPARE(r.value(QLatin1String("result")).toInt(), 0);
    }

    const int earlyRuns = run.indexOfService(QStringLiteral("early"), QStringLiteral("running"));
    const int late2Runs = run.indexOfService(QStringLiteral("late2"), QStringLiteral("running"));
    // The line goes on with a time that changes from run to run, so only its beginning is
    // compared. The two spaces before QTime are part of the text; the normal stage's line below
    // has one.
    const int directReady = run.indexOf([](const QJsonObject& r) {
        return r.value(QLatin1String("text"))
            .toString()
            .startsWith(QLatin1String("[exeSVC] emit direct stage ready  QTime("));
    });
    const int normalReady = run.indexOf([](const QJsonObject& r) {
        return r.value(QLatin1String("text"))
            .toString()
            .startsWith(QLatin1String("[exeSVC] emit normal stage ready QTime("));
    });
    // A ready line alone is not enough: it must stand after the record of the service the stage
    // waited for. The tests for >= 0 keep a missing service from passing as "earlier".
    QVERIFY(earlyRuns >= 0 && directReady > earlyRuns);
    QVERIFY(late2Runs >= 0 && normalReady > late2Runs);
    QVERIFY(run.indexOfLog(QStringLiteral(R"([exeSVC] "early" is running)")) > earlyRuns);
    QVERIFY(run.indexOfLog(QStringLiteral(R"([exeSVC] "late2" is running)")) > late2Runs);
    // Neither stage may have run out of patience: the line with "still waiting" is logged when a
    // wait ends without its services.
    QCOMPARE(run.logTexts().filter(QStringLiteral("still waiting")), QStringList());

    // The readiness check reads the property of each service still missing,
    // until it reads "running" (how often depends on how fast this machine is).
    int late2Reads = 0;
    // Overwritten at each read, so after the loop it holds the result of the last one. That one
    // must be "running", because a service found running is not asked about again.
    QString lastLate2;
    for (const QJsonObject& r : run.ofKind(QStringLiteral("call"))) {
        if (Run::formatCall(r) == QLatin1String(R"(property_get("late2","stopped"))")) {
            ++late2Reads;
            lastLate2 = r.value(QLatin1String("result")).toString();
            QCOMPARE(r.value(QLatin1String("thread")).toString(), QStringLiteral("worker"));
        }
    }
    QVERIFY(late2Reads >= 1);
    QCOMPARE(lastLate2, QStringLiteral("running"));

    // Ready signals reach the host in stage order; the end is a stop.
    const QStringList signalNames = run.signalNames();
    // The size is checked first, so that a run with too few signals fails here with a clear cause.
    QVERIFY(signalNames.size() >= 3);
    QCOMPARE(signalNames.mid(0, 3), QStringList({ "stageReady 1", "stageReady 2", "finished" }));
    // The first signal record. It has to be on the host thread although the stage ran on the
    // worker, which shows that the signal crossed between the threads.
    const int ready = run.indexOf([](const QJsonObject& r) {
        return r.value(QLatin1String("kind")).toString() == QLatin1String("signal");
    });
    QCOMPARE(
        run.records.at(ready).value(QLatin1String("thread")).toString(), QStringLiteral("host"));
    QVERIFY(run.out.contains(QLatin1String("Start-up summary")));
    QVERIFY(!run.out.contains(QLatin1String("[exeSVC]"))); // --quiet
}

// A running service stops and is brought back. "bt" stops at 100 ms with two dependent modules and
// takes 80 ms to restart; "wifi" stops at the same moment, while that recovery is open. The
// modules must be disabled at once and enabled again only when bt runs.
void TestHost::recovery()
{
    const QByteArray json = QByteArray("{") + kBootEnv + R"(,
        "services": [)"
        + kBootService + R"(,
            {"name": "bt", "runningAtMs": 0, "startDelayMs": 80, "dependentModules": ["phone", "music"]},
            {"name": "wifi", "runningAtMs": 0}
        ],
        "events": [{"atMs": 100, "stop": "bt"}, {"atMs": 100, "stop": "wifi"}]
    })";
    const Run run = runHost(json);
    QCOMPARE(run.exitCode, 0);

    const int stop = run.indexOfService(QStringLiteral("bt"), QStringLiteral("stopped"));
    QVERIFY(stop >= 0);
    QStringList after;
    const QStringList apis = { "ServiceManager::dependentModules", "ServiceManager::needRestart",
        "ModuleManager::disableModule", "ServiceManager::startService",
        "ModuleManager::enableModule" };
    // Starts at the stop record, so calls made during the start-up do not enter the list.
    for (int i = stop; i < run.records.size(); ++i) {
        const QJsonObject& r = run.records.at(i);
        if (r.value(QLatin1String("kind")).toString() == QLatin1String("call")
            && apis.contains(r.value(QLatin1String("api")).toString()))
            after.append(Run::formatCall(r));
    }
    // wifi stops while bt recovers: only logged, nothing asked or started
    // for it. The host ends only once the worker has enabled the modules.
    QCOMPARE(after,
        QStringList({ R"(ServiceManager::dependentModules("bt"))",
            R"(ServiceManager::needRestart("bt"))", R"(ModuleManager::disableModule("phone",0))",
            R"(ModuleManager::disableModule("music",0))", R"(ServiceManager::startService("bt"))",
            R"(ModuleManager::enableModule("phone",0))",
            R"(ModuleManager::enableModule("music",0))" }));
    const int restart = run.indexOfCall(QStringLiteral(R"(ServiceManager::startService("bt"))"));
    // bt also has a "running" record from time 0, so the search must begin at the stop; from the
    // beginning it would find the old one.
    const int running = run.indexOf(
        [](const QJsonObject& r) {
            return r.value(QLatin1String("kind")).toString() == QLatin1String("service")
                && r.value(QLatin1String("name")).toString() == QLatin1String("bt")
                && r.value(QLatin1String("state")).toString() == QLatin1String("running");
        },
        stop);
    QVERIFY(restart > stop && running > restart);
    // The modules may be enabled only after the service runs again. The order to keep is stop,
    // restart request, running, enable.
    QVERIFY(running < run.indexOfCall(QStringLiteral(R"(ModuleManager::enableModule("phone",0))")));
    QVERIFY(run.indexOfService(QStringLiteral("wifi"), QStringLiteral("stopped")) > stop);

    const QStringList texts = run.logTexts();
    const QStringList expected = {
        R"([exeSVC] --------- onServiceStop 395 disable module  "phone")",
        R"([exeSVC] --------- onServiceStop 395 disable module  "music")",
        R"([exeSVC] --------- onServiceStop 404 start svc  "bt")",
        R"([exeSVC] --------- onServiceStop 387 another svc recovering)",
        R"([exeSVC] --------- onServiceStart 416 enable module  "phone")",
        R"([exeSVC] --------- onServiceStart 416 enable module  "music")",
    };
    // Looks for the expected lines in this order but lets others stand between them. Each search
    // begins behind the last hit, so a line that is present but too early is not found and fails
    // the test.
    int from = 0;
    for (const QString& text : expected) {
        const int at = texts.indexOf(text, from);
        QVERIFY2(at >= 0, qPrintable(text));
        from = at + 1;
    }
    const int enabled
        = run.indexOfCall(QStringLiteral(R"(ModuleManager::enableModule("music",0))"));
    // The recovery must be complete before SvcControl is destroyed. The comparison of `after` has
    // already shown that the enable call exists, so a result of -1 cannot slip through here.
    QVERIFY(enabled < run.indexOfLog(QStringLiteral("[exeSVC] ~SvcControl")));
    // The summary on standard output must tell of the recovery as well, with the modules joined in
    // the order they were disabled.
    QVERIFY(run.out.contains(QLatin1String("bt: stopped at ")));
    QVERIFY(run.out.contains(QLatin1String("disabled phone, music")));
}

// Two ways through hibernation. With result 0 the activities are hibernated after the modules;
// with -1 the stage fails at the modules and the activities are not touched. The resume stage
// follows in both rows. `calls` leaves out the report made by the start-up, which hibernation()
// checks apart.
void TestHost::hibernation_data()
{
    QTest::addColumn<int>("hibernateModulesResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("criticalLine");

    // The successful hibernate stage sleeps 2 s for real.
    QTest::newRow("cycle") << 0
                           << QStringList({ "ModuleManager::hibernateModules()",
                                  "ActivityManager::hibernateActivities(false)",
                                  "ModuleManager::hibernateResumeModules()",
                                  "VXPlatformControl::PFC_AppReady2CtrlReverse(0)" })
                           << QStringLiteral("[exeSVC] line: 614 hibernateStageRun 614  hibernate "
                                             "is in resume stage, do not support suspend.");
    // The missing hibernateActivities call is the point of this row: after a refusal by the module
    // manager the stage ends with its critical line.
    QTest::newRow("modules refuse")
        << -1
        << QStringList(
               { "ModuleManager::hibernateModules()", "ModuleManager::hibernateResumeModules()",
                   "VXPlatformControl::PFC_AppReady2CtrlReverse(0)" })
        << QStringLiteral("[exeSVC] line: 631 hibernateStageRun 631  hibernate "
                          "stage Failed!!! Please find the reason and fix it!!!!");
}

// Requests hibernate, hibernate-resume and hibernate again, all at time 0, and checks that the
// worker takes them in that order. The second hibernate request adds no call to the expected list
// in either row, since a resume stage has begun by then.
void TestHost::hibernation()
{
    QFETCH(int, hibernateModulesResult);
    QFETCH(QStringList, calls);
    QFETCH(QString, criticalLine);

    const QByteArray json = QByteArray("{") + kBootEnv + R"(,
        "services": [)"
        + kBootService + R"(],
        "platform": {"hibernateModulesResult": )"
        + QByteArray::number(hibernateModulesResult) + R"(},
        "events": [
            {"atMs": 0, "stage": "HibernateStage"},
            {"atMs": 0, "stage": "HibernateResumeStage"},
            {"atMs": 0, "stage": "HibernateStage"}
        ]
    })";
    const Run run = runHost(json);
    // The second hibernate stage is refused, or the first failed.
    QCOMPARE(run.exitCode, 4);

    // After the start-up's own application-ready report.
    QStringList seen = run.calls({ "ModuleManager::hibernateModules",
        "ActivityManager::hibernateActivities", "ModuleManager::hibernateResumeModules",
        "VXPlatformControl::PFC_AppReady2CtrlReverse" });
    // value(0) gives an empty string for an empty list, so a run without any such call fails at
    // the comparison and does not read out of range.
    QCOMPARE(seen.value(0), QStringLiteral("VXPlatformControl::PFC_AppReady2CtrlReverse(0)"));
    QCOMPARE(seen.mid(1), calls);
    QVERIFY(run.indexOfLog(criticalLine) >= 0);

    // The worker ran the stages in request order, and the host ended after them.
    const QStringList phases = run.stagePhases();
    // Keeps both HibernateStage and HibernateResumeStage, since both names contain the word, and
    // drops the three stages of the start-up.
    const QStringList hibernation = phases.filter(QStringLiteral("Hibernate"));
    QCOMPARE(hibernation.filter(QStringLiteral("requested ")),
        QStringList({ "requested HibernateStage", "requested HibernateResumeStage",
            "requested HibernateStage" }));
    QCOMPARE(hibernation.filter(QRegularExpression(QStringLiteral("^(started|finished) "))),
        QStringList({ "started HibernateStage", "finished HibernateStage",
            "started HibernateResumeStage", "finished HibernateResumeStage",
            "started HibernateStage", "finished HibernateStage" }));
    // Found by its request number, because "finished HibernateStage" occurs twice. The start-up
    // makes requests 1 to 3 and the events 4 to 6, so 6 is the last one.
    const int lastFinished = run.indexOf([](const QJsonObject& r) {
        return r.value(QLatin1String("kind")).toString() == QLatin1String("stage")
            && r.value(QLatin1String("request")).toInt() == 6
            && r.value(QLatin1String("phase")).toString() == QLatin1String("finished");
    });
    QVERIFY(lastFinished >= 0);
    // The worker's last stage must end before SvcControl goes away, so requests still in the queue
    // are carried out and not dropped.
    QVERIFY(lastFinished < run.indexOfLog(QStringLiteral("[exeSVC] ~SvcControl")));
}

// Each row is a bad description or a bad command line together with the message it must give.
// `message` need not be the whole line, so a row can leave out the temporary directory in front of
// dev.json. `args` come after the device file.
void TestHost::badInput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    const QStringList none;
    // Null bytes make runHost() write no dev.json, so the path in `args` becomes the device file.
    QTest::newRow("missing file")
        << QByteArray() << QStringList({ "/nonexistent/dev.json" })
        << "zudurered-host: /nonexistent/dev.json: cannot read: No such file or directory";
    QTest::newRow("invalid JSON") << QByteArray(
        "{\n  \"modules\": [\n    {\"name\": \"a\",}\n  ]\n}\n")
                                  << none
                                  << "dev.json:3:18: invalid JSON: object is missing after a comma";
    // An empty array that is not null, so a file of zero bytes is written. The next row shows that
    // a file with blanks alone gets the same message.
    QTest::newRow("empty file") << QByteArray("") << none << "dev.json: empty file";
    QTest::newRow("blank file") << QByteArray(" \n\t\n") << none << "dev.json: empty file";
    QTest::newRow("not an object") << QByteArray(
        "[]") << none << "dev.json: the description must be a JSON object, found an array";
    // The path in the message counts from 0, so the fourth module is modules[3].
    QTest::newRow("wrong list type")
        << QByteArray(R"({"modules": [{"name": "a"}, {"name": "b"}, {"name": "c"},
                          {"name": "d", "dependModules": "a"}]})")
        << none
        << "dev.json: modules[3].dependModules: expected an array of strings, found a string";
    QTest::newRow("wrong item type")
        << QByteArray(R"({"modules": [{"name": "a", "dependServices": ["s", 7]}]})") << none
        << "dev.json: modules[0].dependServices[1]: expected a string, found a number";
    QTest::newRow("wrong scalar type")
        << QByteArray(R"({"resumeActivity": 3})") << none
        << "dev.json: resumeActivity: expected a string, found a number";
    QTest::newRow("unknown key") << QByteArray(R"({"resumeActivty": "nav"})") << none
                                 << "dev.json: resumeActivty: unknown key";
    QTest::newRow("unknown nested key")
        << QByteArray(R"({"services": [{"name": "s", "startDelay": 5}]})") << none
        << "dev.json: services[0].startDelay: unknown key";
    QTest::newRow("missing name") << QByteArray(R"({"activities": [{"launchName": "x"}]})") << none
                                  << "dev.json: activities[0].name: missing";
    QTest::newRow("negative start delay")
        << QByteArray(R"({"services": [{"name": "s", "startDelayMs": -5}]})") << none
        << "dev.json: services[0].startDelayMs: negative delay -5";
    QTest::newRow("negative event time") << QByteArray(R"({"events": [{"atMs": -1, "stop": "s"}]})")
                                         << none << "dev.json: events[0].atMs: negative delay -1";
    QTest::newRow("unknown stage")
        << QByteArray(R"({"events": [{"atMs": 1, "stage": "BootStage"}]})") << none
        << R"(dev.json: events[0].stage: unknown stage "BootStage" (one of ResumeStage, DirectStage, )"
           "NormalStage, HighPriorityStage, HibernateStage, HibernateResumeStage)";
    // Stage names are compared with case: "normalStage" is refused although "NormalStage" is
    // known.
    QTest::newRow("stage by case")
        << QByteArray(R"({"events": [{"atMs": 1, "stage": "normalStage"}]})") << none
        << R"(dev.json: events[0].stage: unknown stage "normalStage")";
    QTest::newRow("event without action")
        << QByteArray(R"({"events": [{"atMs": 1}]})") << none
        << R"(dev.json: events[0]: an event needs either "stop" or "stage")";
    QTest::newRow("unknown manager")
        << QByteArray(R"({"platform": {"unavailable": ["ModuleManager", "WindowManager"]}})")
        << none << R"(dev.json: platform.unavailable[1]: unknown manager "WindowManager")";
    // JSON has one number type, so a fraction has to be refused by its value. The row further down
    // with 3000000000 is whole but larger than 2147483647, the greatest 32-bit int.
    QTest::newRow("result not an int")
        << QByteArray(R"({"platform": {"appReadyResult": 1.5}})") << none
        << "dev.json: platform.appReadyResult: expected an integer, found 1.5";
    QTest::newRow("bad timeout")
        << QByteArray("{}") << QStringList({ "--timeout", "soon" })
        << R"(--timeout: expected a number of seconds, more than 0 and at most 2000000, got "soon")";
    QTest::newRow("unknown option")
        << QByteArray("{}") << QStringList({ "--fast" }) << "Unknown option 'fast'. (see --help)";
    // The nearest option is named; a name near two of them, or near none, names none.
    QTest::newRow("misspelled option")
        << QByteArray("{}") << QStringList({ "--folow" })
        << "Unknown option 'folow'; did you mean --follow? (see --help)";
    QTest::newRow("letters swapped")
        << QByteArray("{}") << QStringList({ "--chrat", "x.svg" })
        << "Unknown option 'chrat'; did you mean --chart? (see --help)";
    QTest::newRow("option cut short")
        << QByteArray("{}") << QStringList({ "--thresh", "5%" })
        << "Unknown option 'thresh'; did you mean --threshold? (see --help)";
    QTest::newRow("option near none")
        << QByteArray("{}") << QStringList({ "--xyz" }) << "Unknown option 'xyz'. (see --help)";
    QTest::newRow("module record nested deeper")
        << QByteArray(R"({"modules": [{"name": "a"}, {"name": "b", "dependModules": [["c"]]}]})")
        << none << "dev.json: modules[1].dependModules[0]: expected a string, found an array";
    // Module records are parsed as they are read: a record that does not
    // parse is invalid JSON, whether it comes before or after a bad value.
    QTest::newRow("record that does not parse after a bad value")
        << QByteArray("{\"activities\": 5, \"modules\": [{\"name\": \"a\"},\n{\"name\": \"b\",}]}")
        << none << "dev.json:2:14: invalid JSON: object is missing after a comma";
    QTest::newRow("record that does not parse after a bad record")
        << QByteArray("{\"modules\": [{\"name\": 5},\n{\"name\": \"b\",}]}") << none
        << "dev.json:2:14: invalid JSON: object is missing after a comma";
    QTest::newRow("bad record after records that parse")
        << QByteArray(R"({"modules": [{"name": "a"}, {"name": "b", "loadName": 7}]})") << none
        << "dev.json: modules[1].loadName: expected a string, found a number";
    QTest::newRow("trailing comma in the module list")
        << QByteArray("{\"modules\": [{\"name\": \"a\"},\n]}") << none
        << "dev.json:2:1: invalid JSON: object is missing after a comma";
    QTest::newRow("result out of range")
        << QByteArray(R"({"platform": {"appReadyResult": 3000000000}})") << none
        << "dev.json: platform.appReadyResult: 3e+09 is out of range (-2147483648 to 2147483647)";
    // One more than the greatest allowed value, so the row tests the limit itself.
    QTest::newRow("timeout out of range")
        << QByteArray("{}") << QStringList({ "--timeout", "2000001" })
        << R"(--timeout: expected a number of seconds, more than 0 and at most 2000000, got "2000001")";
    QTest::newRow("repeated option")
        << QByteArray("{}") << QStringList({ "--timeout", "5", "--timeout", "6" })
        << "--timeout given more than once";
    // badInput() runs without the helper's own --quiet, so the two in this row are the ones the
    // host counts.
    QTest::newRow("repeated switch") << QByteArray("{}") << QStringList({ "--quiet", "--quiet" })
                                     << "--quiet given more than once";
    // The chart file is tried before the start-up begins: the test expects no output and no
    // events, which would not hold if the host found out at the end.
    QTest::newRow("chart in a missing directory")
        << QByteArray("{}") << QStringList({ "--chart", "/nonexistent/run.svg" })
        << "--chart /nonexistent/run.svg: cannot write: No such file or directory";
    // The path in this row is not written to, since the host refuses the pair of options first.
    QTest::newRow("check with events")
        << QByteArray("{}") << QStringList({ "--check", "--events", "/tmp/x.jsonl" })
        << "--check runs no start-up: --events cannot go with it";
    QTest::newRow("check with chart")
        << QByteArray("{}") << QStringList({ "--check", "--chart", "/tmp/x.svg" })
        << "--check runs no start-up: --chart cannot go with it";
    // runHost() adds --events here, as --check is absent, but the message must be about --strict.
    QTest::newRow("strict without check")
        << QByteArray("{}") << QStringList({ "--strict" }) << "--strict goes only with --check";
}

// Bad input must end with code 2 and a single line on standard error that begins with the
// program's name, and it must do so before any start-up: standard output stays empty and no event
// is recorded.
void TestHost::badInput()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    const Run run = runHost(json, args, false);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1); // one message
    QVERIFY(run.err.startsWith(QLatin1String("zudurered-host: ")));
    QCOMPARE(run.out, QString()); // nothing run
    QVERIFY(!run.eventsWritten);
}

// The report of --check for graphs with faults. `lines` is the full output after its first line,
// in order, so a line added to or taken from the report changes every row here.
void TestHost::check_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("lines");

    // M is named by W but not listed, so it keeps its number in the order and is counted among the
    // 4 modules, though it is skipped. A stands before B because the walk from A comes back to A
    // through B, and there the cycle is cut.
    QTest::newRow("cycle and missing module")
        << QByteArray(R"({
            "resumeActivity": "dash",
            "activities": [{"name": "dash", "launchName": "dash.launch", "dependModules": ["A", "W"]}],
            "modules": [
                {"name": "A", "loadName": "liba.so", "dependModules": ["B"], "dependServices": ["s"]},
                {"name": "B", "loadName": "libb.so", "dependModules": ["A"]},
                {"name": "W", "loadName": "libw.so", "dependModules": ["M"]}
            ]})")
        << QStringList({ "A start-up requests ResumeStage, DirectStage, NormalStage",
               R"(Resume activity "dash": resolved (checkActivityInfo 0), launch name "dash.launch")",
               "  load order (4 modules):", R"(    1. A  load "liba.so", services "s")",
               R"(    2. B  load "libb.so")", "    3. M  (missing: skipped)",
               R"(    4. W  load "libw.so")",
               R"(  missing modules: "M" (line 218: moduleinfo's size != modules's size))",
               "  cycles cut: A -> B -> A",
               "High-priority activity: none (SDK_HIGH_PRIORITY_ACTIVITY is not set)" });
    // Each cycle once, however often it is met (B names A twice), and a
    // module that depends on itself.
    QTest::newRow("several cycles")
        << QByteArray(R"({
            "resumeActivity": "dash",
            "activities": [{"name": "dash", "launchName": "dash.launch", "dependModules": ["A", "C", "S"]}],
            "modules": [
                {"name": "A", "loadName": "liba.so", "dependModules": ["B"]},
                {"name": "B", "loadName": "libb.so", "dependModules": ["A", "A", "C"]},
                {"name": "C", "loadName": "libc.so", "dependModules": ["D"]},
                {"name": "D", "loadName": "libd.so", "dependModules": ["C"]},
                {"name": "S", "loadName": "libs.so", "dependModules": ["S"]}
            ]})")
        << QStringList({ "A start-up requests ResumeStage, DirectStage, NormalStage",
               R"(Resume activity "dash": resolved (checkActivityInfo 0), launch name "dash.launch")",
               "  load order (5 modules):", R"(    1. A  load "liba.so")",
               R"(    2. C  load "libc.so")", R"(    3. D  load "libd.so")",
               R"(    4. B  load "libb.so")", R"(    5. S  load "libs.so")",
               "  missing modules: none", "  cycles cut: A -> B -> A; C -> D -> C; S -> S",
               "High-priority activity: none (SDK_HIGH_PRIORITY_ACTIVITY is not set)" });
    // A name listed twice: its first record counts (as the warning says),
    // whose dependency makes the cycle; the second would make none.
    QTest::newRow("module listed twice")
        << QByteArray(R"({
            "resumeActivity": "dash",
            "activities": [{"name": "dash", "launchName": "dash.launch", "dependModules": ["A"]}],
            "modules": [
                {"name": "A", "loadName": "liba.so", "dependModules": ["B"]},
                {"name": "B", "loadName": "libb.so", "dependModules": ["A"]},
                {"name": "A", "loadName": "liba2.so"}
            ]})")
        << QStringList({ "A start-up requests ResumeStage, DirectStage, NormalStage",
               R"(Resume activity "dash": resolved (checkActivityInfo 0), launch name "dash.launch")",
               "  load order (2 modules):", R"(    1. A  load "liba.so")",
               R"(    2. B  load "libb.so")", "  missing modules: none",
               "  cycles cut: A -> B -> A",
               "High-priority activity: none (SDK_HIGH_PRIORITY_ACTIVITY is not set)" });
    // A cycle of more than ten modules is written by its ends.
    QByteArray ring;
    // The load order expected for the ring, built in the loop after the one that writes the
    // records.
    QStringList ringOrder;
    // Twelve records, each naming the next, and M11 naming M0 again through the remainder: (11 +
    // 1) % 12 is 0. A comma goes in front of each record but the first.
    for (int i = 0; i < 12; ++i) {
        ring += QStringLiteral(R"(%1{"name": "M%2", "dependModules": ["M%3"]})")
                    .arg(i ? ", " : "")
                    .arg(i)
                    .arg((i + 1) % 12)
                    .toUtf8();
    }
    // Counts down so that the numbers go up. i = 11 gives "1. M0", where the walk met M0 again; i
    // = 10 gives "2. M11", and i = 0 gives "12. M1". The load names are empty because the records
    // have none.
    for (int i = 11; i >= 0; --i)
        ringOrder << QStringLiteral("    %1. M%2  load \"\"").arg(12 - i).arg(i == 11 ? 0 : i + 1);
    // The first four modules, then the last and the return to M0. Left out are M4 to M10, which
    // makes the 7 of "(7 more)".
    QTest::newRow("long cycle")
        << QByteArray(R"({"resumeActivity": "dash",
            "activities": [{"name": "dash", "dependModules": ["M0"]}],
            "modules": [)"
               + ring + "]}")
        << (QStringList({ "A start-up requests ResumeStage, DirectStage, NormalStage",
                R"(Resume activity "dash": resolved (checkActivityInfo 0), launch name "")",
                "  load order (12 modules):" })
               + ringOrder
               + QStringList({ "  missing modules: none",
                   "  cycles cut: M0 -> M1 -> M2 -> M3 -> ... (7 more) -> M11 -> M0",
                   "High-priority activity: none (SDK_HIGH_PRIORITY_ACTIVITY is not set)" }));
    // A missing module named by the activity itself is worse than one deeper in the graph: the
    // activity fails with -2 and gets no load order. The high-priority activity then decides the
    // first stage; it depends on nothing, hence its order of 0 modules.
    QTest::newRow("direct dependency missing")
        << QByteArray(R"({
            "resumeActivity": "dash",
            "highPriorityActivity": "cam",
            "activities": [{"name": "dash", "dependModules": ["X"]},
                           {"name": "cam", "launchName": "cam.launch"}],
            "modules": [{"name": "Y"}]})")
        << QStringList({ "A start-up requests HighPriorityStage, DirectStage, NormalStage",
               R"(Resume activity "dash": cannot be brought up (checkActivityInfo -2: its direct dependency "X" is missing))",
               R"(High-priority activity "cam": resolved (checkActivityInfo 0), launch name "cam.launch")",
               "  load order (0 modules):", "    none", "  missing modules: none",
               "  cycles cut: none" });
    // Each activity's reason comes from its own resolution's lines: the
    // high-priority activity is not listed, whatever the resume one logged.
    QTest::newRow("high-priority activity not listed")
        << QByteArray(R"({
            "resumeActivity": "dash",
            "highPriorityActivity": "cam",
            "activities": [{"name": "dash", "dependModules": ["X"]}],
            "modules": [{"name": "Y"}]})")
        << QStringList({ "A start-up requests HighPriorityStage, DirectStage, NormalStage",
               R"(Resume activity "dash": cannot be brought up (checkActivityInfo -2: its direct dependency "X" is missing))",
               R"(High-priority activity "cam": cannot be brought up (checkActivityInfo -2: it is not in the activity list))" });
    // Without the module manager neither activity resolves, and both give -1, not the -2 of a
    // missing dependency. The first stage requested is the same as for a device with no usable
    // resume activity.
    QTest::newRow("module manager unavailable")
        << QByteArray(R"({
            "resumeActivity": "dash",
            "highPriorityActivity": "cam",
            "platform": {"unavailable": ["ModuleManager"]},
            "activities": [{"name": "dash"}, {"name": "cam"}],
            "modules": [{"name": "Y"}]})")
        << QStringList({ "A start-up requests HighPriorityStage, DirectStage, NormalStage",
               R"(Resume activity "dash": cannot be brought up (checkActivityInfo -1: a framework manager is unavailable))",
               R"(High-priority activity "cam": cannot be brought up (checkActivityInfo -1: a framework manager is unavailable))" });
}

// The module list is read record by record from the text; an escaped key
// is read through the whole document. Both say the same.
void TestHost::checkReadsModulesAlike()
{
    const QByteArray plain = readExample("broken-graph.json");
    // If the example did not hold this exact key, the replacement below would change nothing and
    // the test would compare a file with itself.
    QVERIFY(plain.contains("\"modules\""));
    QByteArray escaped = plain;
    escaped.replace("\"modules\"", "\"modul\\u0065s\"");
    const Run a = runHost(plain, { "--check" }, false);
    const Run b = runHost(escaped, { "--check" }, false);
    QCOMPARE(a.exitCode, 0);
    QCOMPARE(b.exitCode, 0);
    // Shows that the modules were really read, since two runs that both lost the list would agree
    // as well.
    QVERIFY(a.out.contains(QLatin1String("load order (5 modules)")));
    // The first line holds the path of the temporary device file, which differs between the runs,
    // so the comparison starts at the second.
    QCOMPARE(b.out.section(QLatin1Char('\n'), 1), a.out.section(QLatin1Char('\n'), 1));
}

// What resume preparation makes of the graph: a module the graph names that
// the device lacks, and a cycle it cuts, are warnings, so that --strict
// fails on them.
void TestHost::checkWarnsOfTheGraph_data()
{
    // `warnings` is the full list in order, without the "warning: " in front, which
    // checkWarnsOfTheGraph() adds.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("broken-graph example")
        << readExample("broken-graph.json")
        << QStringList {
               R"(Resume activity "dashboard" depends on module "chime", which is not among modules: resume preparation skips it)",
               R"(Resume activity "dashboard" has the dependency cycle gauges -> vehicleData -> gauges, which resume preparation cuts)"
           };
    // The wording depends on where the gap is. A module the activity names itself stops the
    // activity; in the row above the missing one lies deeper and is skipped. S depends on itself,
    // the shortest cycle there is. The boot entries keep warnings about the stages out of the
    // list.
    QTest::newRow("direct dependency missing, high-priority cycle")
        << QByteArray("{") + kBootEnv + R"(,
            "resumeActivity": "dash",
            "highPriorityActivity": "cam",
            "activities": [{"name": "dash", "dependModules": ["X"]},
                           {"name": "cam", "launchName": "cam.launch", "dependModules": ["S"]}],
            "modules": [{"name": "S", "dependModules": ["S"]}],
            "services": [)" + kBootService + "]}"
        << QStringList {
               R"(Resume activity "dash" depends on module "X", which is not among modules: the activity cannot be brought up)",
               R"(High-priority activity "cam" has the dependency cycle S -> S, which resume preparation cuts)"
           };
    // A clean graph gives no warning, so this row expects --strict to end with 0.
    QTest::newRow("default example") << readExample("default.json") << QStringList();
}

// Runs --check twice, with and without --strict. The warnings must be the same, and only the exit
// code may change, from 0 to 1 when there is at least one warning.
void TestHost::checkWarnsOfTheGraph()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, warnings);
    QStringList expected;
    for (const QString& warning : warnings)
        expected.append(QStringLiteral("warning: ") + warning);

    const Run check = runHost(json, { "--check" }, false);
    QCOMPARE(check.exitCode, 0);
    // The whole of standard error is compared, so a warning that is not expected fails the test as
    // much as a missing one.
    QCOMPARE(check.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    const Run strict = runHost(json, { "--check", "--strict" }, false);
    QCOMPARE(strict.exitCode, warnings.isEmpty() ? 0 : 1);
    QCOMPARE(strict.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

// Compares the first line of the report by its end, since it begins with a temporary path, and all
// further lines in full. A check starts nothing, so no events may exist.
void TestHost::check()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, lines);

    const Run run = runHost(json, { "--check" }, false);
    QCOMPARE(run.exitCode, 0);
    QStringList out = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(out.value(0).endsWith(QLatin1String("dev.json: valid device description")));
    QCOMPARE(out.mid(1), lines);
    QVERIFY(!run.eventsWritten); // no start-up
}

// Two reasons for a run not to end within the 1 s that timeout() allows. The message has to name
// what it was stuck on, not merely that time ran out.
void TestHost::timeout_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");

    // DirectStage waits for both names, but "boot" runs from the start, so the message must name
    // only "never". The limit of 1 s is below the stage's own wait of about 10 s, so the timeout
    // comes first.
    QTest::newRow("service never runs")
        << QByteArray(
               R"({"environment": {"SDK_STEP1_START": "boot;never", "SDK_LATE_START": "boot"},
                          "services": [{"name": "boot", "runningAtMs": 0}]})")
        << R"(no end of start-up within 1 s: DirectStage is still running, waiting for "never" (from SDK_STEP1_START))";
    // The stages finish here; what stays open is the restart, which would take 600000 ms, or ten
    // minutes. The module disabled at the stop is still disabled, and the message lists it.
    QTest::newRow("recovery stays open")
        << QByteArray("{") + kBootEnv + R"(, "services": [)" + kBootService + R"(,
               {"name": "bt", "runningAtMs": 0, "startDelayMs": 600000, "dependentModules": ["phone"]}],
               "events": [{"atMs": 50, "stop": "bt"}]})"
        << R"(no end of start-up within 1 s: the recovery of "bt" is still open (modules disabled: "phone"))";
}

// A timeout gives exit code 1, and it is an orderly end: the log must still hold the destructor's
// line and the events the "finished" signal.
void TestHost::timeout()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);

    const Run run = runHost(json, { "--timeout", "1" });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.err.contains(QLatin1String("dev.json")));
    // The front end was stopped and destroyed all the same.
    QVERIFY(run.indexOfLog(QStringLiteral("[exeSVC] ~ExeSvcControl")) >= 0);
    QVERIFY(run.signalNames().contains(QStringLiteral("finished")));
}

void TestHost::defaultDevice()
{
    // Null bytes, so the host gets no device file and uses its built-in one. The log is left on,
    // since the next checks look for a line of it on standard output.
    const Run run = runHost(QByteArray(), QStringList(), false);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QVERIFY(run.out.contains(QLatin1String("[exeSVC] [Debug] resumeStageRun [--IN--]")));
    QVERIFY(run.out.contains(QLatin1String("Start-up summary")));

    QCOMPARE(run.stagePhases().filter(QStringLiteral("requested ")).mid(0, 3),
        QStringList({ "requested ResumeStage", "requested DirectStage", "requested NormalStage" }));
    QVERIFY(run.signalNames().contains(QStringLiteral("stageReady 2")));
    // Modules from a few layers of dependencies, services started for them,
    // and a recovery that completes.
    QVERIFY(run.calls({ "ModuleManager::loadModule" }).size() >= 4);
    // Lower bounds, so the built-in device can gain modules and services without breaking the
    // test, but not shrink to a trivial one.
    QVERIFY(run.calls({ "ServiceManager::startService" }).size() >= 3);
    QVERIFY(run.ofKind(QStringLiteral("service")).size() >= 4);
    const QStringList disabled = run.calls({ "ModuleManager::disableModule" });
    QVERIFY(!disabled.isEmpty());
    QStringList enabled = run.calls({ "ModuleManager::enableModule" });
    // Renames the enable calls so that the two lists can be compared directly. They are equal only
    // if each disabled module was enabled again, in the same order and with the same arguments.
    enabled.replaceInStrings(QStringLiteral("enableModule"), QStringLiteral("disableModule"));
    QCOMPARE(enabled, disabled);

    // The built-in device is examples/default.json.
    const Run builtIn = runHost(QByteArray(), { "--check" }, false);
    const Run file = runHost(readExample("default.json"), { "--check" }, false);
    QCOMPARE(builtIn.exitCode, 0);
    QCOMPARE(file.exitCode, 0);
    // Leaves out the first line, where the built-in device and the temporary file are named
    // differently.
    QCOMPARE(builtIn.out.section(QLatin1Char('\n'), 1), file.out.section(QLatin1Char('\n'), 1));
}

// For each example, one piece of its report that is particular to it: the first stage requested,
// or the cycle that is cut.
void TestHost::examplesCheck_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << readExample("default.json") << "requests ResumeStage";
    QTest::newRow("high-priority")
        << readExample("high-priority.json") << "requests HighPriorityStage";
    QTest::newRow("hibernate") << readExample("hibernate.json") << "requests ResumeStage";
    QTest::newRow("broken-graph") << readExample("broken-graph.json")
                                  << "cycles cut: gauges -> vehicleData -> gauges";
}

void TestHost::examplesCheck()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // readExample() gives a null array for a file it cannot read, and runHost() would then check
    // the built-in device in its place, so a lost example could go unnoticed.
    QVERIFY(!json.isEmpty());
    const Run run = runHost(json, { "--check" }, false);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(expected), qPrintable(run.out));
}

// --help: one screen, grouped by task, every option of --help all under
// its task and each task's page with its own options and example; a task it
// does not know is bad input.
void TestHost::helpAndVersion()
{
    // Collects the long options named in a help text, each once. The look-behind refuses a match
    // that begins inside a word or a longer run of hyphens, and the class after the first letter
    // takes hyphens too, so --no-debug is found whole.
    auto optionsOf = [](const QString& text) {
        QSet<QString> names;
        QRegularExpressionMatchIterator it
            = QRegularExpression(QStringLiteral("(?<![\\w-])--[a-z][a-z-]+")).globalMatch(text);
        while (it.hasNext())
            names.insert(it.next().captured(0));
        return names;
    };
    const Run overview = runHost(QByteArray(), { "--help" }, false);
    QCOMPARE(overview.exitCode, 0);
    const QStringList lines = overview.out.split(QLatin1Char('\n'));
    // A newline at the end adds an empty last piece to the split, so the text itself may have at
    // most 55 lines when it ends in one. With the limit of 79 characters a line, this keeps the
    // overview to one screen.
    QVERIFY2(lines.size() <= 56, qPrintable(overview.out));
    for (const QString& line : lines)
        QVERIFY2(line.size() <= 79, qPrintable(line));
    for (const char* usage : { "zudurered-host --stats FILE... ", "zudurered-host --compare A... --with B... ",
             "zudurered-host --log FILE|- --follow ", "zudurered-host --help [TASK|all]" })
        QVERIFY2(overview.out.contains(QLatin1String(usage)), usage);

    const Run all = runHost(QByteArray(), { "--help", "all" }, false);
    QCOMPARE(all.exitCode, 0);
    // The reference set: the overview and the task pages are both measured against the options of
    // this full text, so an option added there has to be added to them as well.
    const QSet<QString> every = optionsOf(all.out);
    for (const char* option : { "--events", "--check", "--log", "--follow", "--stats", "--compare", "--with",
             "--runs", "--rows", "--chart", "--trace", "--timeout", "--no-debug", "--version", "--help" })
        QVERIFY2(every.contains(QLatin1String(option)), option);
    QVERIFY(all.out.contains(QLatin1String("QT_LOGGING_RULES")));
    // What the full help names and the overview does not. The message of the check lists the
    // options left over.
    QSet<QString> missing = every - optionsOf(overview.out);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringList(missing.values()).join(QLatin1Char(' '))));

    // Gathers the options of all the task pages, to be compared with the full set after the loop.
    QSet<QString> onPages;
    // For each task, texts its page must contain. These are samples; that no option is left out
    // altogether is checked after the loop.
    const QList<QPair<QString, QStringList>> pages = {
        { "run", { "--events FILE", "--timeout SECONDS", "--no-debug", "QT_LOGGING_RULES" } },
        { "check", { "--check", "--strict", "--debug" } },
        { "log", { "--log FILE", "--boot N|ID", "short-precise" } },
        { "follow", { "--follow", "--log FILE" } },
        { "stats", { "--stats FILE...", "--compare A...", "--with B...", "--threshold", "--rows FILE" } },
    };
    for (const auto& page : pages) {
        const Run help = runHost(QByteArray(), { "--help", page.first }, false);
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith(QLatin1String("Usage: zudurered-host ")), qPrintable(help.out));
        QVERIFY2(help.out.contains(QLatin1String("\nExample:\n  ")), qPrintable(help.out));
        for (const QString& text : page.second)
            QVERIFY2(help.out.contains(text), qPrintable(page.first + QLatin1String(": ") + text));
        onPages += optionsOf(help.out);
    }
    // Every option must be on at least one task's page. --help and --version belong to no task and
    // are taken out.
    missing = every - onPages - QSet<QString> { QStringLiteral("--help"), QStringLiteral("--version") };
    QVERIFY2(missing.isEmpty(), qPrintable(QStringList(missing.values()).join(QLatin1Char(' '))));

    // The page asked for does not exist, so the host must end with code 2, as for other bad input,
    // and name the tasks it has.
    const Run unknown = runHost(QByteArray(), { "--help", "charts" }, false);
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.contains(QLatin1String("--help charts: no such task; the tasks are run, check, log, "
                                                "follow, stats and all")),
        qPrintable(unknown.err));

    const Run version = runHost(QByteArray(), { "--version" }, false);
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith(QLatin1String("zudurered-host ")));
}

// Standard output and standard error into one pipe (a CI job's log) stand
// in the order they were written: the check's report, then its warnings.
void TestHost::oneStreamKeepsTheOrder()
{
    // Started here and not through runHost(), which reads the two streams apart and so loses their
    // order relative to each other.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZUD_HOST_PATH),
        { QStringLiteral("--check"), QStringLiteral(ZUD_EXAMPLES_DIR "/broken-graph.json") });
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAll());
    const int report = out.indexOf(QLatin1String("cycles cut: gauges -> vehicleData -> gauges"));
    const int warning = out.indexOf(QLatin1String("warning: "));
    // `warning` is the first warning in the output, so if it stands behind the cycle line, which
    // is part of the report, all warnings do. A host that buffers one stream and not the other
    // would fail here.
    QVERIFY2(report >= 0 && warning > report, qPrintable(out));
}

void TestHost::warnings_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("warnings");
    // 1: a stage waits about 10 s, so the run ends at a 0.5 s timeout; 0: the
    // run ends by itself.
    QTest::addColumn<int>("exitCode");

    // The case to compare the others with: both variables set, and to a listed service that runs.
    // No warning, and the run ends by itself.
    QTest::newRow("well configured")
        << QByteArray("{") + kBootEnv + R"(, "services": [)" + kBootService + "]}" << QStringList()
        << 0;
    // An unset variable is not "nothing to wait for": the stage waits for a service with an empty
    // name. Each stage gets its own warning.
    QTest::newRow("variables unset")
        << QByteArray(R"({"services": [{"name": "boot", "runningAtMs": 0}]})")
        << QStringList { "SDK_STEP1_START is unset or empty: DirectStage waits for a service with "
                         "an empty name, about 10 s",
               "SDK_LATE_START is unset or empty: NormalStage waits for a service with an empty "
               "name, about 10 s" }
        << 1;
    // Splitting at ";" turns "boot;;boot" into "boot", an empty name and "boot", and "boot;" into
    // "boot" and an empty name. So a separator at the end is enough to stall a stage.
    QTest::newRow("empty names")
        << QByteArray(
               R"({"environment": {"SDK_STEP1_START": "boot;;boot", "SDK_LATE_START": "boot;"},
                          "services": [{"name": "boot", "runningAtMs": 0}]})")
        << QStringList {
               R"(SDK_STEP1_START "boot;;boot" holds an empty name: DirectStage waits for it, about 10 s)",
               R"(SDK_LATE_START "boot;" holds an empty name: NormalStage waits for it, about 10 s)"
           }
        << 1;
    QTest::newRow("service not listed")
        << QByteArray(R"({"environment": {"SDK_STEP1_START": "ghost", "SDK_LATE_START": "boot"},
                          "services": [{"name": "boot", "runningAtMs": 0}]})")
        << QStringList {
               R"(SDK_STEP1_START names "ghost", which is not among services: DirectStage waits for it, about 10 s)"
           }
        << 1;
    // Four services without runningAtMs, two of them without a warning: module m asks for "asked",
    // and "restarted" has needRestart. "waited" gets the longer text because SDK_STEP1_START names
    // it, and it is also why this run stalls.
    QTest::newRow("services nothing runs")
        << QByteArray("{")
            + R"("environment": {"SDK_STEP1_START": "boot;waited", "SDK_LATE_START": "boot"},
               "modules": [{"name": "m", "dependServices": ["asked"]}],
               "services": [)"
            + kBootService + R"(, {"name": "idle"}, {"name": "waited"}, {"name": "asked"},
               {"name": "restarted", "needRestart": true}]})"
        << QStringList {
               R"(service "idle" never runs: it has no runningAtMs, no module asks for it to start and it is not restarted)",
               R"(service "waited" never runs: it has no runningAtMs, no module asks for it to start and it is not restarted, yet a stage waits for it)"
           }
        << 1;
    // Shows the order of the warnings too: the event first, then the repeated activity, module and
    // service. The index is that of the repeated record, so the second "m" is modules[2].
    QTest::newRow("stop of an unknown service and names listed twice")
        << QByteArray("{") + kBootEnv + R"(,
               "activities": [{"name": "a"}, {"name": "a"}],
               "modules": [{"name": "m"}, {"name": "n"}, {"name": "m"}],
               "services": [)"
            + kBootService + R"(, )" + kBootService + R"(],
               "events": [{"atMs": 50, "stop": "nobody"}]})"
        << QStringList {
               R"(events[0]: stop of "nobody", which is not among services)",
               R"(activities[1]: "a" is listed again; the first record of the name counts and this one is ignored)",
               R"(modules[2]: "m" is listed again; the first record of the name counts and this one is ignored)",
               R"(services[1]: "boot" is listed again; the first record of the name counts and this one is ignored)"
           }
        // Only the unknown service is stopped: a stop of the one the stages
        // wait for would race their checks (before them the stage gives up,
        // exit 4), as fast as the machine is.
        << 0;
}

// The same warnings from --check, from --check --strict (exit 1 when there
// are any) and at the start of a run, before anything else.
void TestHost::warnings()
{
    // The row's `exitCode` is that of the real run at the end; the codes of the two checks follow
    // from whether there are warnings.
    QFETCH(QByteArray, json);
    QFETCH(QStringList, warnings);
    QFETCH(int, exitCode);
    QStringList expected;
    for (const QString& warning : warnings)
        expected.append(QStringLiteral("warning: ") + warning);

    const Run check = runHost(json, { "--check" }, false);
    QCOMPARE(check.exitCode, 0);
    QCOMPARE(check.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QVERIFY(check.out.contains(QLatin1String("valid device description")));

    const Run strict = runHost(json, { "--check", "--strict" }, false);
    // --strict changes the exit code and nothing else about the warnings, which the next line
    // compares with the same list.
    QCOMPARE(strict.exitCode, warnings.isEmpty() ? 0 : 1);
    QCOMPARE(strict.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

    // A run that stalls on them ends at its timeout, one that does not ends
    // by itself; the warnings came first.
    const Run run = runHost(
        json, exitCode == 1 ? QStringList { "--timeout", "0.5" } : QStringList());
    QCOMPARE(run.exitCode, exitCode);
    // The timeout message must be there when the row expects code 1 and must be absent when it
    // expects 0, so a run cannot pass by ending in the other way.
    QCOMPARE(run.err.contains(QLatin1String("no end of start-up within 0.5 s")), exitCode == 1);
    // Only the first lines are compared, as a stalled run writes its timeout message after the
    // warnings. The warnings are expected even though this run has --quiet.
    QCOMPARE(
        run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(0, expected.size()), expected);
}

// A wait that runs out is named in the summary with what it still waited for.
void TestHost::gaveUp()
{
    // "boot" runs and "ghost" is not listed, so DirectStage waits out its own limit. No --timeout
    // is given, which lets the stage give up by itself; the run then ends with 4, not with the 1
    // of a timeout.
    const Run run = runHost(
        R"({"environment": {"SDK_STEP1_START": "boot;ghost", "SDK_LATE_START": "boot"},
            "services": [{"name": "boot", "runningAtMs": 0}]})");
    QCOMPARE(run.exitCode, 4);
    // The times vary and are matched as digits. Only "ghost" may be named: a service that did come
    // up must not be listed as still awaited.
    const QRegularExpression gaveUp(QStringLiteral(
        R"(\n    DirectStage gave up waiting at \d+ ms, still waiting for "ghost"; ready without them at \d+ ms\n)"));
    QVERIFY2(gaveUp.match(run.out).hasMatch(), qPrintable(run.out));
    QVERIFY(run.indexOfLog(QStringLiteral(
                "[exeSVC] Direct Stage is still waiting for server running.plz check."))
        >= 0);
}

// What held each stage. Both stages wait only for services whose property
// reads "running" before anything starts, so neither waited. (A service
// that comes up while a stage waits races the stage's first read here; the
// "held by" line is checked from fixed records in tst_runmodel's summary.)
// Then the built-in device: the resume stage's request to launch, services
// slowest first, a listed service nobody asked for, and the resume boot's
// expected failure.
void TestHost::whatHeldEachStage()
{
    // Both properties read "running" from the start, although the services themselves have no
    // runningAtMs. The stages look at the property, so they are ready at their first read.
    const Run held = runHost(
        R"({"environment": {"SDK_STEP1_START": "early;other", "SDK_LATE_START": "early"},
            "properties": {"early": "running", "other": "running"},
            "services": [{"name": "early"}, {"name": "other"}]})");
    QCOMPARE(held.exitCode, 0);
    // Each pattern takes in the newline before and after its line, so the whole line has to match,
    // its indentation included.
    for (const char* pattern :
        { R"(\n    DirectStage ready at \d+ ms, its services were running at once\n)",
            R"(\n    NormalStage ready at \d+ ms, its services were running at once\n)" }) {
        QVERIFY2(QRegularExpression(QLatin1String(pattern)).match(held.out).hasMatch(),
            qPrintable(QStringLiteral("%1 in\n%2").arg(QLatin1String(pattern), held.out)));
    }

    // No device is given, so this is the built-in one. The names in the patterns below are those
    // of its services and its activity.
    const Run run = runHost(QByteArray());
    QCOMPARE(run.exitCode, 0);
    // Where a pattern runs on to the next heading, it also shows that the section has no further
    // entries: "location" is the only restart, because "Refused requests" follows directly.
    for (const char* pattern :
        { R"(\n  What held each stage\n    ResumeStage: \d+ ms from request to launch \(com\.device\.navigation\)\n)",
            R"(\n  Services listed but never requested\n    camera\n)",
            R"(\n  Restarts, from restart request to running\n    location: requested at (\d+) ms, running at (\d+) ms, \d+ ms\n  Refused requests\n)",
            R"(\n  Refused requests\n    none\n)",
            R"(\n  Critical lines\n    DirectStage: 1 \(line 482\), expected: the resume stage had already set the read-only property\n)" }) {
        QVERIFY2(QRegularExpression(QLatin1String(pattern)).match(run.out).hasMatch(),
            qPrintable(QStringLiteral("%1 in\n%2").arg(QLatin1String(pattern), run.out)));
    }

    const int from = run.out.indexOf(QLatin1String("  Services by time from start request"));
    QVERIFY(from >= 0);
    // A row of the table: at least four blanks, the time, two blanks, the service. The first line
    // that does not fit ends the loop below.
    const QRegularExpression row(QStringLiteral(R"(^    +(\d+) ms  (\S+))"));
    QList<int> took;
    QStringList names;
    // mid(1) drops the heading, which `from` points to.
    for (const QString& line : run.out.mid(from).split(QLatin1Char('\n')).mid(1)) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            break;
        took.append(match.captured(1).toInt());
        names.append(match.captured(2));
    }
    // Sorted by name because the order in the table depends on measured times. The set of names is
    // compared here, and the order of the times below.
    names.sort();
    QCOMPARE(names,
        QStringList({ "audio", "connectivity", "location", "media", "storage", "tts", "vehicle" }));
    // Read from the back, the times must rise, so from the front they fall: slowest first. Equal
    // times pass.
    QVERIFY(std::is_sorted(took.crbegin(), took.crend()));
}

void TestHost::refusedRequests()
{
    // The hibernate example asks for hibernation again after a resume stage has begun. The summary
    // must count it as HibernateStage #2, name the refusal with its line, and list that line among
    // the critical ones as well.
    const Run run = runHost(readExample("hibernate.json"));
    QCOMPARE(run.exitCode, 4);
    for (const char* pattern :
        { R"(\n  Refused requests\n    HibernateStage #2 at \d+ ms: refused \(line 614\), a hibernate-resume stage has already begun\n)",
            R"(\n    HibernateStage #2: 1 \(line 614\)\n)" }) {
        QVERIFY2(QRegularExpression(QLatin1String(pattern)).match(run.out).hasMatch(),
            qPrintable(QStringLiteral("%1 in\n%2").arg(QLatin1String(pattern), run.out)));
    }
}

void TestHost::interrupt_data()
{
    // The exit codes follow the shell's rule of 128 plus the signal's number: SIGINT is 2 and
    // gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGINT") << int(SIGINT) << 130 << QStringLiteral("SIGINT");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << QStringLiteral("SIGTERM");
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129 << QStringLiteral("SIGHUP");
}

// A signal while a stage waits: the sequencer is stopped as at a timeout,
// and the summary, the events and the chart are written all the same.
void TestHost::interrupt()
{
    // The process is started here and not through runHost(), because the signal has to reach it
    // while it runs. Its directory must last until the events and the chart have been read.
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = writeDevice(dir, kGhostDevice);
    QVERIFY(!device.isEmpty());
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    const QString chart = dir.filePath(QStringLiteral("run.svg"));

    QProcess process;
    process.setProcessEnvironment(hostEnvironment());
    process.start(QStringLiteral(ZUD_HOST_PATH),
        { device, QStringLiteral("--events"), events, QStringLiteral("--chart"),
            chart });
    QVERIFY(process.waitForStarted());
    // The direct stage's entry line: it is waiting now.
    QByteArray out;
    // Stops when the stage's line has come, or when no output arrives for 60 s or the process has
    // ended. The check after the loop tells the first case from the others and shows the output so
    // far.
    while (!out.contains("directStageRun") && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    QVERIFY2(out.contains("directStageRun"), out.constData());
    // The events are on disk as they come, before the run ends: wait for the
    // stage's first look at the service.
    auto checked = [&events] {
        // Opened anew at each call, so each try sees what the host has written since the last one.
        // A file that does not exist yet counts as "not checked" and is tried again.
        QFile file(events);
        return file.open(QIODevice::ReadOnly)
            && file.readAll().contains(R"("api":"property_get","args":["ghost")");
    };
    // Repeats the look for up to 60 s. Without this wait the signal could arrive between the
    // stage's entry line and its first read of the property.
    QTRY_VERIFY_WITH_TIMEOUT(checked(), 60000);

    // The ghost service never runs and the stage polls for it 10 s: the kill lands in that wait.
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // A process ended by the signal itself would be reported as a crash. A normal exit shows that
    // the host caught the signal and ended in its own way, with the code checked next.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(err.contains(QStringLiteral("dev.json: interrupted by %1: DirectStage is still "
                                         "running, waiting for \"ghost\" (from SDK_STEP1_START)")
                              .arg(name)),
        qPrintable(err));
    // The summary says "stopped", which differs from the "gave up waiting" of a wait that ran out.
    QVERIFY(QString::fromLocal8Bit(out).contains(QLatin1String("    DirectStage stopped at ")));
    QFile file(events);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray records = file.readAll();
    // Both signals must be in the file: "stopped" for the interrupted stage and "finished" for the
    // end of the sequencer.
    QVERIFY(records.contains(R"("kind":"signal","name":"stopped")"));
    QVERIFY(records.contains(R"("kind":"signal","name":"finished")"));
    QVERIFY(QFileInfo(chart).size() > 0);
}

// On a terminal the status line under the log says what the running stage
// waits for and, once its wait has run out, that it gave up on it.
void TestHost::liveStatus()
{
    // The script program runs a command on a terminal of its own. The test's pipes are no
    // terminal, and the status line is meant for one.
    const QString script = QStringLiteral("/usr/bin/script");
    // Skipped, not failed, on a machine without the program.
    if (!QFileInfo(script).isExecutable())
        QSKIP("no /usr/bin/script to give the host a terminal");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = writeDevice(dir, kGhostDevice);
    QVERIFY(!device.isEmpty());

    QProcess process;
    process.setProcessEnvironment(hostEnvironment());
    // The options make script quiet, flush after each write, return the command's exit code and
    // take the command as text. That text goes through a shell, so both paths are in quotes. The
    // record script would write goes to /dev/null; the test reads its standard output.
    process.start(script,
        { QStringLiteral("-qfec"),
            QStringLiteral("'%1' '%2'").arg(QStringLiteral(ZUD_HOST_PATH), device),
            QStringLiteral("/dev/null") });
    QVERIFY(process.waitForStarted());
    const QByteArray waiting = R"(] DirectStage waiting for ghost)";
    // By the time NormalStage waits, DirectStage has already given up, and the line must show
    // both. The first pattern has the service's name without quotes, the second has it in quotes
    // after "gave up".
    const QByteArray gaveUp
        = R"(] NormalStage waiting for ghost; DirectStage gave up waiting for "ghost")";
    QByteArray out;
    // Needs to last through the direct stage's whole wait of about 10 s. The status line keeps
    // changing on the way, and each change is new output that restarts the 60 s.
    while (!out.contains(gaveUp) && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    // The run ends on its own once the normal stage has given up too; a
    // killed terminal would leave the host's runtime directory behind.
    QVERIFY(process.waitForFinished(120000));
    out += process.readAllStandardOutput();
    // \r goes back to the start of the line and \033[K erases to its end, so the status is redrawn
    // in place. On failure the last 2000 bytes are shown.
    QVERIFY2(out.contains("\r\033[K[") && out.contains(waiting), out.right(2000).constData());
    QVERIFY2(out.contains(gaveUp), out.right(2000).constData());
}

// --no-debug: the sequencer's debug lines are off, its critical ones not.
void TestHost::debugOff()
{
    // The boot entries let the run end by itself, so exit code 0 can be expected along with the
    // missing debug lines.
    const Run run = runHost(
        QByteArray("{") + kBootEnv + R"(, "services": [)" + kBootService + "]}", { "--no-debug" });
    QCOMPARE(run.exitCode, 0);
    int critical = 0;
    for (const QJsonObject& r : run.ofKind(QStringLiteral("log"))) {
        const QString level = r.value(QLatin1String("level")).toString();
        QVERIFY2(level != QLatin1String("debug"), qPrintable(r.value("text").toString()));
        // The comparison gives 0 or 1, so this counts the critical lines. At least one must be
        // left, or the test would also pass for a host that logs nothing at all.
        critical += level == QLatin1String("critical");
    }
    QVERIFY(critical > 0); // line 344: no high-priority record
    // The summary is built all the same, so it does not depend on the debug lines being on.
    QVERIFY(run.out.contains(QLatin1String("NormalStage ready at")));
}

// --check runs resume preparation without debug output; --debug prints its
// lines on stderr.
void TestHost::checkDebugLines()
{
    // The default example has no warnings, so without --debug standard error must be empty, and
    // any line there with --debug is a log line.
    const QByteArray json = readExample("default.json");
    const Run plain = runHost(json, { "--check" }, false);
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.err, QString());
    const Run lines = runHost(json, { "--check", "--debug" }, false);
    QCOMPARE(lines.exitCode, 0);
    QVERIFY(lines.err.contains(QLatin1String("[exeSVC] [Debug] prepare4ActivityResume [--IN--]")));
    // --debug may add to standard error only. The report stays the same, apart from its first line
    // with the temporary path.
    QCOMPARE(lines.out.section(QLatin1Char('\n'), 1), plain.out.section(QLatin1Char('\n'), 1));
    // The report reads what the worker's construction resolved: each line of
    // that run once, one final line per activity.
    QCOMPARE(lines.err.count(QLatin1String("[exeSVC] [Debug] prepare4ActivityResume [--IN--]")), 1);
    // Two, as the device has a resume activity and a high-priority one. Higher counts would mean
    // that the graph was resolved a second time for the report.
    QCOMPARE(lines.err.count(QLatin1String("[exeSVC] final: ")), 2);
    QCOMPARE(lines.err.count(QLatin1String("[exeSVC] prepare for  \"cameraView\" ok")), 1);
}

// Makes a main() with a core application only, so the tests need no display. The moc file is
// included because the class with Q_OBJECT is defined in this source file; it needs that
// definition above it, not the bodies of the functions, and chart_data() and chart() can follow.
QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"

void TestHost::chart_data()
{
    // The two rows differ only in the file's ending, which is how the host is told which format to
    // write.
    QTest::addColumn<QString>("file");
    QTest::newRow("svg") << QStringLiteral("run.svg");
    QTest::newRow("png") << QStringLiteral("run.png");
}

// The run drawn by the host itself: one row per stage, module and service.
void TestHost::chart()
{
    // The directory belongs to the test, since that of runHost() is gone by the time the chart is
    // opened.
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    // A small graph with one row of each sort to draw: the activity needs M1, M1 needs M0 and M0
    // needs s0, which takes 20 ms to start. "boot" serves the two boot stages.
    const QByteArray json = QByteArray(R"({
        "resumeActivity": "nav",
        )")
        + kBootEnv + R"(,
        "activities": [{"name": "nav", "launchName": "nav.launch", "dependModules": ["M1"]}],
        "modules": [
            {"name": "M0", "loadName": "libm0.so", "dependServices": ["s0"]},
            {"name": "M1", "loadName": "libm1.so", "dependModules": ["M0"]}
        ],
        "services": [)"
        + kBootService + R"(, {"name": "s0", "startDelayMs": 20}]
    })";
    const Run run = runHost(json, { QStringLiteral("--chart"), path });
    QCOMPARE(run.exitCode, 0);
    QFile chart(path);
    QVERIFY(chart.open(QIODevice::ReadOnly));
    const QByteArray data = chart.readAll();
    // A picture has no text to search, so for PNG it is enough that the data decodes as that
    // format and has a size. The labels are checked in the SVG row.
    if (file.endsWith(QLatin1String(".png"))) {
        QImage image;
        QVERIFY(image.loadFromData(data, "PNG"));
        QVERIFY(image.width() > 0 && image.height() > 0);
        return;
    }
    QStringList texts;
    // Takes the content of each text element that has no element inside it. The labels are
    // trimmed, so blanks used for layout do not matter.
    const QRegularExpression text(QStringLiteral("<text[^>]*>([^<]*)</text>"));
    for (auto it = text.globalMatch(QString::fromUtf8(data)); it.hasNext();)
        texts << it.next().captured(1).trimmed();
    // Stages and services are labelled by their names, modules by their load names: libm0.so and
    // not M0.
    for (const char* label :
        { "ResumeStage", "DirectStage", "NormalStage", "libm0.so", "libm1.so", "boot", "s0" })
        QVERIFY2(texts.contains(QLatin1String(label)), label);
    // No warning from Qt, even without a runtime directory.
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
}
