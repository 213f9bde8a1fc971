// Resume preparation: dependency parsing, the resume activity check, the
// journal of a whole preparation and the high-priority record prepared from
// SDK_HIGH_PRIORITY_ACTIVITY.
#include "exesvc_svc_p.h"
#include "journal.h"
#include "libc_spy.h"
#include "resume_reference.h"

#include <appframework/moduleinfo.h>

#include <QLoggingCategory>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <functional>

using testsupport::Journal;
using testsupport::Message;
using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;
using Info = QSharedPointer<_ResumeActivityInfo>;

namespace {

// Compared for equality with the file in a message's context, so this must stay the exact path
// text the tracer's lines carry. If it stops matching, tracer lines count as the library's own and
// the expected line lists no longer hold.
const char TRACER_FILE[] = "framework/include/utils/clog";

// "~" stands for the empty name in the graph notation below.
QString nameOf(const QString& token)
{
    // A bare empty string would be hard to tell from no name at all in the graph notation, so "~"
    // carries that meaning: "A:~" is one dependency with an empty name, while "A:" and "A" have
    // none.
    return token == QLatin1String("~") ? QString(QLatin1String("")) : token;
}

// Splits a comma-separated dependency list and keeps order and repeats, since both matter to the
// tests: "B,B" gives two entries, and the second visit to B is expected to leave its own line in
// the journal.
QStringList namesOf(const QString& list)
{
    QStringList names;
    // Splitting an empty string yields one empty token, which would turn "A:" into a dependency on
    // the empty name. The generated graphs write entries such as "m3:" when a module draws no
    // dependencies, so this return keeps those free of any.
    if (list.isEmpty())
        return names;
    for (const QString& token : list.split(QLatin1Char(',')))
        names << nameOf(token);
    return names;
}

// "A:B,C" is a module A that depends on B and C; "A" depends on nothing. The
// position in the list goes into loadName and dependServices, so that
// records that share a name can be told apart.
QList<_ModuleInfo> moduleGraph(const QStringList& entries)
{
    QList<_ModuleInfo> list;
    for (int i = 0; i < entries.size(); ++i) {
        const int colon = entries.at(i).indexOf(QLatin1Char(':'));
        _ModuleInfo m;
        m.name = nameOf(colon < 0 ? entries.at(i) : entries.at(i).left(colon));
        // With the index in the text, the graph "A:B", "A:C" gives libA.so@0 and libA.so@1. That
        // is how verifyRecord can prove which of two records named A was copied into the result.
        m.loadName = QStringLiteral("lib%1.so@%2").arg(m.name).arg(i);
        m.dependModules = colon < 0 ? QStringList() : namesOf(entries.at(i).mid(colon + 1));
        m.dependServices = QStringList { QStringLiteral("svc.%1.%2").arg(m.name).arg(i) };
        list << m;
    }
    return list;
}

// Same notation for activities; launchName carries the position.
QList<ActivityInfo_> activityList(const QStringList& entries)
{
    QList<ActivityInfo_> list;
    for (int i = 0; i < entries.size(); ++i) {
        const int colon = entries.at(i).indexOf(QLatin1Char(':'));
        ActivityInfo_ a;
        a.name = nameOf(colon < 0 ? entries.at(i) : entries.at(i).left(colon));
        // The second entry of a list such as "Other", "Act:A" gets "launch.Act@1", so a test can
        // see from launchName alone which of several equally named activities was chosen.
        a.launchName = QStringLiteral("launch.%1@%2").arg(a.name).arg(i);
        a.dependModules = colon < 0 ? QStringList() : namesOf(entries.at(i).mid(colon + 1));
        list << a;
    }
    return list;
}

// The source file is the distinguishing mark because the tracer logs in the same category and with
// the same "[exeSVC]" prefix as the library, so neither of those could separate the two.
bool isTracer(const Message& m)
{
    return m.file == QLatin1String(TRACER_FILE);
}

// The library's own lines, without the scope tracer's.
QList<Message> ownMessages(const Journal& journal)
{
    QList<Message> out;
    for (const Message& m : journal.messages()) {
        if (!isTracer(m))
            out << m;
    }
    return out;
}

// Gives the line numbers from the message contexts in journal order. The tests compare them
// exactly, so they fix both the sequence of log statements and where each of them sits. Moving a
// log statement in the library means updating the expected lists.
QList<int> ownLineNumbers(const Journal& journal)
{
    QList<int> out;
    for (const Message& m : ownMessages(journal))
        out << m.line;
    return out;
}

// Prefixes critical messages with "C " and messages of other types with "D ", so an expected line
// also fixes whether the message was an error. A warning would come out as "D " too.
QStringList ownLines(const Journal& journal)
{
    QStringList out;
    for (const Message& m : ownMessages(journal))
        out << QLatin1String(m.type == QtCriticalMsg ? "C " : "D ") + m.text;
    return out;
}

// Every parseDependences entry line (251) sits inside one tracer pair, and
// the pairs nest.
void verifyTracerNesting(const Journal& journal, const char* name)
{
    const QString in = QStringLiteral("[exeSVC] [Debug] %1 [--IN--]").arg(QLatin1String(name));
    const QString out = QStringLiteral("[exeSVC] [Debug] %1 [--OUT--]").arg(QLatin1String(name));
    int depth = 0;
    int entries = 0;
    int ins = 0;
    for (const Message& m : journal.messages()) {
        if (m.text == in) {
            ++depth;
            ++ins;
        } else if (m.text == out) {
            QVERIFY2(depth > 0, "exit line without entry line");
            --depth;
        } else if (m.line == 251 && !isTracer(m)) {
            QVERIFY2(depth > 0, "line 251 outside the tracer");
            ++entries;
        }
    }
    QCOMPARE(depth, 0);
    QCOMPARE(ins, entries);
}

// Whether `wanted` occurs in `lines` in this order (other lines between).
bool containsInOrder(const QStringList& lines, const QStringList& wanted)
{
    int at = 0;
    for (const QString& w : wanted) {
        at = lines.indexOf(w, at);
        if (at < 0)
            return false;
        // Stepping past the match makes equal wanted lines need separate occurrences. The worked
        // example asks for the same "0 -1" line twice, and without this step a single occurrence
        // would satisfy both. An empty wanted list is accepted.
        ++at;
    }
    return true;
}

// The invariants of a resume record after dependency parsing.
void verifyRecord(const _ResumeActivityInfo& info, const QList<_ModuleInfo>& moduleList)
{
    // A module may appear in the load order once. Turning the list into a set drops duplicates, so
    // equal sizes mean there were none.
    QCOMPARE(QSet<QString>(info.modules.begin(), info.modules.end()).size(), info.modules.size());
    for (auto it = info.dModuleInfos.cbegin(); it != info.dModuleInfos.cend(); ++it) {
        // The check runs from map to list and not the other way round: a dependency that could not
        // be found keeps its place in modules but gets no map entry, as in the rows where "M" is
        // missing.
        QVERIFY2(info.modules.contains(it.key()), qPrintable(it.key()));
        QVERIFY2(!it.value().isNull(), qPrintable(it.key()));
        // Finds the first record with this name by a plain scan, which is the record the library
        // is expected to use when names repeat. The pointer refers into moduleList and is used
        // within this loop pass.
        const _ModuleInfo* first = nullptr;
        for (const _ModuleInfo& m : moduleList) {
            if (m.name == it.key()) {
                first = &m;
                break;
            }
        }
        QVERIFY2(first, qPrintable(it.key()));
        QCOMPARE(it.value()->loadName, first->loadName);
        QCOMPARE(it.value()->dependServices, first->dependServices);
    }
}

// Debug output off for the scope; restored afterwards.
struct DebugOff
{
    // Silences debug messages of the default category and leaves criticals on, so a test can still
    // compare the error lines. The destructor sets empty rules instead of bringing back earlier
    // ones, so nested use would end the silence with the inner scope.
    DebugOff() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    ~DebugOff() { QLoggingCategory::setFilterRules(QString()); }
};

// The journal of resolving A in the worked example: A depends on B and C,
// B on C.
QStringList workedExampleLines()
{
    // The second visit to C near the end is short: C is in the parsed list by then, so its name is
    // logged and the call returns without inserting an entry or listing dependencies. The same
    // lines serve the direct call and, embedded between other lines, the whole preparation.
    const QString in = QStringLiteral("D [exeSVC] [Debug] parseDependences [--IN--]");
    const QString out = QStringLiteral("D [exeSVC] [Debug] parseDependences [--OUT--]");
    return {
        in,
        "D [exeSVC] module \"A\"",
        "D [exeSVC] insert to dModuleInfos \"A\"",
        "D [exeSVC] dependModules (\"B\", \"C\")",
        in,
        "D [exeSVC] module \"B\"",
        "D [exeSVC] insert to dModuleInfos \"B\"",
        "D [exeSVC] dependModules (\"C\")",
        in,
        "D [exeSVC] module \"C\"",
        "D [exeSVC] insert to dModuleInfos \"C\"",
        "D [exeSVC] dependModules ()",
        out,
        "D [exeSVC] parse  \"C\" success",
        "D [exeSVC] parseDependences 0 -1 (\"C\", \"B\", \"A\")",
        out,
        "D [exeSVC] parse  \"B\" success",
        "D [exeSVC] parseDependences 0 -1 (\"C\", \"B\", \"A\")",
        in,
        "D [exeSVC] module \"C\"",
        out,
        "D [exeSVC] parse  \"C\" success",
        "D [exeSVC] parseDependences 2 0 (\"C\", \"B\", \"A\")",
        out,
    };
}

} // namespace

