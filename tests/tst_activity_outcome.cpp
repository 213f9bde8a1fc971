// What resume preparation decided, as the worker hands it over as data
// (ActivityOutcome): against a plain recursive walk written here, which
// shares nothing with the sequencer's expansion, on random graphs with
// cycles, self- and repeated dependencies, missing and twin modules; and
// each way a check can stop, for an activity asked for and for the resume
// and high-priority activities of a worker's construction.
#include "exesvc_svc_p.h"

#include <platformsim/platformsim.h>

#include <appframework/moduleinfo.h>

#include <QHash>
#include <QRandomGenerator>
#include <QLoggingCategory>
#include <QtTest>

using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using Info = QSharedPointer<_ResumeActivityInfo>;
using Stop = ActivityOutcome::Stop;

// Test columns and QFETCH carry values as QVariant, so these types need metatype declarations; the
// macro specialises a Qt template and has to stand outside any other namespace.
Q_DECLARE_METATYPE(QList<vxappframework::_ModuleInfo>)
Q_DECLARE_METATYPE(QList<vxappframework::ActivityInfo_>)
Q_DECLARE_METATYPE(ActivityOutcome::Stop)

namespace {

// Seeded: the same graphs on every run.
using Random = QRandomGenerator;

// Gives 0 to bound - 1. The bound must be positive, since a negative one would wrap to a huge
// quint32.
int below(Random& random, int bound)
{
    return int(random.bounded(quint32(bound)));
}

QString nameAt(int i)
{
    return QLatin1Char('m') + QString::number(i);
}

// Dependencies on later and earlier modules (cycles), on itself, twice on
// the same module, on names the list lacks; a name in ten has a second
// record further down, which does not count.
QList<_ModuleInfo> randomGraph(Random& random, int size)
{
    QList<_ModuleInfo> list;
    for (int i = 0; i < size; ++i) {
        _ModuleInfo m;
        // The borrowed name may also belong to a later index. Then this record comes first and
        // counts, and m<i> itself may be left without a record, so a dependency on it is missing
        // too.
        m.name = below(random, 10) == 0 ? nameAt(below(random, size)) : nameAt(i);
        m.loadName = QStringLiteral("lib%1.so").arg(i);
        for (int k = below(random, 5); k > 0; --k) {
            // With size 20 the bound is 23: picks 0 to 19 name modules by index, 20 to 22 become
            // "absent20" to "absent22". Below size 10 the division gives 0 and one absent name is
            // left.
            const int pick = below(random, size + size / 10 + 1);
            m.dependModules << (pick >= size ? QStringLiteral("absent%1").arg(pick) : nameAt(pick));
        }
        if (!m.dependModules.isEmpty() && below(random, 8) == 0)
            m.dependModules << m.dependModules.first();
        list << m;
    }
    return list;
}

// A cycle as a plain list of its modules, from the one met again.
struct WalkedCycle
{
    QStringList modules;
};

// Depth first through the first record of each name, recursively: the
// modules found missing (each time met), the cycles (a dependency on a
// module still on the path, once per module that names it), and whether a
// direct dependency was missing, which ends the check.
struct Walk
{
    // Keeps pointers into the list, so the list must outlive the walk and stay unchanged. The
    // contains() test is what makes the first record win, as QHash::insert would replace it with a
    // later twin.
    explicit Walk(const QList<_ModuleInfo>& list)
    {
        for (const _ModuleInfo& m : list) {
            if (!records.contains(m.name))
                records.insert(m.name, &m);
        }
    }

