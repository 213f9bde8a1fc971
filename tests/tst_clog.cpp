// The logging header: the text of each kind of item, the message context,
// the source-line marker, the scope tracer, disabled debug output and the
// out-of-memory catch.
#include <utils/clog>

#include "exesvc_svc_p.h"
#include "journal.h"
#include "libc_spy.h"

#include <appframework/moduleinfo.h>

#include <QLoggingCategory>
#include <QThread>
#include <QtTest>
#include <climits>
#include <functional>
#include <new>
#include <type_traits>

using Statement = std::function<void()>;
// The macro lets a std::function travel through QVariant, which addColumn<Statement> and QFETCH
// rely on. It has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Statement)

namespace {

// Handed to CLOG_AT as the context's file instead of __FILE__, so context() compares against a
// fixed text that does not depend on the path the compiler was given.
const char* const kTestFile = "tests/tst_clog.cpp";
const char* const kClogFile = "framework/include/utils/clog";
// Tracer lines report the tracer's own constructor and destructor as their function, not the
// function being traced. The text has to match the signature spelling exactly.
const char* const kEntryFunction = "AutoPrint::AutoPrint(const char*, const char*)";
const char* const kExitFunction = "AutoPrint::~AutoPrint()";

// A debug statement with the library's tag, as the sequencer writes one.
#define T_DEBUG CLOG_AT(QtDebugMsg, kTestFile, 42, Q_FUNC_INFO) << "[exeSVC]"
// A critical statement with the source-line marker, as the sequencer writes one.
#define T_CRITICAL(line)                                                                           \
    CLOG_AT(QtCriticalMsg, kTestFile, (line), Q_FUNC_INFO) << "[exeSVC]"                           \
                                                           << "line:" << (line)

// An item whose formatting is observed: every composition is counted.
struct Counted
{
    // Shared by all statements that format a Counted, the "custom item" row of items() included,
    // so a test that reads it resets it first.
    static int calls;
};
int Counted::calls = 0;

// Found by argument-dependent lookup because it shares a namespace with Counted. The const
// reference accepts a temporary, and returning the line lets further items follow.
logline::Line& operator<<(logline::Line& line, const Counted&)
{
    // Runs when the item is really formatted, so a statement dropped before composition leaves the
    // count unchanged.
    ++Counted::calls;
    return line.text("counted");
}

// Obtains the expected text from QDebug itself, so the time rows do not hard-code how Qt spells a
// QTime.
QString debugStreamText(const QTime& time)
{
    QString written;
    QDebug(&written) << time;
    // QDebug puts a blank after an item; trimming removes it so that the caller can place its own
    // separators.
    return written.trimmed();
}

// Qt::HANDLE is an opaque pointer type, hence the cast to an integer before it is printed in base
// 16, in lower case and without padding.
QString hexThreadId()
{
    return QStringLiteral("0x")
        + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
}

// Gives the tracer two ways out of one scope: early leaves with -1 before the body line, otherwise
// the body line is written and 0 returned.
int traced(bool early)
{
    // The tracer needs a name. An unnamed temporary would be destroyed at the end of this
    // statement and write its exit line before the body.
    AutoPrint trace("[exeSVC]", "parseDependences");
    if (early)
        return -1;
    T_DEBUG << "body";
    return 0;
}

// Leaves the scope by exception; the tracer's destructor runs while the stack unwinds to the catch
// in autoPrintOnException().
void tracedThrow()
{
    AutoPrint trace("[exeSVC]", "parseDependences");
    throw 1;
}

// The tracer keeps the addresses of its texts until it writes a line, so it
// takes string literals and nothing that can change or go away first.
using Literal = const char (&)[9];
using Writable = char (&)[9];
using Temporary = const char (&&)[9];
// "[exeSVC]" has 8 characters and a terminating zero, which gives the array size 9 used in the
// three aliases.
static_assert(std::is_constructible_v<AutoPrint, Literal, Literal>);
// The second text is an array of 5 here, so the two lengths need not agree.
static_assert(std::is_constructible_v<AutoPrint, decltype("[exeSVC]"), decltype("name")>);
// A pointer says nothing about the lifetime of what it points to, so it is refused in either
// position, even next to a valid literal.
static_assert(!std::is_constructible_v<AutoPrint, const char*, const char*>);
static_assert(!std::is_constructible_v<AutoPrint, Literal, const char*>);
static_assert(!std::is_constructible_v<AutoPrint, const char*, Literal>);
// A writable array could be changed between the entry and the exit line.
static_assert(!std::is_constructible_v<AutoPrint, Writable, Literal>);
static_assert(!std::is_constructible_v<AutoPrint, Literal, Writable>);
// A const reference parameter would also bind to a temporary array, so accepting literals does not
// by itself rule this case out.
static_assert(!std::is_constructible_v<AutoPrint, Temporary, Literal>);
static_assert(!std::is_constructible_v<AutoPrint, Literal, Temporary>);
// QByteArray can convert implicitly to const char*; this guards against such a conversion letting
// a short-lived buffer in.
static_assert(!std::is_constructible_v<AutoPrint, Literal, QByteArray>);
static_assert(!std::is_constructible_v<AutoPrint, Literal, QString>);
static_assert(!std::is_constructible_v<AutoPrint, Literal, std::nullptr_t>);
static_assert(!std::is_constructible_v<AutoPrint, const wchar_t (&)[9], Literal>);

int g_throwingCalls = 0;

// Has the signature of a QtMessageHandler so that badAlloc() can install it in place of the
// current one.
void throwingHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
    // Counted before the throw, so the number tells how many messages reached the handler although
    // none is completed.
    ++g_throwingCalls;
    throw std::bad_alloc();
}

} // namespace