// Drives ExeSvcControl in two ways. Direct calls to parseDependences and checkActivityInfo use a
// worker that already exists, and since constructing one runs a preparation of its own, most of
// these tests clear the journal after that. The preparation and high-priority tests set up the
// simulated platform first and then examine what construction did. init and cleanup run around
// every data row, not just around every test function.
class TestResumePreparation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseDependences_data();
    void parseDependences();
    void parseWorkedExampleJournal();
    void parseNullInfo();
    void parseMissingLeavesStateAlone();
    void parseReplacesEntriesOfItsNames();
    void parseAgainstReference_data();
    void parseAgainstReference();

    void checkActivityInfo_data();
    void checkActivityInfo();
    void checkReplacesRecordOnlyWhenFound();
    void finalLineMapAndListForms();

    void preparationJournalWorkedExample();
    void preparationEmptyName();

    void deepGraphs_data();
    void deepGraphs();
    void deepChainThroughActivityCheck();

    void highPriority_data();
    void highPriority();
    void highPriorityAlongsideResume();
};

void TestResumePreparation::init()
{
    // Constructing a worker reads this variable, so a value inherited from the shell that runs the
    // tests would add a second activity check and extra journal lines to tests that expect none.
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
    qunsetenv("SDK_STEP1_START");
    qunsetenv("SDK_LATE_START");
    libcspy::setSleepForwarding(false);
}

void TestResumePreparation::cleanup()
{
    // Runs after a failed row as well, when the test function returned early. A variable left set
    // would make the next worker prepare a high-priority activity, and a leftover filter rule
    // would hide the debug lines that most tests compare.
    qunsetenv("SDK_HIGH_PRIORITY_ACTIVITY");
    QLoggingCategory::setFilterRules(QString());
}

// ---- dependency parsing ----------------------------------------------------