    // A name is on the path while its dependencies are walked and in done afterwards, never in
    // both. Recursion ends because a name in either is not expanded again.
    void visit(const QString& name)
    {
        const int at = path.indexOf(name);
        if (at >= 0) {
            // With the path a, b, c and a dependency on b, this records b, c; a module that
            // depends on itself gives a cycle of one.
            cycles.append({ path.mid(at) });
            return;
        }
        if (done.contains(name))
            return;
        const _ModuleInfo* record = records.value(name);
        if (!record) {
            // Not entered in done, so the next dependency on the same absent name is listed again.
            missing << name;
            return;
        }
        path << name;
        for (int e = 0; e < record->dependModules.size(); ++e) {
            const QString& dep = record->dependModules.at(e);
            // Only names on the path are skipped here. A repeated missing name still reaches
            // visit() and counts twice, and a repeated finished one returns there at once.
            if (path.contains(dep) && record->dependModules.mid(0, e).contains(dep))
                continue; // the same cycle, named again
            visit(dep);
        }
        // Each nested visit leaves the path as it found it, so the last entry is this name again.
        path.removeLast();
        done.insert(name);
    }

    // False where a direct dependency is missing.
    bool check(const QStringList& deps)
    {
        for (const QString& dep : deps) {
            if (!done.contains(dep) && !records.contains(dep)) {
                // A missing direct dependency goes into both missing and failed. What earlier
                // dependencies added to missing stays, and the ones after it are not walked.
                missing << dep;
                failed = dep;
                return false;
            }
            visit(dep);
        }
        return true;
    }

    QHash<QString, const _ModuleInfo*> records;
    QStringList path;
    QSet<QString> done;
    QStringList missing;
    QList<WalkedCycle> cycles;
    // Stays empty when check() succeeds, which lets the test compare it for both results.
    QString failed;
};

ActivityInfo_ activity(const QString& name, const QStringList& deps)
{
    ActivityInfo_ a;
    a.name = name;
    a.launchName = name + QLatin1String(".launch");
    a.dependModules = deps;
    return a;
}

} // namespace

// QtTest calls init() and cleanup() around every data row, so each row starts from a reset
// platform.
class TestActivityOutcome : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void againstWalk_data();
    void againstWalk();
    void stops_data();
    void stops();
    void constructionOutcomes();
};