// QtTest pairs a slot with the slot of the same name plus "_data" and runs it once per row, so
// both have to be renamed together. The tests share process-wide state: the filter rules, the
// installed message handler and the two counters.
class TestClog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function, so the setting is in place before any
    // ExeSvcControl is constructed.
    void initTestCase() { libcspy::setSleepForwarding(false); }
    // Runs after each test row, failed ones included. If the rule of autoPrintFiltered() stayed in
    // force, badAlloc() would count 1 handler call instead of 4, as its debug lines would be
    // filtered out.
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void items_data();
    void items();
    void context();
    void lineMarker_data();
    void lineMarker();
    void libraryLineMarker_data();
    void libraryLineMarker();
    void autoPrint_data();
    void autoPrint();
    void autoPrintOnException();
    void libraryAutoPrintEarlyReturn();
    void filtered_data();
    void filtered();
    void autoPrintFiltered();
    void badAlloc();
};

// The rows store statements without running them; items() runs them later with a journal in place.
// Local values are therefore captured by copy, since this function has returned by then.
void TestClog::items_data()
{
    QTest::addColumn<Statement>("statement");
    QTest::addColumn<QString>("text");

    const QString quoted = QStringLiteral("say \"hi\"\tand\\go\n");
    // A QString is wrapped in quotes but its content goes out unchanged: the inner quotes, tab,
    // backslash and line feed are not escaped, unlike in QDebug's default output.
    QTest::newRow("QString with quotes and control characters") << Statement(
        [quoted] { T_DEBUG << quoted; }) << QStringLiteral("[exeSVC] \"say \"hi\"\tand\\go\n\"");
    QTest::newRow("empty QString, last")
        << Statement([] { T_DEBUG << QString(); }) << QStringLiteral("[exeSVC] \"\"");
    QTest::newRow("empty QString, inside")
        << Statement([] { T_DEBUG << QString("") << "x"; }) << QStringLiteral("[exeSVC] \"\" x");
    // toUtf8() yields a QByteArray, which is written without surrounding quotes. This is how a
    // statement prints a string as plain text.
    QTest::newRow("QString as plain text")
        << Statement([] { T_DEBUG << "start" << QString("svc.a\"b").toUtf8() << "done"; })
        << QStringLiteral("[exeSVC] start svc.a\"b done");
    // An empty item still gets its separator, hence two blanks between the tag and x.
    QTest::newRow("empty QByteArray")
        << Statement([] { T_DEBUG << QByteArray() << "x"; }) << QStringLiteral("[exeSVC]  x");
    QTest::newRow("UTF-8 literal and plain text") << Statement([] {
        // The literal is split before the e because e is a hexadecimal digit and would otherwise
        // be read as part of the escape \x9f.
        T_DEBUG << "Gr\xc3\xb6\xc3\x9f" "e" << QByteArray("\xe2\x86\x92 svc");
    }) << QString::fromUtf8("[exeSVC] Gr\xc3\xb6\xc3\x9f" "e \xe2\x86\x92 svc");
    // The length 10 is passed explicitly: 3 letters, the zero byte and 6 letters. Without it the
    // array would end at the zero byte and the row would not test the cut.
    QTest::newRow("plain text up to its first zero byte")
        << Statement([] { T_DEBUG << QByteArray("svc\0hidden", 10) << "x"; })
        << QStringLiteral("[exeSVC] svc x");
    const QString longName(300, QLatin1Char('m'));
    QTest::newRow("line longer than the room reserved for it")
        << Statement([longName] { T_DEBUG << "module" << longName << 304; })
        << QStringLiteral("[exeSVC] module \"%1\" 304").arg(longName);
    // Blanks inside a literal are kept in addition to the separator, so a leading blank gives two
    // in a row.
    QTest::newRow("literal with leading blank")
        << Statement([] { T_DEBUG << " lead" << 1; }) << QStringLiteral("[exeSVC]  lead 1");
    QTest::newRow("literal with trailing blank before a value") << Statement(
        [] { T_DEBUG << "start " << QString("a"); }) << QStringLiteral("[exeSVC] start  \"a\"");
    // No separator follows the last item, and the literal's own trailing blank is not stripped.
    // The next row shows the same for two blanks.
    QTest::newRow("literal with trailing blank, last")
        << Statement([] { T_DEBUG << "end "; }) << QStringLiteral("[exeSVC] end ");
    QTest::newRow("literal with two trailing blanks, last")
        << Statement([] { T_DEBUG << "end  "; }) << QStringLiteral("[exeSVC] end  ");
    QTest::newRow("literal ending in a line feed")
        << Statement([] { T_DEBUG << "get modulemanager failed\n"; })
        << QStringLiteral("[exeSVC] get modulemanager failed\n");
    QTest::newRow("embedded line feed")
        << Statement([] { T_DEBUG << "one\ntwo" << 2; }) << QStringLiteral("[exeSVC] one\ntwo 2");
    // A null pointer is written as empty text and keeps its separator. The typed variable is
    // needed, as a bare nullptr would not have the type const char*.
    QTest::newRow("null C string, inside") << Statement([] {
        const char* none = nullptr;
        T_DEBUG << "a" << none << "b";
    }) << QStringLiteral("[exeSVC] a  b");
    QTest::newRow("null C string, last") << Statement([] {
        const char* none = nullptr;
        T_DEBUG << "a" << none;
    }) << QStringLiteral("[exeSVC] a ");
    QTest::newRow("int") << Statement([] { T_DEBUG << 304 << 0; })
                         << QStringLiteral("[exeSVC] 304 0");
    QTest::newRow("negative int") << Statement([] { T_DEBUG << "result" << -2; })
                                  << QStringLiteral("[exeSVC] result -2");
    // The magnitude 2147483648 is one more than INT_MAX, so formatting that simply negated the int
    // would overflow here.
    QTest::newRow("smallest int") << Statement([] { T_DEBUG << INT_MIN; })
                                  << QStringLiteral("[exeSVC] -2147483648");
    QTest::newRow("bool") << Statement([] { T_DEBUG << true << false; })
                          << QStringLiteral("[exeSVC] true false");
    // The expected id is taken while the rows are built, which works because QtTest runs the data
    // function and the test function in the same thread.
    QTest::newRow("thread id") << Statement([] { T_DEBUG << QThread::currentThreadId(); })
                               << QStringLiteral("[exeSVC] ") + hexThreadId();
    const QTime time(9, 5, 3, 7);
    QTest::newRow("time of day") << Statement([time] {
        T_DEBUG << time << "x";
    }) << QStringLiteral("[exeSVC] ") + debugStreamText(time) + QStringLiteral(" x");
    QTest::newRow("invalid time") << Statement([] { T_DEBUG << QTime(); })
                                  << QStringLiteral("[exeSVC] ") + debugStreamText(QTime());
    QTest::newRow("empty QStringList, last")
        << Statement([] { T_DEBUG << QStringList(); }) << QStringLiteral("[exeSVC] ()");
    QTest::newRow("empty QStringList, inside")
        << Statement([] { T_DEBUG << "dependModules" << QStringList() << "x"; })
        << QStringLiteral("[exeSVC] dependModules () x");
    QTest::newRow("QStringList") << Statement([] {
        T_DEBUG << QStringList { "a", "b" } << 1;
    }) << QStringLiteral("[exeSVC] (\"a\", \"b\") 1");
    // List elements follow the QString rule: quoted, with inner quotes left as they are, and an
    // empty element shown as a bare pair of quotes.
    QTest::newRow("QStringList with quote and empty string") << Statement([] {
        T_DEBUG << QStringList { "a\"b", "" };
    }) << QStringLiteral("[exeSVC] (\"a\"b\", \"\")");
    // The keys are inserted as b, a but come out as a, b, since QMap iterates in key order. Each
    // pointer is shown as true or false for non-null or null.
    QTest::newRow("map, null and non-null") << Statement([] {
        QMap<QString, QSharedPointer<_DependModuleInfo>> map;
        map.insert("b", QSharedPointer<_DependModuleInfo>());
        map.insert("a", QSharedPointer<_DependModuleInfo>::create());
        T_DEBUG << "dModuleInfos" << map << "end";
    }) << QStringLiteral("[exeSVC] dModuleInfos QMap((\"a\", true)(\"b\", false)) end");
    // The pointer refers to an int of value 0 and still prints true, so the text reflects the
    // pointer and not the value behind it.
    QTest::newRow("map of another record type") << Statement([] {
        QMap<QString, QSharedPointer<int>> map;
        map.insert("x", QSharedPointer<int>::create(0));
        T_DEBUG << map;
    }) << QStringLiteral("[exeSVC] QMap((\"x\", true))");
    QTest::newRow("empty map") << Statement([] {
        T_DEBUG << QMap<QString, QSharedPointer<_DependModuleInfo>>();
    }) << QStringLiteral("[exeSVC] QMap()");
    // An overload defined outside the header takes part in the normal spacing, with a blank before
    // it and before the item that follows.
    QTest::newRow("custom item") << Statement([] { T_DEBUG << Counted() << 1; })
                                 << QStringLiteral("[exeSVC] counted 1");
}