void TestResumePreparation::parseDependences_data()
{
    // The columns describe one record built up over several roots. results has one value per root,
    // modules is the load order with dependencies in front where there is no cycle, keys comes
    // sorted from the map, and parsed follows the order in which modules were found. Roots are
    // passed on as they are, without the "~" notation.
    QTest::addColumn<QStringList>("graph");
    QTest::addColumn<QStringList>("roots"); // resolved in turn with one parsed list
    QTest::addColumn<QStringList>("presetParsed");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("parsed");
    // The numbers read as follows: 251 a module is visited, 274 its map entry is inserted, 284 its
    // dependencies are listed, 301 a dependency succeeded, 299 it failed, 304 the order after
    // handling that dependency, 309 a name was not found.
    QTest::addColumn<QList<int>>("lineNumbers");
    QTest::addColumn<QStringList>("texts"); // must occur, in this order

    const QStringList none;

    // The two numbers in the "parseDependences" lines fit the positions of the module and of its
    // dependency before the dependency is placed, with -1 for not yet listed. A starts alone, B
    // goes in front of A, C in front of B, giving C, B, A. When A later reaches C, the pair is 2
    // and 0: C already precedes A and nothing moves.
    QTest::newRow("worked example")
        << QStringList { "A:B,C", "B:C", "C" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "C", "B", "A" } << QStringList { "A", "B", "C" }
        << QStringList { "A", "B", "C" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 251, 274, 284, 301, 304, 301, 304, 251, 301,
               304 }
        << QStringList { "D [exeSVC] parseDependences 0 -1 (\"C\", \"B\", \"A\")",
               "D [exeSVC] parseDependences 0 -1 (\"C\", \"B\", \"A\")",
               "D [exeSVC] parseDependences 2 0 (\"C\", \"B\", \"A\")" };

    QTest::newRow("shared dependency")
        << QStringList { "X:S", "Y:S", "S" } << QStringList { "X", "Y" } << none
        << QList<int> { 0, 0 } << QStringList { "S", "X", "Y" } << QStringList { "S", "X", "Y" }
        << QStringList { "X", "S", "Y" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 301, 304, 251, 274, 284, 251, 301, 304 }
        << QStringList { "D [exeSVC] parseDependences 0 -1 (\"S\", \"X\")",
               "D [exeSVC] module \"Y\"", "D [exeSVC] module \"S\"",
               "D [exeSVC] parse  \"S\" success",
               "D [exeSVC] parseDependences 2 0 (\"S\", \"X\", \"Y\")" };

    // A is listed, then B in front of it. B names A, which stands at 1 behind B at 0, so A moves
    // to the front and the result is A, B. The parsed list ends the cycle: the second visit to A
    // returns success after logging its name.
    QTest::newRow("two-module cycle")
        << QStringList { "A:B", "B:A" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "A", "B" } << QStringList { "A", "B" } << QStringList { "A", "B" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 251, 301, 304, 301, 304 }
        << QStringList { "D [exeSVC] parseDependences 0 1 (\"A\", \"B\")",
               "D [exeSVC] parseDependences 0 -1 (\"A\", \"B\")" };

    // The order goes from A to B, A and then C, B, A. C depends on A, found at position 2 behind C
    // at 0, so A moves to the front and leaves A, C, B. The outer calls log afterwards and
    // therefore print this final order, still with the positions they took earlier.
    QTest::newRow("three-module cycle")
        << QStringList { "A:B", "B:C", "C:A" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "A", "C", "B" } << QStringList { "A", "B", "C" }
        << QStringList { "A", "B", "C" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 251, 274, 284, 251, 301, 304, 301, 304, 301,
               304 }
        << QStringList { "D [exeSVC] parseDependences 0 2 (\"A\", \"C\", \"B\")",
               "D [exeSVC] parseDependences 0 -1 (\"A\", \"C\", \"B\")",
               "D [exeSVC] parseDependences 0 -1 (\"A\", \"C\", \"B\")" };

    // A is marked as parsed before its dependencies are visited, so the inner visit returns
    // success. Both positions are 0, and a module is not moved in front of itself.
    QTest::newRow("self dependency")
        << QStringList { "A:A" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "A" } << QStringList { "A" } << QStringList { "A" }
        << QList<int> { 251, 274, 284, 251, 301, 304 }
        << QStringList { "D [exeSVC] dependModules (\"A\")", "D [exeSVC] parse  \"A\" success",
               "D [exeSVC] parseDependences 0 0 (\"A\")" };

    QTest::newRow("name repeated in dependModules")
        << QStringList { "A:B,B", "B" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "B", "A" } << QStringList { "A", "B" } << QStringList { "A", "B" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 301, 304, 251, 301, 304 }
        << QStringList { "D [exeSVC] dependModules (\"B\", \"B\")",
               "D [exeSVC] parseDependences 0 -1 (\"B\", \"A\")",
               "D [exeSVC] parseDependences 1 0 (\"B\", \"A\")" };

    // A dependency that can't be found still yields result 0 for the module that names it. Its
    // name is placed in the load order and gets neither a map entry nor a place in the parsed
    // list. The empty name is handled like any other unknown name.
    QTest::newRow("empty dependency name, unknown")
        << QStringList { "A:~" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "", "A" } << QStringList { "A" } << QStringList { "A" }
        << QList<int> { 251, 274, 284, 251, 309, 299, 304 }
        << QStringList { "D [exeSVC] dependModules (\"\")", "D [exeSVC] module \"\"",
               "C [exeSVC] line: 309 find \"\" failed.", "C [exeSVC] line: 299 parse  \"\" failed",
               "D [exeSVC] parseDependences 0 -1 (\"\", \"A\")" };

    // An empty name is an ordinary name when a record carries it. The root here is a real empty
    // string, and the module resolves with its own map entry, which sorts in front of "B".
    QTest::newRow("empty module name, known")
        << QStringList { "~:B", "B" } << QStringList { "" } << none << QList<int> { 0 }
        << QStringList { "B", "" } << QStringList { "", "B" } << QStringList { "", "B" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 301, 304 }
        << QStringList { "D [exeSVC] module \"\"", "D [exeSVC] insert to dModuleInfos \"\"",
               "D [exeSVC] parseDependences 0 -1 (\"B\", \"\")" };

    QTest::newRow("missing deep dependency")
        << QStringList { "X:M" } << QStringList { "X" } << none << QList<int> { 0 }
        << QStringList { "M", "X" } << QStringList { "X" } << QStringList { "X" }
        << QList<int> { 251, 274, 284, 251, 309, 299, 304 }
        << QStringList { "C [exeSVC] line: 309 find \"M\" failed.",
               "C [exeSVC] line: 299 parse  \"M\" failed",
               "D [exeSVC] parseDependences 0 -1 (\"M\", \"X\")" };

    // A failure does not end the loop over dependencies. M is placed in front of A, which moves A
    // to position 1, and B is then inserted at 1, between the two. Dependencies of one module thus
    // keep the order in which it names them.
    QTest::newRow("failed dependency, later ones still visited")
        << QStringList { "A:M,B", "B" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "M", "B", "A" } << QStringList { "A", "B" } << QStringList { "A", "B" }
        << QList<int> { 251, 274, 284, 251, 309, 299, 304, 251, 274, 284, 301, 304 }
        << QStringList { "D [exeSVC] parseDependences 0 -1 (\"M\", \"A\")",
               "D [exeSVC] parse  \"B\" success",
               "D [exeSVC] parseDependences 1 -1 (\"M\", \"B\", \"A\")" };

    // An unknown root, unlike an unknown dependency, is the call's own failure: the result is -1
    // and neither the record nor the parsed list changes.
    QTest::newRow("missing module")
        << QStringList { "X" } << QStringList { "Y" } << none << QList<int> { -1 } << none << none
        << none << QList<int> { 251, 309 }
        << QStringList { "C [exeSVC] line: 309 find \"Y\" failed." };

    QTest::newRow("case differs") << QStringList { "a" } << QStringList { "A" } << none
                                  << QList<int> { -1 } << none << none << none
                                  << QList<int> { 251, 309 }
                                  << QStringList { "C [exeSVC] line: 309 find \"A\" failed." };

    QTest::newRow("duplicate module records, first wins")
        << QStringList { "A:B", "A:C", "B", "C" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "B", "A" } << QStringList { "A", "B" } << QStringList { "A", "B" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 301, 304 }
        << QStringList { "D [exeSVC] dependModules (\"B\")" };

    QTest::newRow("empty dependModules")
        << QStringList { "A" } << QStringList { "A" } << none << QList<int> { 0 }
        << QStringList { "A" } << QStringList { "A" } << QStringList { "A" }
        << QList<int> { 251, 274, 284 }
        << QStringList { "D [exeSVC] module \"A\"", "D [exeSVC] insert to dModuleInfos \"A\"",
               "D [exeSVC] dependModules ()" };

    QTest::newRow("C then A, one parsed list")
        << QStringList { "A:C", "C" } << QStringList { "C", "A" } << none << QList<int> { 0, 0 }
        << QStringList { "C", "A" } << QStringList { "A", "C" } << QStringList { "C", "A" }
        << QList<int> { 251, 274, 284, 251, 274, 284, 251, 301, 304 }
        << QStringList { "D [exeSVC] parse  \"C\" success",
               "D [exeSVC] parseDependences 1 0 (\"C\", \"A\")" };

    // A root found in the parsed list returns 0 at once, and the record stays empty. Result 0
    // therefore doesn't mean that this call added the module; a caller must keep the parsed list
    // and the record together.
    QTest::newRow("already parsed")
        << QStringList { "A:B", "B" } << QStringList { "A" } << QStringList { "A" }
        << QList<int> { 0 } << none << none << QStringList { "A" } << QList<int> { 251 }
        << QStringList { "D [exeSVC] module \"A\"" };
}

void TestResumePreparation::parseDependences()
{
    QFETCH(QStringList, graph);
    QFETCH(QStringList, roots);
    QFETCH(QStringList, presetParsed);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, modules);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, parsed);
    QFETCH(QList<int>, lineNumbers);
    QFETCH(QStringList, texts);

    Journal journal;
    ExeSvcControl worker;
    // Drops the lines written while the worker was constructed, because construction runs a whole
    // resume preparation. Without this the expected line numbers would have to begin with that
    // preparation's.
    journal.clear();

    const QList<_ModuleInfo> moduleList = moduleGraph(graph);
    QStringList parsedList = presetParsed;
    Info info = Info::create();
    QList<int> got;
    // The parsed list and the record carry over from root to root, as they do for the direct
    // dependencies of one activity. Fresh ones per root would make shared modules appear to be
    // parsed twice.
    for (const QString& root : roots)
        got << worker.parseDependences(root, moduleList, parsedList, info);

    QCOMPARE(got, results);
    QVERIFY(!info.isNull());
    QCOMPARE(info->modules, modules);
    QCOMPARE(info->dModuleInfos.keys(), keys);
    QCOMPARE(parsedList, parsed);
    // Dependency parsing fills modules and dModuleInfos; the name and launchName of the record are
    // set by the activity check, so they have to be still empty here.
    QVERIFY(info->name.isEmpty());
    QVERIFY(info->launchName.isEmpty());
    verifyRecord(*info, moduleList);
    // A failed check inside verifyRecord returns from that helper only. Without this question the
    // test would carry on and report follow-up failures that hide the first one.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(ownLineNumbers(journal), lineNumbers);
    const QStringList lines = ownLines(journal);
    QVERIFY2(containsInOrder(lines, texts), qPrintable(lines.join(QLatin1Char('\n'))));
    verifyTracerNesting(journal, "parseDependences");
    QVERIFY(journal.lines(Journal::Calls | Journal::Fetches).isEmpty()); // works on its arguments
}

