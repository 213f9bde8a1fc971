// The load order structure of resume preparation against a plain list, and
// resume preparation against the list-scanning implementation it replaced,
// the reference in tests/support: same results, same record, same `parsed`,
// and with debug output on the same journal line for line.
#include "exesvc_svc_p.h"
#include "journal.h"
#include "load_order_p.h"
#include "resume_reference.h"

#include <appframework/moduleinfo.h>

#include <QLoggingCategory>
#include <QtTest>


using testsupport::Journal;
using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using Info = QSharedPointer<_ResumeActivityInfo>;

// Qt's test tables store column values as QVariant, so addColumn and QFETCH compile for this list
// only once it is declared a metatype. The declaration has to stand at global scope.
Q_DECLARE_METATYPE(QList<vxappframework::_ModuleInfo>)

namespace {

// A linear congruential generator: the same graphs on every run.
struct Random
{
    quint32 seed;
    // Gives a value from 0 to bound - 1; bound must be above zero because it is the divisor. The
    // low eight bits are dropped since the low bits of such a generator repeat after short
    // periods. What remains is under 2^24, so the conversion to int cannot go negative.
    int below(int bound)
    {
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus, so the overflow
        // is intended and well defined.
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(bound));
    }
};

// Doubles as the source of unknown names: an index at or past the size of a graph names a module
// the graph lacks.
QString nameAt(int i)
{
    return QStringLiteral("m%1").arg(i);
}

// `size` modules with up to `maxDeps` dependencies each: cycles, self- and
// repeated dependencies, unknown and empty names, and about one name in
// eight with a second record further down.
QList<_ModuleInfo> randomGraph(Random& random, int size, int maxDeps)
{
    QList<_ModuleInfo> list;
    for (int i = 0; i < size; ++i) {
        _ModuleInfo m;
        m.name = random.below(8) == 0 ? nameAt(random.below(size)) : nameAt(i);
        // The index goes into the load name so that two records sharing a module name stay
        // distinguishable when the outcomes are compared.
        m.loadName = QStringLiteral("lib%1.so@%2").arg(m.name).arg(i);
        m.dependServices = QStringList { QStringLiteral("svc.%1").arg(i) };
        for (int k = random.below(maxDeps + 1); k > 0; --k) {
            // The range runs past the last module on purpose. With size 8 the pick is 0 to 10: 0
            // to 7 are ordinary names, 8 takes the branch for the empty name, and 9 and 10 are
            // names no record has.
            const int pick = random.below(size + size / 8 + 2);
            m.dependModules << (pick == size ? QString(QLatin1String("")) : nameAt(pick));
        }
        list << m;
    }
    return list;
}

// Each module depends on the next; the last on `lastDeps`.
QList<_ModuleInfo> chain(int size, const QStringList& lastDeps)
{
    QList<_ModuleInfo> list;
    for (int i = 0; i < size; ++i) {
        _ModuleInfo m;
        m.name = nameAt(i);
        m.loadName = QStringLiteral("lib%1.so").arg(m.name);
        // Passing "m0" in lastDeps closes the chain into a cycle, a name outside the chain leaves
        // a dangling dependency, and an empty list simply ends it.
        m.dependModules = i + 1 < size ? QStringList { nameAt(i + 1) } : lastDeps;
        list << m;
    }
    return list;
}

// Every module depends on every module of the next layer, in a rotated order.
QList<_ModuleInfo> layers(int count, int width)
{
    QList<_ModuleInfo> list;
    for (int l = 0; l < count; ++l) {
        for (int i = 0; i < width; ++i) {
            _ModuleInfo m;
            m.name = nameAt(l * width + i);
            m.loadName = QStringLiteral("lib%1.so").arg(m.name);
            // The last layer has no dependencies, which keeps the graph free of cycles. With width
            // 3, module m1 of the first layer lists m4, m5, m3: the rotation starts at its own
            // column and wraps.
            if (l + 1 < count) {
                for (int k = 0; k < width; ++k)
                    m.dependModules << nameAt((l + 1) * width + (i + k) % width);
            }
            list << m;
        }
    }
    return list;
}

// What one run leaves behind, gathered so that the reference and the worker can be compared field
// by field. The runs through checkActivityInfo have no parsed list to hand over and leave that
// field empty on both sides.
struct Outcome
{
    QList<int> results;
    Info info;
    QStringList parsed;
    QStringList lines;
};

// Flattens the record map into "key=loadName/services" strings that QCOMPARE can compare by value
// and print. Comparing the map itself would compare the pointers, which differ between two runs. A
// null info gives an empty list, and a null record is written out as such, not dereferenced.
QStringList keysAndRecords(const Info& info)
{
    QStringList out;
    if (!info)
        return out;
    for (auto it = info->dModuleInfos.cbegin(); it != info->dModuleInfos.cend(); ++it) {
        out << it.key() + QLatin1Char('=')
                + (it.value() ? it.value()->loadName + QLatin1Char('/')
                            + it.value()->dependServices.join(QLatin1Char(','))
                              : QStringLiteral("null"));
    }
    return out;
}