void TestClog::items()
{
    QFETCH(Statement, statement);
    QFETCH(QString, text);

    // The journal has to exist before the statement runs, or the message would not be recorded.
    testsupport::Journal journal;
    statement();
    // Comparing the whole list also requires that the statement produced exactly one message.
    QCOMPARE(journal.texts(), QStringList { text });
}

void TestClog::context()
{
    testsupport::Journal journal;
    // Both statements stand directly in this function, not in a lambda, so that Q_FUNC_INFO inside
    // the macros names this function.
    T_DEBUG << "a";
    T_CRITICAL(304) << "b";

    const QList<testsupport::Message> messages = journal.messages();
    QCOMPARE(messages.size(), 2);
    // Complete whatever the build type, QT_NO_DEBUG included.
    QCOMPARE(messages.at(0).type, QtDebugMsg);
    QCOMPARE(messages.at(0).file, QString(kTestFile));
    QCOMPARE(messages.at(0).line, 42);
    QCOMPARE(messages.at(0).function, QString(Q_FUNC_INFO));
    // The previous check compares two uses of the same macro; this one pins the actual spelling.
    QCOMPARE(messages.at(0).function, QStringLiteral("void TestClog::context()"));
    QCOMPARE(messages.at(0).category, QStringLiteral("default"));
    QCOMPARE(messages.at(0).thread, QThread::currentThreadId());
    QCOMPARE(messages.at(1).type, QtCriticalMsg);
    QCOMPARE(messages.at(1).file, QString(kTestFile));
    QCOMPARE(messages.at(1).line, 304);
    QCOMPARE(messages.at(1).function, QStringLiteral("void TestClog::context()"));
    QCOMPARE(messages.at(1).category, QStringLiteral("default"));

#if defined(QT_NO_DEBUG) && !defined(QT_MESSAGELOGCONTEXT)
    // Why the context is passed explicitly: in this build Qt's own macros
    // leave it empty.
    journal.clear();
    qDebug() << "plain";
    QCOMPARE(journal.messages().size(), 1);
    QVERIFY(journal.messages().at(0).file.isEmpty());
    QCOMPARE(journal.messages().at(0).line, 0);
#endif
}