void TestActivityOutcome::init()
{
    // The simulated platform and the environment are shared by the whole process, and a worker's
    // construction already reads them, so both are cleared before a test sets its own.
    platformsim::reset();
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
    // Lines are not what is tested here, and a large graph writes many.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestActivityOutcome::cleanup()
{
    platformsim::reset();
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
    QLoggingCategory::setFilterRules(QString());
}

void TestActivityOutcome::againstWalk_data()
{
    QTest::addColumn<QList<_ModuleInfo>>("moduleList");
    QTest::addColumn<QStringList>("deps");

    // One generator feeds all rows in turn, so an extra draw or row in between changes every graph
    // after it.
    Random random(90210);
    for (int g = 0; g < 60; ++g) {
        // The first 40 graphs have 1 to 15 modules, the last 20 have 1 to 300.
        const int size = 1 + below(random, g < 40 ? 15 : 300);
        const QList<_ModuleInfo> graph = randomGraph(random, size);
        QStringList deps;
        // In every fifth graph the draw may reach size itself: with 12 modules that is "m12",
        // which no record can bear, as names end at m11.
        for (int r = 1 + below(random, 4); r > 0; --r)
            deps << nameAt(below(random, size + (g % 5 == 0 ? 1 : 0))); // now and then missing
        QTest::newRow(qPrintable(QStringLiteral("random graph %1 of %2").arg(g).arg(size)))
            << graph << deps;
    }
    // A cycle longer than the names kept, and one just as long.
    QList<_ModuleInfo> ring;
    for (int i = 0; i < 25; ++i) {
        _ModuleInfo m;
        m.name = nameAt(i);
        m.loadName = m.name + QLatin1String(".so");
        // From m0 the walk reaches m24, whose first entry closes the cycle of 25 and whose second
        // is skipped as a repeat. On the way back m9 names m0 and adds the cycle m0 to m9, so the
        // longer one is recorded first.
        m.dependModules = QStringList { nameAt((i + 1) % 25), nameAt((i + 1) % 25) };
        if (i == 9)
            m.dependModules << nameAt(0);
        ring << m;
    }
    QTest::newRow("a ring of 25 with a cycle of 10 in it") << ring << QStringList { "m0" };
}

void TestActivityOutcome::againstWalk()
{
    QFETCH(QList<_ModuleInfo>, moduleList);
    QFETCH(QStringList, deps);

    platformsim::setModules(moduleList);
    platformsim::setActivities({ activity(QStringLiteral("Act"), deps) });
    ExeSvcControl worker;
    Info info;
    const int result = worker.checkActivityInfo(QStringLiteral("Act"), info);
    const ActivityOutcome& got = worker.lastOutcome();

    Walk walk(moduleList);
    const bool prepared = walk.check(deps);
    QCOMPARE(got.activity, QStringLiteral("Act"));
    QCOMPARE(got.result, result);
    QCOMPARE(got.result,
        int(prepared ? ExeSvcControl::ActivityPrepared : ExeSvcControl::ActivityUnresolved));
    QCOMPARE(got.stop, prepared ? Stop::Prepared : Stop::DependencyFailed);
    QCOMPARE(got.failedDependency, walk.failed);
    QCOMPARE(got.missing, walk.missing);
    // After a failed check only the stop, the failed name and the missing modules are compared,
    // not the order or the cycles.
    if (!prepared)
        return;
    // Checked against the worker's own info, not the walk, which keeps no load order.
    QCOMPARE(got.loadOrder, info->modules);
    QCOMPARE(got.sizesDiffer, info->modules.size() != info->dModuleInfos.size());
    // A size mismatch leaves the test here, so the index below stays in range. Cycles are compared
    // by position, so both sides must also find them in the same order.
    QCOMPARE(got.cycles.size(), walk.cycles.size());
    for (int i = 0; i < walk.cycles.size(); ++i) {
        const QStringList& want = walk.cycles.at(i).modules;
        const ActivityOutcome::Cycle& cycle = got.cycles.at(i);
        QCOMPARE(cycle.length, want.size());
        // A cycle up to kWholeCycle names is expected complete in first; a longer one only with
        // its first kCycleEnds names. The length and the last module are expected in both cases,
        // 25 and m24 for the ring.
        const bool whole = want.size() <= ActivityOutcome::kWholeCycle;
        QCOMPARE(cycle.first, whole ? want : QStringList(want.mid(0, ActivityOutcome::kCycleEnds)));
        QCOMPARE(cycle.last, want.last());
    }
}

// Each row breaks one thing and leaves the rest usable, except the last, which prepares.
// DependencyFailed has no row here; the random graphs and constructionOutcomes() meet it.
void TestActivityOutcome::stops_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QList<ActivityInfo_>>("activities");
    QTest::addColumn<QList<_ModuleInfo>>("moduleList");
    QTest::addColumn<QString>("unavailable");
    QTest::addColumn<int>("result");
    QTest::addColumn<Stop>("stop");

    _ModuleInfo a;
    a.name = QStringLiteral("a");
    a.loadName = QStringLiteral("liba.so");
    const QList<_ModuleInfo> one { a };
    const QList<ActivityInfo_> act { activity(QStringLiteral("Act"), { "a" }) };
    const QString named = QStringLiteral("Act");
    const QString none;
    // Unreadable goes with a missing name or manager, unresolved with lists that were read but are
    // empty or lack the activity.
    const int unreadable = ExeSvcControl::ActivityUnreadable;
    const int unresolved = ExeSvcControl::ActivityUnresolved;
    QTest::newRow("no activity named") << none << act << one << none << unreadable
                                       << Stop::NoActivityNamed;
    QTest::newRow("no module manager") << named << act << one << QStringLiteral("ModuleManager") << unreadable
                                       << Stop::NoModuleManager;
    QTest::newRow("no activity manager") << named << act << one << QStringLiteral("ActivityManager")
                                         << unreadable << Stop::NoActivityManager;
    QTest::newRow("activity list empty") << named << QList<ActivityInfo_>() << one << QString()
                                         << unresolved << Stop::ActivityListEmpty;
    QTest::newRow("not in the activity list") << QStringLiteral("Other") << act << one << none << unresolved
                                              << Stop::NotInActivityList;
    QTest::newRow("module list empty") << named << act << QList<_ModuleInfo>() << QString()
                                       << unresolved << Stop::ModuleListEmpty;
    // The module list is empty here as well, yet the check succeeds: an empty list stops only an
    // activity that has dependencies.
    QTest::newRow("no dependencies")
        << named << QList<ActivityInfo_> { activity(QStringLiteral("Act"), {}) }
        << QList<_ModuleInfo>() << none << int(ExeSvcControl::ActivityPrepared)
        << Stop::Prepared;
}