// A failing QCOMPARE returns from this helper only and marks the test as failed; the calling test
// function carries on after the call.
void compareOutcomes(const Outcome& got, const Outcome& want)
{
    QCOMPARE(got.results, want.results);
    // Must come before the block below: once both sides agree on being null or not, testing
    // want.info alone is enough to dereference both.
    QCOMPARE(got.info.isNull(), want.info.isNull());
    if (want.info) {
        QCOMPARE(got.info->name, want.info->name);
        QCOMPARE(got.info->launchName, want.info->launchName);
        QCOMPARE(got.info->modules, want.info->modules);
        QCOMPARE(keysAndRecords(got.info), keysAndRecords(want.info));
    }
    QCOMPARE(got.parsed, want.parsed);
    // Equal sizes are established first so that the index taken from want.lines stays in range for
    // got.lines.
    QCOMPARE(got.lines.size(), want.lines.size());
    for (int i = 0; i < want.lines.size(); ++i)
        QCOMPARE(got.lines.at(i), want.lines.at(i));
}

} // namespace

// Each test function is driven by its _data table. The first one mirrors every operation on a
// plain list; the other two feed the same input to the reference and to the worker and compare the
// outcomes, journal lines included.
class TestLoadOrder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void againstList_data();
    void againstList();

    void parseAgainstScanning_data();
    void parseAgainstScanning();
    void checkAgainstScanning_data();
    void checkAgainstScanning();
};

void TestLoadOrder::cleanup()
{
    // Runs after every data row, also a failed one, so a row that switched debug output off cannot
    // silence the rows after it.
    QLoggingCategory::setFilterRules(QString());
}

// ---- the structure ---------------------------------------------------------

void TestLoadOrder::againstList_data()
{
    QTest::addColumn<int>("initial"); // entries appended first
    QTest::addColumn<int>("operations");
    QTest::addColumn<QString>("where"); // "front", "one spot", "back", "anywhere"

    // Inserts that keep landing between the same two entries use up the
    // labels between them and make the structure relabel.
    QTest::newRow("inserts at the front") << 0 << 3000 << "front";
    QTest::newRow("inserts before one entry") << 50 << 3000 << "one spot";
    QTest::newRow("inserts before the last entry") << 5 << 3000 << "back";
    QTest::newRow("moves and inserts anywhere") << 200 << 4000 << "anywhere";
    QTest::newRow("moves and inserts in a small list") << 2 << 2000 << "anywhere";
}

// The string list is the model of the right order, and the hash translates names into the node
// numbers LoadOrder works with. Every operation is applied to both, which must then agree on
// order, positions and precedence.
void TestLoadOrder::againstList()
{
    QFETCH(int, initial);
    QFETCH(int, operations);
    QFETCH(QString, where);

    QStringList model;
    for (int i = 0; i < initial; ++i)
        model << QStringLiteral("i%1").arg(i);
    LoadOrder order(model);
    QHash<QString, int> nodes; // names are unique here
    for (int i = 0; i < initial; ++i)
        nodes.insert(model.at(i), i + 1); // numbered from 1 as they are added
    // A name that is not in the hash would give 0, which is no entry's number because numbering
    // starts at 1.
    auto find = [&nodes](const QString& name) { return nodes.value(name); };
    Random random { 20261223 };
    const QString spot = initial > 0 ? model.at(initial / 2) : QString();

    for (int op = 0; op < operations; ++op) {
        const QString name = QStringLiteral("n%1").arg(op);
        // The random draw comes last in the condition, so the other modes consume no numbers here
        // and only ever insert.
        if (where == QLatin1String("anywhere") && !model.isEmpty() && random.below(2) == 0) {
            // Move an entry to just before one that stands before it.
            const int from = random.below(model.size());
            const int to = random.below(from + 1);
            if (to < from) {
                // The structure is moved first because the lookups need the names at their old
                // positions. In a, b, c, d with from 3 and to 1, d goes before b and both sides
                // read a, d, b, c.
                order.moveBefore(find(model.at(from)), find(model.at(to)));
                model.move(from, to);
            }
            continue;
        }
        int at = 0;
        // The position has to be looked up again each time: every insert pushes the chosen entry
        // one further back, so i25 stands at 25, then 26, and so on.
        if (where == QLatin1String("one spot"))
            at = model.indexOf(spot);
        else if (where == QLatin1String("back"))
            at = qMax(0, model.size() - 1);
        else if (where == QLatin1String("anywhere"))
            at = random.below(model.size() + 1);
        // There is no entry to insert before at the end of the list, hence the append; this also
        // covers the very first insert into an empty list. The model is changed only afterwards,
        // since its old contents supply the neighbour.
        nodes.insert(name,
            at == model.size() ? order.append(name) : order.insertBefore(find(model.at(at)), name));
        model.insert(at, name);

        // Comparing walks the whole list, so it is done on a sample: operations 0, 97, 194 and so
        // on and the last one, when they are inserts.
        if (op % 97 == 0 || op + 1 == operations) {
            QCOMPARE(order.toList(), model);
            QCOMPARE(order.size(), model.size());
            for (int k = 0; k + 1 < model.size(); ++k) {
                const int a = find(model.at(k));
                const int b = find(model.at(k + 1));
                QVERIFY2(order.precedes(a, b) && !order.precedes(b, a), qPrintable(model.at(k)));
            }
            // Random pairs also check entries far apart. Both picks may be the same entry, and
            // then precedes() has to answer false.
            for (int k = 0; k < 20 && !model.isEmpty(); ++k) {
                const int a = random.below(model.size());
                const int b = random.below(model.size());
                const int na = find(model.at(a));
                QCOMPARE(order.positionOf(na), a);
                QCOMPARE(order.nameOf(na), model.at(a));
                QCOMPARE(order.precedes(na, find(model.at(b))), a < b);
            }
        }
    }
}