void TestClog::lineMarker_data()
{
    QTest::addColumn<Statement>("statement");
    QTest::addColumn<QString>("text");

    // The marker's number is used twice by T_CRITICAL, in the text and as the context's line. A
    // statement that ends after the marker leaves no trailing blank.
    QTest::newRow("marker only") << Statement([] { T_CRITICAL(110); })
                                 << QStringLiteral("[exeSVC] line: 110");
    QTest::newRow("marker and items") << Statement([] {
        T_CRITICAL(110) << "PFC_AppReady2CtrlReverse() failed.Plz check." << -1;
    }) << QStringLiteral("[exeSVC] line: 110 PFC_AppReady2CtrlReverse() failed.Plz check. -1");
    QTest::newRow("marker and line-fed literal")
        << Statement([] { T_CRITICAL(7) << "get modulemanager failed\n"; })
        << QStringLiteral("[exeSVC] line: 7 get modulemanager failed\n");
    // A debug statement carries no marker, so its items follow the tag directly.
    QTest::newRow("traced-method shape") << Statement([] {
        T_DEBUG << "---------"
                << "onServiceStop" << 1234 << QString("svc");
    }) << QStringLiteral("[exeSVC] --------- onServiceStop 1234 \"svc\"");
}

void TestClog::lineMarker()
{
    QFETCH(Statement, statement);
    QFETCH(QString, text);

    testsupport::Journal journal;
    statement();
    QCOMPARE(journal.texts(), QStringList { text });
}