void TestResumePreparation::parseWorkedExampleJournal()
{
    Journal journal;
    ExeSvcControl worker;
    journal.clear();

    const QList<_ModuleInfo> moduleList = moduleGraph({ "A:B,C", "B:C", "C" });
    QStringList parsed;
    Info info = Info::create();
    QCOMPARE(worker.parseDependences("A", moduleList, parsed, info), 0);

    const QStringList expected = workedExampleLines();
    // Compares the complete journal, tracer lines included, so an additional line or platform call
    // would fail the test. The table-driven test is looser, as it looks for selected texts in
    // order.
    QCOMPARE(journal.lines(Journal::Everything), expected);

    // Message context: the library's lines name their function, the
    // tracer's lines the tracer's.
    for (const Message& m : journal.messages()) {
        QCOMPARE(m.category, QStringLiteral("default"));
        QCOMPARE(m.type, QtDebugMsg);
        if (isTracer(m)) {
            QVERIFY(m.function == QLatin1String("AutoPrint::AutoPrint(const char*, const char*)")
                || m.function == QLatin1String("AutoPrint::~AutoPrint()"));
        } else {
            QVERIFY2(m.file.startsWith(QLatin1String("src/exesvc_svc")), qPrintable(m.file));
            QVERIFY2(m.function.contains(QLatin1String("ExeSvcControl::parseDependences(")),
                qPrintable(m.function));
        }
    }
    // B is the second entry of the graph and C the third, hence the positions 1 and 2 in the
    // expected texts. This shows that the entries carry the data of their own records.
    QCOMPARE(info->dModuleInfos.value("B")->loadName, QStringLiteral("libB.so@1"));
    QCOMPARE(info->dModuleInfos.value("C")->dependServices, QStringList { "svc.C.2" });
}

// With a null record the call logs the module name, returns -1 and leaves the parsed list as it
// was. It does not create a record for the caller, so whoever calls parseDependences has to supply
// one.
void TestResumePreparation::parseNullInfo()
{
    Journal journal;
    ExeSvcControl worker;
    journal.clear();

    QStringList parsed { "Z" };
    Info info;
    QCOMPARE(worker.parseDependences("A", moduleGraph({ "A:B", "B" }), parsed, info), -1);
    QVERIFY(info.isNull());
    QCOMPARE(parsed, QStringList { "Z" });
    const QStringList expected {
        "D [exeSVC] [Debug] parseDependences [--IN--]",
        "D [exeSVC] module \"A\"",
        "D [exeSVC] [Debug] parseDependences [--OUT--]",
    };
    QCOMPARE(journal.lines(Journal::Everything), expected);
}

void TestResumePreparation::parseMissingLeavesStateAlone()
{
    Journal journal;
    ExeSvcControl worker;
    journal.clear();

    const QList<_ModuleInfo> moduleList = moduleGraph({ "A", "B" });
    // Everything starts with A already in place, so a failed lookup of M that wrote to the parsed
    // list, the order or the map before finding the module would show up as a difference.
    QStringList parsed { "A" };
    Info info = Info::create();
    info->modules = QStringList { "A" };
    info->dModuleInfos.insert("A", QSharedPointer<_DependModuleInfo>::create());
    QCOMPARE(worker.parseDependences("M", moduleList, parsed, info), -1);
    QCOMPARE(parsed, QStringList { "A" });
    QCOMPARE(info->modules, QStringList { "A" });
    QCOMPARE(info->dModuleInfos.keys(), QStringList { "A" });

    // A module placed already (as a caller does for a dependency) is not
    // placed twice.
    info->modules.prepend("B");
    QCOMPARE(worker.parseDependences("B", moduleList, parsed, info), 0);
    QCOMPARE(info->modules, (QStringList { "B", "A" }));
    QCOMPARE(parsed, (QStringList { "A", "B" }));
}

// The record's map gets an entry per module found, replacing an entry of
// that name the record held, and keeps the entries of other names.
void TestResumePreparation::parseReplacesEntriesOfItsNames()
{
    // B enters with a stale map entry but isn't in the parsed list, so it is parsed and its entry
    // replaced. The parsed list, not the map, decides whether a module still needs work.
    // verifyRecord is not used here because the kept entry Z has no place in modules and would
    // fail it.
    ExeSvcControl worker;
    const QList<_ModuleInfo> moduleList = moduleGraph({ "M:B", "B" });
    QStringList parsed;
    Info info = Info::create();
    const auto stale = QSharedPointer<_DependModuleInfo>::create();
    stale->loadName = QStringLiteral("stale.so");
    const auto other = QSharedPointer<_DependModuleInfo>::create();
    info->dModuleInfos.insert("B", stale);
    info->dModuleInfos.insert("Z", other);
    QCOMPARE(worker.parseDependences("M", moduleList, parsed, info), 0);
    QCOMPARE(info->dModuleInfos.keys(), (QStringList { "B", "M", "Z" }));
    QCOMPARE(info->dModuleInfos.value("B")->loadName, moduleList.at(1).loadName);
    QCOMPARE(info->dModuleInfos.value("M")->loadName, moduleList.at(0).loadName);
    // Compares the pointers, so the entry for Z has to be the same object as before and not an
    // equal copy.
    QCOMPARE(info->dModuleInfos.value("Z"), other);
}

void TestResumePreparation::parseAgainstReference_data()
{
    QTest::addColumn<QStringList>("graph");
    QTest::addColumn<QStringList>("roots");

    // Every module depends on every other one, in a rotating order.
    const int dense = 24;
    QStringList denseGraph;
    for (int i = 0; i < dense; ++i) {
        QStringList deps;
        // The step of 7 shares no factor with 24, so k from 1 to 23 gives 23 different offsets,
        // none of them 0. Each module names every other one once and not itself; N0, for example,
        // starts with N7, N14, N21, N4. The rotation keeps the modules from sharing one visiting
        // order.
        for (int k = 1; k < dense; ++k)
            deps << QStringLiteral("N%1").arg((i + k * 7) % dense);
        denseGraph << QStringLiteral("N%1:").arg(i) + deps.join(QLatin1Char(','));
    }
    QTest::newRow("dense cyclic graph") << denseGraph << QStringList { "N0" };
    // The first root already reaches all 24 modules, so the later ones, including N5 a second
    // time, test that parsed roots leave the record and its order as they are.
    QTest::newRow("dense cyclic graph, several roots")
        << denseGraph << QStringList { "N5", "N0", "N17", "N5" };

    // Small graphs with cycles, repeats, duplicates, empty and unknown names,
    // from a fixed seed.
    quint32 seed = 20261222;
    // A small linear congruential generator whose unsigned arithmetic wraps at 32 bits, so every
    // run builds the same graphs. The shift drops the lowest bits, which repeat after short
    // periods in such generators. Adding or reordering calls changes all graphs that follow.
    auto next = [&seed](int bound) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(bound));
    };
    for (int g = 0; g < 30; ++g) {
        const int size = 3 + next(10);
        QStringList graph;
        for (int i = 0; i < size; ++i) {
            QStringList deps;
            const int count = next(5);
            for (int k = 0; k < count; ++k) {
                // Picks from 0 to size - 1 name numbered modules, size stands for the empty name,
                // and the two values above it are names that no entry carries. With size 5, picks
                // 6 and 7 give the unknown m6 and m7.
                const int pick = next(size + 3); // some names are unknown
                deps << (pick == size ? QStringLiteral("~") : QStringLiteral("m%1").arg(pick));
            }
            // About one entry in four takes a random number in place of its own. That creates
            // duplicate records and may leave its own number without a record, so more lookups
            // fail than the dependency picks alone would cause.
            graph << QStringLiteral("m%1:").arg(next(4) == 0 ? next(size) : i)
                    + deps.join(QLatin1Char(','));
        }
        QStringList roots;
        for (int r = 0, n = 1 + next(3); r < n; ++r)
            roots << QStringLiteral("m%1").arg(next(size + 1));
        QTest::newRow(qPrintable(QStringLiteral("graph %1").arg(g))) << graph << roots;
    }
}