// ---- resume preparation against the scanning reference ----------------------

void TestLoadOrder::parseAgainstScanning_data()
{
    QTest::addColumn<QList<_ModuleInfo>>("moduleList");
    QTest::addColumn<QStringList>("roots"); // resolved in turn with one parsed list
    QTest::addColumn<QStringList>("presetParsed");
    QTest::addColumn<QStringList>("presetModules");
    QTest::addColumn<bool>("debug");

    // All random rows draw from this one generator in turn, so adding, removing or reordering a
    // draw changes every graph after it.
    Random random { 20261223 };
    for (int g = 0; g < 60; ++g) {
        const int size = 2 + random.below(g < 40 ? 12 : 60);
        const QList<_ModuleInfo> graph = randomGraph(random, size, 1 + random.below(5));
        // One to four roots; the bound size + 2 lets a root be one of two names past the end of
        // the graph.
        QStringList roots;
        for (int r = 1 + random.below(4); r > 0; --r)
            roots << nameAt(random.below(size + 2));
        // Half the rows start from a caller's state: names parsed before and
        // a load order that may hold names twice or unknown ones.
        QStringList parsed;
        QStringList modules;
        if (g % 2 == 1) {
            for (int k = random.below(3); k > 0; --k)
                parsed << nameAt(random.below(size + 2));
            for (int k = random.below(6); k > 0; --k)
                modules << nameAt(random.below(size + 2));
        }
        QTest::newRow(qPrintable(QStringLiteral("random graph %1").arg(g)))
            << graph << roots << parsed << modules << true;
    }
    QTest::newRow("random graph of 300, debug on")
        << randomGraph(random, 300, 4) << QStringList { "m0", "m7", "m150" } << QStringList()
        << QStringList() << true;
    QTest::newRow("chain of 300, debug on")
        << chain(300, {}) << QStringList { "m0" } << QStringList() << QStringList() << true;
    // The last module points back to both the head and the middle, which makes two overlapping
    // cycles.
    QTest::newRow("closed chain of 300, debug on")
        << chain(300, { "m0", "m150" }) << QStringList { "m0" } << QStringList() << QStringList()
        << true;
    // The second root walks down into the half that the first one has already resolved.
    QTest::newRow("chain of 300 from its middle, then its head, debug on")
        << chain(300, { "gone" }) << QStringList { "m150", "m0" } << QStringList() << QStringList()
        << true;
    QTest::newRow("layers of 12 by 12, debug on")
        << layers(12, 12) << QStringList { "m5", "m0" } << QStringList() << QStringList() << true;

    // Deep and wide graphs with debug output off: record, parsed and the
    // critical lines.
    QTest::newRow("random graph of 5000")
        << randomGraph(random, 5000, 4) << QStringList { "m0", "m1", "m4999", "m2500" }
        << QStringList() << QStringList() << false;
    QTest::newRow("closed chain of 5000")
        << chain(5000, { "m0", "m2500", "missing" }) << QStringList { "m0" } << QStringList()
        << QStringList() << false;
    // Each later root lies above the earlier ones, so its walk ends in modules that are already in
    // the record.
    QTest::newRow("chain of 5000 from its end back to its head")
        << chain(5000, {}) << QStringList { "m4999", "m2500", "m0" } << QStringList()
        << QStringList() << false;
    // 1600 modules with 40 dependencies each outside the last layer, 62400 in all, most of them
    // met again after their first visit.
    QTest::newRow("layers of 40 by 40")
        << layers(40, 40) << QStringList { "m0", "m39" } << QStringList() << QStringList() << false;
}