// Two different results show that the number at the end of the line comes from the report and is
// not fixed text.
void TestClog::libraryLineMarker_data()
{
    QTest::addColumn<int>("result");
    QTest::newRow("-1") << -1;
    QTest::newRow("-2") << -2;
}

// The application-ready report fails: the library's own statement with the
// marker, its context taken from the statement.
void TestClog::libraryLineMarker()
{
    QFETCH(int, result);

    testsupport::Journal journal;
    // Set before the worker is constructed, because the construction itself makes the report.
    platformsim::setAppReadyResult(result);
    ExeSvcControl control;

    const QString expected = QStringLiteral("[exeSVC] line: 110 PFC_AppReady2CtrlReverse() "
                                            "failed.Plz check. %1")
                                 .arg(result);
    QList<testsupport::Message> found;
    // Construction may write other lines as well, so the one of interest is picked by its full
    // text.
    for (const testsupport::Message& m : journal.messages()) {
        if (m.text == expected)
            found << m;
    }
    // Exactly one match is required, which also rules out a repeated report and makes the at(0)
    // calls below valid.
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).type, QtCriticalMsg);
    QCOMPARE(found.at(0).file, QStringLiteral("src/exesvc_svc.cpp"));
    QCOMPARE(found.at(0).line, 110);
    QCOMPARE(found.at(0).function, QStringLiteral("void ExeSvcControl::appReady()"));
    QCOMPARE(found.at(0).category, QStringLiteral("default"));
}