void TestResumePreparation::parseAgainstReference()
{
    QFETCH(QStringList, graph);
    QFETCH(QStringList, roots);

    Journal journal;
    ExeSvcControl worker;
    const QList<_ModuleInfo> moduleList = moduleGraph(graph);

    // The same roots in turn, each side with one parsed list and one record.
    struct Outcome
    {
        QList<int> results;
        QStringList parsed;
        Info info = Info::create();
        QStringList lines;
    };
    // Runs the roots through one implementation and stores the library-style lines as plain
    // strings. Clearing the journal first keeps the lines of the other side out; the stored
    // strings remain valid when the journal is cleared again.
    auto run = [&](auto parse) {
        journal.clear();
        Outcome out;
        for (const QString& root : roots)
            out.results << parse(root, moduleList, out.parsed, out.info);
        out.lines = ownLines(journal);
        return out;
    };
    const Outcome want = run([](const QString& module, const QList<_ModuleInfo>& list,
                                 QStringList& parsed, Info& info) {
        return resumereference::parseDependences(module, list, parsed, info);
    });
    // The worker has to run second: the tracer check at the end reads the journal itself, which by
    // then must hold the worker's messages and not those of the reference.
    const Outcome got = run([&worker](const QString& module, const QList<_ModuleInfo>& list,
                                QStringList& parsed, Info& info) {
        return worker.parseDependences(module, list, parsed, info);
    });

    QCOMPARE(got.results, want.results);
    QCOMPARE(got.info->modules, want.info->modules);
    QCOMPARE(got.info->dModuleInfos.keys(), want.info->dModuleInfos.keys());
    QCOMPARE(got.parsed, want.parsed);
    verifyRecord(*got.info, moduleList);
    if (QTest::currentTestFailed())
        return;
    // Compares type and text but no line numbers, and tracer lines are left out, so the reference
    // may be written differently as long as it logs the same messages in the same order.
    QCOMPARE(got.lines, want.lines);
    verifyTracerNesting(journal, "parseDependences");
}

// ---- resume activity check -------------------------------------------------

void TestResumePreparation::checkActivityInfo_data()
{
    QTest::addColumn<QStringList>("activities");
    QTest::addColumn<QStringList>("graph");
    QTest::addColumn<QString>("unavailable"); // a manager that cannot be obtained
    QTest::addColumn<QString>("activity");
    // Result -1 stands for an empty name or a manager that can't be obtained, and -2 for an empty
    // list, an unknown activity or a direct dependency that can't be resolved. With -2 a record
    // may still be handed out, which is why the record column is separate.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("record");
    QTest::addColumn<QString>("launchName");
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("lineNumbers");
    QTest::addColumn<QStringList>("texts");

    const QStringList none;
    const QStringList worked { "A:B,C", "B:C", "C" };

    QTest::newRow("empty name") << QStringList { "Act:A" } << worked << QString() << QString() << -1
                                << false << QString() << none << none << QList<int> { 226 }
                                << QStringList {
                                       "D [exeSVC] checkActivityInfo activity is empty -1"
                                   };

    QTest::newRow("no module manager")
        << QStringList { "Act:A" } << worked << "ModuleManager"
        << "Act" << -1 << false << QString() << none << none << QList<int> { 160 }
        << QStringList { "C [exeSVC] line: 160 get modulemanager failed\n" };

    QTest::newRow("no activity manager")
        << QStringList { "Act:A" } << worked << "ActivityManager"
        << "Act" << -1 << false << QString() << none << none << QList<int> { 166 }
        << QStringList { "C [exeSVC] line: 166 get activitymanager failed\n" };

    QTest::newRow("empty activity list")
        << none << worked << QString() << "Act" << -2 << false << QString() << none << none
        << QList<int> { 177 } << QStringList { "C [exeSVC] line: 177 Read Activity list Failed." };

    QTest::newRow("activity not in the list")
        << QStringList { "Other:A" } << worked << QString() << "Act" << -2 << false << QString()
        << none << none << QList<int> {} << none;

    QTest::newRow("activity name differs by case")
        << QStringList { "act:A" } << worked << QString() << "Act" << -2 << false << QString()
        << none << none << QList<int> {} << none;

    QTest::newRow("worked example")
        << QStringList { "Act:A" } << worked << QString() << "Act" << 0 << true << "launch.Act@0"
        << QStringList { "C", "B", "A" } << QStringList { "A", "B", "C" }
        << QList<int> { 198, 251, 274, 284, 251, 274, 284, 251, 274, 284, 301, 304, 301, 304, 251,
               301, 304, 208, 215 }
        << QStringList { "D [exeSVC] depend module  (\"A\")", "D [exeSVC] prepare for  \"A\" ok",
               "D [exeSVC] final:  QMap((\"A\", true)(\"B\", true)(\"C\", true)) "
               "(\"C\", \"B\", \"A\")" };

    QTest::newRow("activity twice, first wins")
        << QStringList { "Other", "Act:A", "Act:B" } << QStringList { "A", "B" } << QString()
        << "Act" << 0 << true << "launch.Act@1" << QStringList { "A" } << QStringList { "A" }
        << QList<int> { 198, 251, 274, 284, 208, 215 }
        << QStringList { "D [exeSVC] depend module  (\"A\")" };

    QTest::newRow("no dependencies, empty module list")
        << QStringList { "Act" } << none << QString() << "Act" << 0 << true << "launch.Act@0"
        << none << none << QList<int> { 198 } << QStringList { "D [exeSVC] depend module  ()" };

    // The activity is found before the module list is judged, so the result is -2 and yet a record
    // with name and launchName exists. A caller must go by the result and not by whether there is
    // a record.
    QTest::newRow("dependencies, empty module list")
        << QStringList { "Act:A" } << none << QString() << "Act" << -2 << true << "launch.Act@0"
        << none << none << QList<int> { 198, 202 }
        << QStringList { "D [exeSVC] depend module  (\"A\")",
               "C [exeSVC] line: 202 Read module list failed." };

    // One parsed list serves all direct dependencies of the activity, so S is resolved under X and
    // merely visited under Y. The order S, X, Y also shows that direct dependencies are appended
    // in the order the activity names them.
    QTest::newRow("shared dependency")
        << QStringList { "Act:X,Y" } << QStringList { "X:S", "Y:S", "S" } << QString() << "Act" << 0
        << true << "launch.Act@0" << QStringList { "S", "X", "Y" } << QStringList { "S", "X", "Y" }
        << QList<int> { 198, 251, 274, 284, 251, 274, 284, 301, 304, 208, 251, 274, 284, 251, 301,
               304, 208, 215 }
        << QStringList { "D [exeSVC] prepare for  \"X\" ok", "D [exeSVC] prepare for  \"Y\" ok",
               "D [exeSVC] final:  QMap((\"S\", true)(\"X\", true)(\"Y\", true)) "
               "(\"S\", \"X\", \"Y\")" };

    QTest::newRow("missing deep dependency")
        << QStringList { "Act:X" } << QStringList { "X:M" } << QString() << "Act" << 0 << true
        << "launch.Act@0" << QStringList { "M", "X" } << QStringList { "X" }
        << QList<int> { 198, 251, 274, 284, 251, 309, 299, 304, 208, 215, 218 }
        << QStringList { "C [exeSVC] line: 309 find \"M\" failed.",
               "C [exeSVC] line: 299 parse  \"M\" failed", "D [exeSVC] prepare for  \"X\" ok",
               "D [exeSVC] final:  QMap((\"X\", true)) (\"M\", \"X\")",
               "C [exeSVC] line: 218 moduleinfo's size != modules's size" };

    // The first direct dependency that can't be resolved ends the check. Z exists but is not
    // visited, and the record keeps what was done up to then, here just X.
    QTest::newRow("missing direct dependency")
        << QStringList { "Act:X,Y,Z" } << QStringList { "X", "Z" } << QString() << "Act" << -2
        << true << "launch.Act@0" << QStringList { "X" } << QStringList { "X" }
        << QList<int> { 198, 251, 274, 284, 208, 251, 309, 210 }
        << QStringList { "D [exeSVC] prepare for  \"X\" ok",
               "C [exeSVC] line: 309 find \"Y\" failed.",
               "C [exeSVC] line: 210 prepare for  \"Y\" failed" };

    QTest::newRow("duplicate module records, first wins")
        << QStringList { "Act:A" } << QStringList { "A:B", "A", "B" } << QString() << "Act" << 0
        << true << "launch.Act@0" << QStringList { "B", "A" } << QStringList { "A", "B" }
        << QList<int> { 198, 251, 274, 284, 251, 274, 284, 301, 304, 208, 215 }
        << QStringList { "D [exeSVC] dependModules (\"B\")" };

    // Resolving A already places B and then moves A to the front because B names it, giving A, B.
    // The turn of B as a direct dependency is a single visit that succeeds and leaves the order as
    // it is.
    QTest::newRow("direct dependencies in a cycle")
        << QStringList { "Act:A,B" } << QStringList { "A:B", "B:A" } << QString() << "Act" << 0
        << true << "launch.Act@0" << QStringList { "A", "B" } << QStringList { "A", "B" }
        << QList<int> { 198, 251, 274, 284, 251, 274, 284, 251, 301, 304, 301, 304, 208, 251, 208,
               215 }
        << QStringList { "D [exeSVC] prepare for  \"B\" ok" };
}