void TestActivityOutcome::stops()
{
    QFETCH(QString, asked);
    QFETCH(QList<ActivityInfo_>, activities);
    QFETCH(QList<_ModuleInfo>, moduleList);
    QFETCH(QString, unavailable);
    QFETCH(int, result);
    QFETCH(Stop, stop);

    platformsim::setModules(moduleList);
    platformsim::setActivities(activities);
    ExeSvcControl worker;
    platformsim::Component component;
    // Switched off only once the worker is built, so its construction is over before the manager
    // goes away.
    if (platformsim::componentFromName(unavailable, &component))
        platformsim::setAvailable(component, false);
    Info info;
    QCOMPARE(worker.checkActivityInfo(asked, info), result);
    const ActivityOutcome& got = worker.lastOutcome();
    QCOMPARE(got.result, result);
    QCOMPARE(got.stop, stop);
    QCOMPARE(got.activity, asked);
    // No row contains a cycle or an absent dependency, so anything listed here would be wrong.
    QVERIFY(got.missing.isEmpty());
    QVERIFY(got.cycles.isEmpty());
}

// Both activities must be set before the worker is built, because its constructor prepares them;
// the test itself calls no check.
void TestActivityOutcome::constructionOutcomes()
{
    _ModuleInfo a;
    a.name = QStringLiteral("a");
    a.loadName = QStringLiteral("liba.so");
    // The self-dependency gives a cycle of length 1. "gone" is missing only indirectly, so it is
    // listed while Resume is still prepared; Quick names its absent module directly and fails.
    a.dependModules = QStringList { "a", "gone" };
    platformsim::setModules({ a });
    platformsim::setActivities({ activity(QStringLiteral("Resume"), { "a" }),
        activity(QStringLiteral("Quick"), { "missing" }) });
    platformsim::setResumeActivity(QStringLiteral("Resume"));
    qputenv("SDK_HIGH_PRIORITY_ACTIVITY", "Quick");

    ExeSvcControl worker;
    const ActivityOutcome& resume = worker.resumeOutcome();
    QCOMPARE(resume.activity, QStringLiteral("Resume"));
    QCOMPARE(resume.stop, Stop::Prepared);
    QCOMPARE(resume.loadOrder, worker.resumeInfo()->modules);
    QCOMPARE(resume.missing, QStringList { "gone" });
    QCOMPARE(resume.cycles.size(), 1);
    QCOMPARE(resume.cycles.first().length, 1);
    QCOMPARE(resume.cycles.first().last, QStringLiteral("a"));

    const ActivityOutcome& quick = worker.highPriorityOutcome();
    QCOMPARE(quick.activity, QStringLiteral("Quick"));
    QCOMPARE(quick.result, int(ExeSvcControl::ActivityUnresolved));
    QCOMPARE(quick.stop, Stop::DependencyFailed);
    QCOMPARE(quick.failedDependency, QStringLiteral("missing"));
    // A failed preparation leaves no info behind, only the outcome.
    QVERIFY(worker.highPriorityInfo().isNull());
}

// Runs with a QCoreApplication, without a GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestActivityOutcome)
#include "tst_activity_outcome.moc"