void TestClog::autoPrint_data()
{
    QTest::addColumn<bool>("early");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("texts");

    const QString in = QStringLiteral("[exeSVC] [Debug] parseDependences [--IN--]");
    const QString out = QStringLiteral("[exeSVC] [Debug] parseDependences [--OUT--]");
    // The body line has to stand between the tracer's two lines, which shows that the exit line is
    // written when the scope ends.
    QTest::newRow("full run") << false << 0 << QStringList { in, "[exeSVC] body", out };
    QTest::newRow("early return") << true << -1 << QStringList { in, out };
}

void TestClog::autoPrint()
{
    QFETCH(bool, early);
    QFETCH(int, result);
    QFETCH(QStringList, texts);

    testsupport::Journal journal;
    QCOMPARE(traced(early), result);
    // Has to come before first() and last() below: on a mismatch the test returns here, so those
    // are not called on an empty list.
    QCOMPARE(journal.texts(), texts);

    const QList<testsupport::Message> messages = journal.messages();
    // The references point into the local list, which keeps the messages alive for the rest of the
    // function.
    const testsupport::Message& entry = messages.first();
    const testsupport::Message& exit = messages.last();
    QCOMPARE(entry.type, QtDebugMsg);
    QCOMPARE(entry.file, QString(kClogFile));
    QCOMPARE(entry.function, QString(kEntryFunction));
    QCOMPARE(entry.category, QStringLiteral("default"));
    // The exact line inside the header is left open so that edits there do not break the test.
    // Below, the exit line is merely expected to lie further down than the entry line.
    QVERIFY(entry.line > 0);
    QCOMPARE(exit.type, QtDebugMsg);
    QCOMPARE(exit.file, QString(kClogFile));
    QCOMPARE(exit.function, QString(kExitFunction));
    QCOMPARE(exit.category, QStringLiteral("default"));
    QVERIFY(exit.line > entry.line);
}

void TestClog::autoPrintOnException()
{
    testsupport::Journal journal;
    // Proves that the exception passes through the tracer's destructor to the caller and is not
    // swallowed.
    bool caught = false;
    try {
        tracedThrow();
    } catch (int) {
        caught = true;
    }
    QVERIFY(caught);
    // The extra parentheses keep the commas of the list from being read as separate macro
    // arguments.
    QCOMPARE(journal.texts(),
        (QStringList { "[exeSVC] [Debug] parseDependences [--IN--]",
            "[exeSVC] [Debug] parseDependences [--OUT--]" }));
}

// The library's own tracer: parseDependences without a record returns at once.
void TestClog::libraryAutoPrintEarlyReturn()
{
    testsupport::Journal journal;
    ExeSvcControl control;
    // Drops what construction wrote, so that the first message seen below is the tracer's entry
    // line.
    journal.clear();

    QSharedPointer<_ResumeActivityInfo> info;
    QStringList parsed;
    // The null record makes the call return -1, and the exit line must appear on that path too.
    QCOMPARE(control.parseDependences("m", {}, parsed, info), -1);

    const QList<testsupport::Message> messages = journal.messages();
    // A lower bound, since the call may write lines of its own between the tracer's two. It also
    // ensures that first() and last() have something to return.
    QVERIFY(messages.size() >= 2);
    QCOMPARE(messages.first().text, QStringLiteral("[exeSVC] [Debug] parseDependences [--IN--]"));
    QCOMPARE(messages.first().function, QString(kEntryFunction));
    QCOMPARE(messages.first().file, QString(kClogFile));
    QCOMPARE(messages.last().text, QStringLiteral("[exeSVC] [Debug] parseDependences [--OUT--]"));
    QCOMPARE(messages.last().function, QString(kExitFunction));
    QCOMPARE(messages.last().file, QString(kClogFile));
}