void TestResumePreparation::checkActivityInfo()
{
    QFETCH(QStringList, activities);
    QFETCH(QStringList, graph);
    QFETCH(QString, unavailable);
    QFETCH(QString, activity);
    QFETCH(int, result);
    QFETCH(bool, record);
    QFETCH(QString, launchName);
    QFETCH(QStringList, modules);
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, lineNumbers);
    QFETCH(QStringList, texts);

    Journal journal;
    ExeSvcControl worker;
    const QList<_ModuleInfo> moduleList = moduleGraph(graph);
    platformsim::setActivities(activityList(activities));
    platformsim::setModules(moduleList);
    if (!unavailable.isEmpty()) {
        platformsim::Component component;
        // The component is looked up by its name from the data row, and the lookup itself is
        // checked, so a misspelt name fails the test and can't quietly run the row with every
        // manager available.
        QVERIFY(platformsim::componentFromName(unavailable, &component));
        platformsim::setAvailable(component, false);
    }
    journal.clear();

    Info info;
    QCOMPARE(worker.checkActivityInfo(activity, info), result);
    QCOMPARE(!info.isNull(), record);
    if (record) {
        QCOMPARE(info->name, activity);
        QCOMPARE(info->launchName, launchName);
        QCOMPARE(info->modules, modules);
        QCOMPARE(info->dModuleInfos.keys(), keys);
        verifyRecord(*info, moduleList);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(ownLineNumbers(journal), lineNumbers);
    const QStringList lines = ownLines(journal);
    QVERIFY2(containsInOrder(lines, texts), qPrintable(lines.join(QLatin1Char('\n'))));
    verifyTracerNesting(journal, "parseDependences");
    // The check itself writes no tracer lines, and reads each list once.
    for (const Message& m : journal.messages()) {
        // The remaining tracer lines must belong to parseDependences. The pair of
        // prepare4ActivityResume would mean that the check had started a whole preparation.
        if (isTracer(m))
            QVERIFY(m.text.contains(QLatin1String(" parseDependences ")));
    }
    // The limit is one and not exactly one, since rows that fail early, such as the empty name,
    // return before a list is read.
    QVERIFY(journal.count("ActivityManager::readActivityList") <= 1);
    QVERIFY(journal.count("ModuleManager::readModuleList") <= 1);
    // Reading and clearing the resume activity belong to the preparation around the check. The
    // high-priority preparation uses the same check and must not disturb the resume record through
    // it.
    QCOMPARE(journal.count("ActivityManager::readResumeActivity"), 0);
    QCOMPARE(journal.count("ActivityManager::clearResumeActivity"), 0);
}

void TestResumePreparation::checkReplacesRecordOnlyWhenFound()
{
    Journal journal;
    ExeSvcControl worker;
    platformsim::setActivities(activityList({ "Act:A" }));
    platformsim::setModules(moduleGraph({ "A" }));

    const Info old = Info::create();
    old->name = QStringLiteral("old");
    Info info = old;
    QCOMPARE(worker.checkActivityInfo("Gone", info), -2);
    // The failed checks have to leave the caller's pointer at the very same record, for an unknown
    // activity as well as for an empty name. The assignment happens once the activity has been
    // found.
    QCOMPARE(info, old);
    QCOMPARE(worker.checkActivityInfo(QString(), info), -1);
    QCOMPARE(info, old);

    QCOMPARE(worker.checkActivityInfo("Act", info), 0);
    QVERIFY(info != old);
    QCOMPARE(info->name, QStringLiteral("Act"));
    QCOMPARE(info->modules, QStringList { "A" });
    QCOMPARE(old->name, QStringLiteral("old")); // not written through
}

void TestResumePreparation::finalLineMapAndListForms()
{
    Journal journal;
    ExeSvcControl worker;
    // Z loads before A, yet A sorts first among the keys.
    platformsim::setActivities(activityList({ "Act:A" }));
    platformsim::setModules(moduleGraph({ "A:Z", "Z" }));
    journal.clear();

    Info info;
    QCOMPARE(worker.checkActivityInfo("Act", info), 0);
    QCOMPARE(info->modules, (QStringList { "Z", "A" }));
    QCOMPARE(info->dModuleInfos.keys(), (QStringList { "A", "Z" }));
    const QList<Message> own = ownMessages(journal);
    QVERIFY(!own.isEmpty());
    QCOMPARE(own.last().line, 215);
    QCOMPARE(own.last().text,
        QStringLiteral("[exeSVC] final:  QMap((\"A\", true)(\"Z\", true)) (\"Z\", \"A\")"));
}

// ---- whole preparation, as the worker's construction runs it ---------------