void TestLoadOrder::parseAgainstScanning()
{
    QFETCH(QList<_ModuleInfo>, moduleList);
    QFETCH(QStringList, roots);
    QFETCH(QStringList, presetParsed);
    QFETCH(QStringList, presetModules);
    QFETCH(bool, debug);

    Journal journal;
    ExeSvcControl worker;
    if (!debug)
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    // Both implementations go through this lambda, so each starts from a cleared journal and its
    // own copies of the preset state. Within a run the roots share parsed and info, and a later
    // root sees what the earlier ones left.
    auto run = [&](auto parse) {
        journal.clear();
        Outcome out;
        out.parsed = presetParsed;
        out.info = Info::create();
        out.info->modules = presetModules;
        for (const QString& root : roots)
            out.results << parse(root, moduleList, out.parsed, out.info);
        out.lines = journal.lines(Journal::Everything);
        return out;
    };
    const Outcome want = run([](const QString& module, const QList<_ModuleInfo>& list, QStringList& parsed,
                                 Info& info) { return resumereference::parseDependences(module, list, parsed, info); });
    const Outcome got
        = run([&worker](const QString& module, const QList<_ModuleInfo>& list, QStringList& parsed,
                  Info& info) { return worker.parseDependences(module, list, parsed, info); });
    compareOutcomes(got, want);
    // Guards against an empty comparison: if debug output were not recorded, both journals could
    // match while showing next to nothing.
    if (debug)
        QVERIFY(want.lines.size() > roots.size());
}

void TestLoadOrder::checkAgainstScanning_data()
{
    QTest::addColumn<QList<_ModuleInfo>>("moduleList");
    QTest::addColumn<QStringList>("activityDeps");
    QTest::addColumn<bool>("debug");

    Random random { 4242 };
    for (int g = 0; g < 30; ++g) {
        const int size = 2 + random.below(g < 20 ? 12 : 50);
        const QList<_ModuleInfo> graph = randomGraph(random, size, 1 + random.below(4));
        QStringList deps;
        for (int r = random.below(5); r > 0; --r)
            deps << nameAt(random.below(size + 1)); // some are unknown: -2
        QTest::newRow(qPrintable(QStringLiteral("random graph %1").arg(g)))
            << graph << deps << true;
    }
    QTest::newRow("no module list") << QList<_ModuleInfo>() << QStringList { "m0" } << true;
    QTest::newRow("chain of 200, debug on")
        << chain(200, { "absent" }) << QStringList { "m100", "m0", "m199" } << true;

    // Many direct dependencies with debug output off: each is resolved with
    // the same parsed list and record.
    QStringList every;
    for (int i = 0; i < 3000; ++i)
        every << nameAt(i);
    QTest::newRow("random graph of 3000, every module a direct dependency")
        << randomGraph(random, 3000, 3) << every << false;
    // Starting at m1999 means that the one dependency of each module has been resolved before the
    // module itself comes up.
    QStringList backwards = every.mid(0, 2000);
    std::reverse(backwards.begin(), backwards.end());
    QTest::newRow("chain of 2000, every module a direct dependency from the end")
        << chain(2000, {}) << backwards << false;
}

void TestLoadOrder::checkAgainstScanning()
{
    QFETCH(QList<_ModuleInfo>, moduleList);
    QFETCH(QStringList, activityDeps);
    QFETCH(bool, debug);

    Journal journal;
    ExeSvcControl worker;
    ActivityInfo_ activity;
    activity.name = QStringLiteral("Act");
    activity.launchName = QStringLiteral("act.launch");
    activity.dependModules = activityDeps;
    // The simulated framework holds the activity and the modules for both runs, so the two
    // implementations look up identical data.
    platformsim::setActivities({ activity });
    platformsim::setModules(moduleList);
    if (!debug)
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    auto run = [&](auto check) {
        journal.clear();
        Outcome out;
        // The info pointer starts out null and is filled by the check through the reference. If it
        // stays null, the comparison requires that of both sides.
        out.results << check(QStringLiteral("Act"), out.info);
        out.lines = journal.lines(Journal::Everything);
        return out;
    };
    const Outcome want = run([](const QString& name, Info& info) {
        return resumereference::checkActivityInfo(name, info);
    });
    const Outcome got = run([&worker](const QString& name, Info& info) {
        return worker.checkActivityInfo(name, info);
    });
    compareOutcomes(got, want);
}

// A QCoreApplication is enough here, as nothing in these tests touches pixmaps or windows, so they
// run without a display.
QTEST_GUILESS_MAIN(TestLoadOrder)
#include "tst_load_order.moc"