// The out column says whether the statement is expected to reach the handler. The rows cross the
// two severities with rules that name the category, a wildcard or another category.
void TestClog::filtered_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("critical");
    QTest::addColumn<bool>("out");

    QTest::newRow("no rules, debug") << QString() << false << true;
    QTest::newRow("default.debug=false, debug") << "default.debug=false" << false << false;
    QTest::newRow("default.debug=false, critical") << "default.debug=false" << true << true;
    QTest::newRow("*.debug=false, debug") << "*.debug=false" << false << false;
    QTest::newRow("default.critical=false, critical") << "default.critical=false" << true << false;
    QTest::newRow("default.critical=false, debug") << "default.critical=false" << false << true;
    QTest::newRow("other category off, debug") << "other.debug=false" << false << true;
}

// A statement that the "default" category filters out composes nothing; the
// others go out exactly as Qt itself would let them.
void TestClog::filtered()
{
    QFETCH(QString, rules);
    QFETCH(bool, critical);
    QFETCH(bool, out);

    testsupport::Journal journal;
    QLoggingCategory::setFilterRules(rules);
    // Reset per row, because the counter keeps its value from earlier rows and from items().
    Counted::calls = 0;
    // The branches have no braces, so this also relies on CLOG_AT expanding to something that does
    // not capture the else.
    if (critical)
        T_CRITICAL(12) << Counted() << "x";
    else
        T_DEBUG << Counted() << "x";
    // A passed statement must format the item once, not twice; a filtered one must not format it
    // at all, which is where the cost of a disabled statement is saved.
    QCOMPARE(Counted::calls, out ? 1 : 0);
    const QString text = critical ? QStringLiteral("[exeSVC] line: 12 counted x")
                                  : QStringLiteral("[exeSVC] counted x");
    QCOMPARE(journal.texts(), out ? QStringList { text } : QStringList());
}

void TestClog::autoPrintFiltered()
{
    testsupport::Journal journal;
    QLoggingCategory::setFilterRules("default.debug=false");
    // Unfiltered, this call writes three debug lines. With the rule in force none appears, and the
    // traced function still returns its normal result.
    QCOMPARE(traced(false), 0);
    // Shows that the rule silences debug output alone and that the journal is still recording.
    T_CRITICAL(5) << "still";
    QCOMPARE(journal.texts(), QStringList { "[exeSVC] line: 5 still" });
}

// A message handler that runs out of memory: the statement returns normally
// and later statements reach the handler again.
void TestClog::badAlloc()
{
    // Created before the throwing handler is installed, so that restoring the previous handler
    // brings messages back to this journal.
    testsupport::Journal journal;
    g_throwingCalls = 0;
    const QtMessageHandler previous = qInstallMessageHandler(throwingHandler);
    T_DEBUG << "dropped";
    T_CRITICAL(9) << "dropped too";
    // Covers both of the tracer's messages. The exit message is sent from a destructor, where an
    // escaping exception would end the program, so the catch has to happen inside.
    QCOMPARE(traced(true), -1);
    qInstallMessageHandler(previous);
    // One debug statement, one critical statement, and the tracer's entry and exit lines make 4.
    // Each reached the handler although the one before it had thrown.
    QCOMPARE(g_throwingCalls, 4);

    T_DEBUG << "after";
    // The dropped texts must not turn up later; the journal holds just the line written after the
    // handler was restored.
    QCOMPARE(journal.texts(), QStringList { "[exeSVC] after" });
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestClog)
#include "tst_clog.moc"