void TestResumePreparation::preparationJournalWorkedExample()
{
    Journal journal;
    // The simulated platform has to be set up before the worker exists, because its constructor
    // reads the resume activity and both lists.
    platformsim::setResumeActivity("Act");
    platformsim::setActivities(activityList({ "Other:C", "Act:A" }));
    platformsim::setModules(moduleGraph({ "A:B,C", "B:C", "C" }));

    ExeSvcControl worker;

    QStringList expected {
        "D [exeSVC] [Debug] prepare4ActivityResume [--IN--]",
        "ActivityManager::readResumeActivity()",
        "D [exeSVC] resume  \"Act\"",
        "ActivityManager::readActivityList()",
        "ModuleManager::readModuleList()",
        "D [exeSVC] depend module  (\"A\")",
    };
    // The dependency lines sit between the "depend module" line and the "prepare for" line. Both
    // lists are read before parsing starts, and the application-ready report follows after the
    // preparation's exit line.
    expected << workedExampleLines();
    expected << QStringList {
        "D [exeSVC] prepare for  \"A\" ok",
        "D [exeSVC] final:  QMap((\"A\", true)(\"B\", true)(\"C\", true)) (\"C\", \"B\", \"A\")",
        "D [exeSVC] [Debug] prepare4ActivityResume [--OUT--]",
        "VXPlatformControl::PFC_AppReady2CtrlReverse(0)",
        "D [exeSVC] PFC_AppReady2CtrlReverse() success.",
    };
    QCOMPARE(journal.lines(), expected);

    QVERIFY(worker.isResumeMode());
    const Info info = worker.resumeInfo();
    QVERIFY(!info.isNull());
    QCOMPARE(info->name, QStringLiteral("Act"));
    QCOMPARE(info->launchName, QStringLiteral("launch.Act@1"));
    QCOMPARE(info->modules, (QStringList { "C", "B", "A" }));
    verifyRecord(*info, moduleGraph({ "A:B,C", "B:C", "C" }));
    // init removed the environment variable, so construction has no high-priority activity to
    // prepare, and the two records are kept apart.
    QVERIFY(worker.highPriorityInfo().isNull());

    // Found by its text, so that a wrong line number cannot hide it.
    const QList<Message> named = ownMessages(journal);
    const auto resumeLine = std::find_if(named.begin(), named.end(),
        [](const Message& m) { return m.text == QLatin1String("[exeSVC] resume  \"Act\""); });
    QVERIFY(resumeLine != named.end());
    QCOMPARE(resumeLine->line, 240);
    QCOMPARE(resumeLine->function, QStringLiteral("int ExeSvcControl::prepare4ActivityResume()"));
    QCOMPARE(resumeLine->file, QStringLiteral("src/exesvc_svc.cpp"));
    QCOMPARE(resumeLine->category, QStringLiteral("default"));
}

// With no resume activity set, the name read is empty and the check stops before fetching a list.
// The application-ready report is still sent, and nothing is cleared, because there is no stale
// name to remove.
void TestResumePreparation::preparationEmptyName()
{
    Journal journal;
    platformsim::setActivities(activityList({ "Act" }));
    ExeSvcControl worker;
    const QStringList expected {
        "D [exeSVC] [Debug] prepare4ActivityResume [--IN--]",
        "ActivityManager::readResumeActivity()",
        "D [exeSVC] resume  \"\"",
        "D [exeSVC] checkActivityInfo activity is empty -1",
        "D [exeSVC] [Debug] prepare4ActivityResume [--OUT--]",
        "VXPlatformControl::PFC_AppReady2CtrlReverse(0)",
        "D [exeSVC] PFC_AppReady2CtrlReverse() success.",
    };
    QCOMPARE(journal.lines(), expected);
    QVERIFY(worker.resumeInfo().isNull());
    QVERIFY(!worker.isResumeMode());
}

// ---- bad input: long chains and wide fans ------------------------------------

void TestResumePreparation::deepGraphs_data()
{
    QTest::addColumn<QStringList>("graph");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<int>("keyCount");
    QTest::addColumn<QStringList>("criticals");

    // In the chain each module names the next, so 5000 visits are open at once at the deepest
    // point. The size tests that depth, while the fan-out below tests width with the same number
    // of modules.
    const int n = 5000;
    QStringList chain;
    QStringList chainOrder;
    for (int i = 0; i < n; ++i) {
        chain << (i + 1 < n ? QStringLiteral("M%1:M%2").arg(i).arg(i + 1)
                            : QStringLiteral("M%1").arg(i));
        // Prepending gives the reverse of the chain, as a dependency goes in front of the module
        // that names it. Three modules would give M2, M1, M0.
        chainOrder.prepend(QStringLiteral("M%1").arg(i));
    }
    QTest::newRow("chain of 5000") << chain << "M0" << chainOrder << n << QStringList();

    QStringList brokenChain = chain;
    brokenChain.last() = QStringLiteral("M%1:Missing").arg(n - 1);
    // The unknown name lands in front of the last module and so at the head of the order, making
    // 5001 names. The map and the parsed list stay at 5000, because a name that is not found
    // enters neither.
    QTest::newRow("chain of 5000 ending in a missing module")
        << brokenChain << "M0" << (QStringList { "Missing" } + chainOrder) << n
        << QStringList { "[exeSVC] line: 309 find \"Missing\" failed.",
               "[exeSVC] line: 299 parse  \"Missing\" failed" };

    QStringList closedChain = chain;
    closedChain.last() = QStringLiteral("M%1:M0").arg(n - 1);
    // The last module names the first: the move puts M0 back in front.
    QStringList closedOrder = chainOrder;
    // M0 is the last name of the chain order and moves to the front when M4999 names it. For three
    // modules this gives M0, M2, M1, the same pattern as A, C, B in the three-module cycle.
    closedOrder.move(closedOrder.size() - 1, 0);
    QTest::newRow("cycle of 5000") << closedChain << "M0" << closedOrder << n << QStringList();

    QStringList fanDeps;
    QStringList fan;
    for (int i = 0; i < n; ++i) {
        fanDeps << QStringLiteral("F%1").arg(i);
        fan << QStringLiteral("F%1").arg(i);
    }
    QStringList fanGraph = fan;
    fanGraph.prepend(QStringLiteral("R:") + fanDeps.join(QLatin1Char(',')));
    // Each dependency is inserted directly before R, which itself moves one place back each time:
    // R, then F0, R, then F0, F1, R. The order of the list is kept, and R ends last as module
    // number 5001.
    QTest::newRow("fan-out of 5000")
        << fanGraph << "R" << (fan + QStringList { "R" }) << n + 1 << QStringList();
}

void TestResumePreparation::deepGraphs()
{
    QFETCH(QStringList, graph);
    QFETCH(QString, root);
    QFETCH(QStringList, modules);
    QFETCH(int, keyCount);
    QFETCH(QStringList, criticals);

    Journal journal;
    ExeSvcControl worker;
    const QList<_ModuleInfo> moduleList = moduleGraph(graph);
    journal.clear();

    QStringList parsed;
    Info info = Info::create();
    {
        // Without the filter, the chain would log its order once for each of 4999 dependencies,
        // with 5000 names in every such line. The inner scope ends the silence before the results
        // are checked.
        DebugOff quiet;
        QCOMPARE(worker.parseDependences(root, moduleList, parsed, info), 0);
    }
    QCOMPARE(info->modules, modules);
    QCOMPARE(info->dModuleInfos.size(), keyCount);
    QCOMPARE(parsed.size(), keyCount);
    verifyRecord(*info, moduleList);
    // With debug output filtered, the journal holds just the critical messages, in order. For the
    // sound graphs the expected list is empty, so an unexpected error fails here.
    QCOMPARE(journal.texts(), criticals);
}

void TestResumePreparation::deepChainThroughActivityCheck()
{
    Journal journal;
    const int n = 5000;
    QStringList chain;
    for (int i = 0; i < n; ++i)
        chain << (i + 1 < n ? QStringLiteral("M%1:M%2").arg(i).arg(i + 1)
                            : QStringLiteral("M%1").arg(i));
    const QList<_ModuleInfo> moduleList = moduleGraph(chain);
    platformsim::setResumeActivity("Act");
    platformsim::setActivities(activityList({ "Act:M0" }));
    platformsim::setModules(moduleList);

    // Must stand before the worker, because the whole chain is resolved during construction. It
    // stays in force to the end of the test, so the last check sees an empty journal unless an
    // error was logged.
    DebugOff quiet;
    ExeSvcControl worker;
    QVERIFY(worker.isResumeMode());
    const Info info = worker.resumeInfo();
    QCOMPARE(info->modules.size(), n);
    QCOMPARE(info->modules.first(), QStringLiteral("M%1").arg(n - 1));
    QCOMPARE(info->modules.last(), QStringLiteral("M0"));
    verifyRecord(*info, moduleList);
    QVERIFY(journal.texts().isEmpty());
}

// ---- the high-priority record ----------------------------------------------

void TestResumePreparation::highPriority_data()
{
    QTest::addColumn<QByteArray>("variable"); // "<unset>" leaves it unset
    QTest::addColumn<QStringList>("activities");
    QTest::addColumn<QStringList>("graph");
    // The value 1 is a marker of this table and not a result of the check: it stands for the rows
    // where the variable is unset or empty and no check may run at all.
    QTest::addColumn<int>("checkResult"); // what the check gives for the name
    QTest::addColumn<QStringList>("modules"); // of the record; unused when dropped

    const QStringList activities { "Hp:A,Y", "Lonely:Q", "Plain" };
    const QStringList graph { "A:B", "B", "Y" };

    QTest::newRow("unset") << QByteArray("<unset>") << activities << graph << 1 << QStringList();
    QTest::newRow("empty") << QByteArray("") << activities << graph << 1 << QStringList();
    // A brings in B ahead of itself, and Y is appended as the second direct dependency, which
    // gives B, A, Y.
    QTest::newRow("resolves") << QByteArray("Hp") << activities << graph << 0
                              << QStringList { "B", "A", "Y" };
    QTest::newRow("no dependencies")
        << QByteArray("Plain") << activities << QStringList() << 0 << QStringList();
    QTest::newRow("not in the list")
        << QByteArray("Gone") << activities << graph << -2 << QStringList();
    // Lonely is a known activity whose module Q has no record. The check gives -2 but leaves a
    // record behind, so the "no known activity" line must not appear, unlike in the row before.
    QTest::newRow("direct dependency missing")
        << QByteArray("Lonely") << activities << graph << -2 << QStringList();
    QTest::newRow("empty module list")
        << QByteArray("Hp") << activities << QStringList() << -2 << QStringList();
    QTest::newRow("empty activity list")
        << QByteArray("Hp") << QStringList() << graph << -2 << QStringList();
}

void TestResumePreparation::highPriority()
{
    QFETCH(QByteArray, variable);
    QFETCH(QStringList, activities);
    QFETCH(QStringList, graph);
    QFETCH(int, checkResult);
    QFETCH(QStringList, modules);

    Journal journal;
    platformsim::setActivities(activityList(activities));
    platformsim::setModules(moduleGraph(graph));
    // The variable is set before the worker is constructed, since that is when it is read. The
    // marker text leaves it unset, which together with the empty value covers both ways of naming
    // no activity.
    if (variable != "<unset>")
        qputenv("SDK_HIGH_PRIORITY_ACTIVITY", variable);

    ExeSvcControl worker;
    QVERIFY(!worker.isResumeMode());
    QVERIFY(worker.resumeInfo().isNull());
    QCOMPARE(journal.count("ActivityManager::clearResumeActivity"), 0);

    // Resume preparation is followed at once by the application-ready
    // report; the check of the high-priority activity comes last.
    const QStringList lines = journal.lines();
    const int from = lines.indexOf("D [exeSVC] [Debug] prepare4ActivityResume [--OUT--]");
    const int report = lines.indexOf("VXPlatformControl::PFC_AppReady2CtrlReverse(0)");
    // Asking for the very next position, and not merely a later one, makes sure that no
    // high-priority work slips in ahead of the report and delays it.
    QVERIFY(from >= 0 && report == from + 1);
    const int to = lines.indexOf("D [exeSVC] PFC_AppReady2CtrlReverse() success.");
    QVERIFY(to > report);
    // What follows the success line of the report belongs to the high-priority preparation alone,
    // so it can be compared as a whole, and an empty segment means that none took place.
    const QStringList segment = lines.mid(to + 1);
    // One "resume" line shows that the high-priority activity does not pass through
    // prepare4ActivityResume a second time, which might also clear the resume file.
    QCOMPARE(lines.filter(QStringLiteral("[exeSVC] resume  ")).size(), 1);
    QVERIFY(lines.filter(QStringLiteral("clear resume file")).isEmpty());

    if (checkResult == 1) {
        QVERIFY(segment.isEmpty());
        QVERIFY(worker.highPriorityInfo().isNull());
        return;
    }

    // The variable and the activity it names, then the same lines and calls
    // as the check gives for that name; a name that is no known activity
    // says so.
    journal.clear();
    Info again;
    // The expected lines come from running the same check again on the same worker, so this test
    // doesn't repeat the check's own journal. It relies on the check giving the same lines and
    // calls each time for an unchanged platform.
    QCOMPARE(worker.checkActivityInfo(QString::fromUtf8(variable), again), checkResult);
    const QString quoted = QLatin1Char('"') + QString::fromUtf8(variable) + QLatin1Char('"');
    QStringList expected
        = QStringList { "D [exeSVC] SDK_HIGH_PRIORITY_ACTIVITY names " + quoted } + journal.lines();
    // A -2 with no record means that the activity was not found or the activity list was empty.
    // When a dependency or the module list is at fault there is a record, and the check's own
    // critical line stands alone.
    if (checkResult == -2 && again.isNull()) {
        expected << "C [exeSVC] line: 931 SDK_HIGH_PRIORITY_ACTIVITY names no known activity: "
                + quoted;
    }
    QCOMPARE(segment, expected);

    const Info info = worker.highPriorityInfo();
    // The worker keeps a high-priority record only after a check that gave 0. For Lonely the check
    // itself hands out a partly filled record, and that must not become visible here.
    if (checkResult != 0) {
        QVERIFY(info.isNull());
        return;
    }
    QVERIFY(!info.isNull());
    QCOMPARE(info->name, QString::fromUtf8(variable));
    QCOMPARE(info->launchName, again->launchName);
    QCOMPARE(info->modules, modules);
    verifyRecord(*info, moduleGraph(graph));
}

void TestResumePreparation::highPriorityAlongsideResume()
{
    {
        Journal journal;
        platformsim::setResumeActivity("Res");
        platformsim::setActivities(activityList({ "Res:Y", "Hp:A" }));
        platformsim::setModules(moduleGraph({ "A:B", "B", "Y" }));
        qputenv("SDK_HIGH_PRIORITY_ACTIVITY", "Hp");

        ExeSvcControl worker;
        QVERIFY(worker.isResumeMode());
        QCOMPARE(worker.resumeInfo()->name, QStringLiteral("Res"));
        QCOMPARE(worker.resumeInfo()->modules, QStringList { "Y" });
        QCOMPARE(worker.highPriorityInfo()->name, QStringLiteral("Hp"));
        // B and A belong to Hp alone and Y to Res alone, so a parsed list or record shared between
        // the two preparations would show in one of the orders.
        QCOMPARE(worker.highPriorityInfo()->modules, (QStringList { "B", "A" }));
        QCOMPARE(journal.count("ActivityManager::readResumeActivity"), 1);
        // Each of the two checks reads the activity list for itself, whereas the resume activity
        // is read once, because the second name comes from the environment.
        QCOMPARE(journal.count("ActivityManager::readActivityList"), 2);
    }
    {
        // A stale resume record is cleared once, for the resume activity;
        // the failing high-priority check adds no clearing of its own.
        Journal journal;
        platformsim::setResumeActivity("Gone");
        platformsim::setActivities(activityList({ "Hp:A" }));
        platformsim::setModules(moduleGraph({ "B" }));
        // The variable still holds "Hp" from the first block, as cleanup runs after the whole
        // function. Hp is a known activity, but its module A is not in the graph, so its check
        // fails too, next to the unknown resume activity "Gone".
        ExeSvcControl worker;
        QVERIFY(worker.highPriorityInfo().isNull());
        QCOMPARE(journal.count("ActivityManager::clearResumeActivity"), 1);
        QCOMPARE(journal.lines().filter("clear resume file").size(), 1);
    }
}

// Runs the tests under a core application without a GUI. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestResumePreparation)
#include "tst_resume_preparation.moc"
