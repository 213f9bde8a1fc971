// The readiness check that the boot stages repeat while they wait: one
// property read per awaited service, services seen running leave the list.
#include "exesvc_svc_p.h"
#include "journal.h"

#include <platformsim/platformsim.h>

#include <QPair>
#include <QSemaphore>
#include <QThread>
#include <QVector>
#include <QtTest>

#include <memory>

using testsupport::Journal;

namespace {

using Presets = QList<QPair<QString, QString>>;

// One call of the check: the properties to set before it (an empty value
// unsets), what it returns, the list it leaves and the reads and lines it
// makes, in order.
struct Round
{
    // Presets add up over the rounds of one row, since nothing resets the platform between calls;
    // a property stays as it was until a later round changes it.
    Presets presets;
    bool result = false;
    QStringList remaining;
    QStringList lines;
};

// The record line of one property read. The default text is part of it, so a check that asked with
// another default would fail every row.
QString read(const QString& key)
{
    return QStringLiteral("property_get(\"%1\", \"stopped\")").arg(key);
}

// The line that the check writes for a service found running. The leading D marks a debug message
// in the journal's notation.
QString running(const QString& name)
{
    return QStringLiteral("D [exeSVC] \"%1\" is running").arg(name);
}

Round round(
    const Presets& presets, bool result, const QStringList& remaining, const QStringList& lines)
{
    Round r;
    r.presets = presets;
    r.result = result;
    r.remaining = remaining;
    r.lines = lines;
    return r;
}

} // namespace

// Lets Round and its vector travel through the QVariant-based test columns. The macro specialises
// a template of the global namespace, so it stands outside the unnamed one.
Q_DECLARE_METATYPE(Round)
Q_DECLARE_METATYPE(QVector<Round>)

class TestReadiness : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void notReadyValues_data();
    void notReadyValues();
    void oneEntryRemovedPerFinding();
    void lineContext();
};

void TestReadiness::check_data()
{
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QVector<Round>>("rounds");

    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const QString on = QStringLiteral("running");

    QTest::newRow("empty list: ready at once, nothing read")
        << QStringList() << QVector<Round> { round({}, true, {}, {}) };

    // The first call removes a, so the second reads only b. A check that started over with the
    // full list would show a read of a again.
    QTest::newRow("one running and one not, then the other")
        << QStringList { a, b }
        << QVector<Round> { round({ { a, on } }, false, { b }, { read(a), running(a), read(b) }),
               round({ { b, on } }, true, {}, { read(b), running(b) }) };

    QTest::newRow("unset property counts as stopped")
        << QStringList { a } << QVector<Round> { round({}, false, { a }, { read(a) }) };

    // The reads follow the list, c before a and b, and not the sorted order of the names.
    QTest::newRow("all running in one pass, in list order")
        << QStringList { QStringLiteral("c"), a, b }
        << QVector<Round> { round({ { a, on }, { b, on }, { QStringLiteral("c"), on } }, true, {},
               { read(QStringLiteral("c")), running(QStringLiteral("c")), read(a), running(a),
                   read(b), running(b) }) };

    // Removing b moves c into its position. The read of c proves that the walk does not step over
    // the entry that follows a removed one.
    QTest::newRow("the rest keeps its order")
        << QStringList { a, b, QStringLiteral("c"), QStringLiteral("d") }
        << QVector<Round> { round({ { b, on }, { QStringLiteral("d"), on } }, false,
               { a, QStringLiteral("c") },
               { read(a), read(b), running(b), read(QStringLiteral("c")), read(QStringLiteral("d")),
                   running(QStringLiteral("d")) }) };

    // Each entry is read on its own even if the name was found running a moment before, hence two
    // reads and two lines.
    QTest::newRow("name twice: both read in one pass, both removed")
        << QStringList { a, a }
        << QVector<Round> { round(
               { { a, on } }, true, {}, { read(a), running(a), read(a), running(a) }) };

    QTest::newRow("name twice around one that is not running")
        << QStringList { a, b, a }
        << QVector<Round> { round({ { a, on } }, false, { b },
               { read(a), running(a), read(b), read(a), running(a) }) };

    // Once removed, a is out of the wait: neither "stopped" in the second round nor the unset in
    // the third brings it back or causes a read.
    QTest::newRow("seen running, then stopped again: stays removed")
        << QStringList { a, b }
        << QVector<Round> { round({ { a, on } }, false, { b }, { read(a), running(a), read(b) }),
               round({ { a, QStringLiteral("stopped") } }, false, { b }, { read(b) }),
               round({ { a, QString() }, { b, on } }, true, {}, { read(b), running(b) }) };

    QTest::newRow("empty name is read like any other")
        << QStringList { QString() }
        << QVector<Round> { round({}, false, { QString() }, { read(QString()) }) };

    // The blank is part of the key, so " a" is looked up as such and the running "a" does not
    // satisfy it.
    QTest::newRow("names are not trimmed")
        << QStringList { QStringLiteral(" a") }
        << QVector<Round> { round(
               { { a, on } }, false, { QStringLiteral(" a") }, { read(QStringLiteral(" a")) }) };

    const QString umlaut = QString::fromUtf8("dienst.\xc3\xbc");
    QTest::newRow("key handed over as UTF-8") << QStringList {
        umlaut
    } << QVector<Round> { round({ { umlaut, on } }, true, {}, { read(umlaut), running(umlaut) }) };
}

void TestReadiness::check()
{
    QFETCH(QStringList, services);
    QFETCH(QVector<Round>, rounds);

    Journal journal;
    // Building the worker already writes lines and makes calls of its own, so the journal has to
    // be cleared before the check is observed.
    ExeSvcControl worker;

    // The check edits the list it is given. The copy carries what is left from one round into the
    // next, as in a caller that keeps waiting.
    QStringList list = services;
    for (int i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds.at(i);
        for (const auto& preset : r.presets)
            platformsim::presetProperty(preset.first, preset.second);
        // Clearing drops only what was recorded; the presets made just above stay in force for the
        // call.
        journal.clear();

        const bool result = worker._checkServiceState(list);

        // Kept in a variable because QVERIFY2 gets a bare pointer into it; the text names the
        // round that failed.
        const QByteArray where = QByteArray("call ") + QByteArray::number(i + 1);
        QVERIFY2(result == r.result, where.constData());
        QCOMPARE(list, r.remaining);
        // Reads and messages are compared as one sequence, so a line written before its read, or
        // after the next one, fails too.
        QCOMPARE(journal.lines(Journal::Everything), r.lines);
    }
}

void TestReadiness::notReadyValues_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("stopped") << QStringLiteral("stopped");
    QTest::newRow("capital first letter") << QStringLiteral("Running");
    QTest::newRow("all capitals") << QStringLiteral("RUNNING");
    QTest::newRow("trailing blank") << QStringLiteral("running ");
    QTest::newRow("leading blank") << QStringLiteral(" running");
    QTest::newRow("trailing line feed") << QStringLiteral("running\n");
    QTest::newRow("prefix of running") << QStringLiteral("runnin");
    QTest::newRow("longer than running") << QStringLiteral("running1");
    QTest::newRow("another state") << QStringLiteral("restarting");
}

// Only the exact text counts: anything else leaves the service awaited and
// writes nothing.
void TestReadiness::notReadyValues()
{
    QFETCH(QString, value);

    Journal journal;
    ExeSvcControl worker;
    platformsim::presetProperty(QStringLiteral("svc"), value);
    journal.clear();

    QStringList list { QStringLiteral("svc") };
    QVERIFY(!worker._checkServiceState(list));
    QCOMPARE(list, QStringList { QStringLiteral("svc") });
    // The single read is the whole record: a service that is not ready gets no line.
    QCOMPARE(journal.lines(Journal::Everything), QStringList { read(QStringLiteral("svc")) });

    // A second call reads it again.
    QVERIFY(!worker._checkServiceState(list));
    // The count runs from the clear above, one read for each of the two calls.
    QCOMPARE(journal.count(QStringLiteral("property_get")), 2);
}

// A name that stands twice and stops between its two reads of one pass:
// only the entry that was found running leaves the list.
void TestReadiness::oneEntryRemovedPerFinding()
{
    Journal journal;
    ExeSvcControl worker;
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));

    // The observer may not call into the stand-in platform: during the first
    // read it hands over to a helper thread, which stops "a", and waits.
    QSemaphore firstRead;
    // Both semaphores start at zero, so each acquire blocks until the other thread has done its
    // part.
    QSemaphore changed;
    int reads = 0;
    // The type is tested before the counter is raised, so only property reads count. It is
    // registered after the worker was built, so the first one counted is the first read of the
    // check.
    const int observer = platformsim::addCallObserver([&](const platformsim::Call& call) {
        if (call.api == QLatin1String("property_get") && ++reads == 1) {
            firstRead.release();
            changed.acquire();
        }
    });
    // The helper must be running before the check starts, or the observer would wait for ever. It
    // changes "a" between the two reads of the same pass.
    std::unique_ptr<QThread> helper(QThread::create([&] {
        firstRead.acquire();
        platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("stopped"));
        changed.release();
    }));
    helper->start();
    journal.clear();

    QStringList list { QStringLiteral("a"), QStringLiteral("a") };
    // The result is stored and judged only after the observer is removed and the helper joined. A
    // failing macro returns at once and would leave an observer that refers to dead locals.
    const bool result = worker._checkServiceState(list);
    platformsim::removeCallObserver(observer);
    QVERIFY(helper->wait());

    QVERIFY(!result);
    // The first read found "a" running and the second found it stopped, so one of two equal
    // entries must stay. Removing by name would empty the list.
    QCOMPARE(list, QStringList { QStringLiteral("a") });
    QCOMPARE(journal.lines(Journal::Everything),
        (QStringList {
            read(QStringLiteral("a")), running(QStringLiteral("a")), read(QStringLiteral("a")) }));
}

void TestReadiness::lineContext()
{
    Journal journal;
    ExeSvcControl worker;
    platformsim::presetProperty(QStringLiteral("a"), QStringLiteral("running"));
    journal.clear();

    QStringList list { QStringLiteral("a") };
    QVERIFY(worker._checkServiceState(list));

    const QList<testsupport::Message> messages = journal.messages();
    QCOMPARE(messages.size(), 1);
    const testsupport::Message& m = messages.first();
    QCOMPARE(m.type, QtDebugMsg);
    // The line number in the message context is part of the expected output, so the number
    // reported for this message has to stay 714 when code around it moves.
    QCOMPARE(m.line, 714);
    QCOMPARE(m.function, QStringLiteral("bool ExeSvcControl::_checkServiceState(QStringList&)"));
    QCOMPARE(m.category, QStringLiteral("default"));
    // Only the start of the path is compared, so the test does not depend on the rest of the file
    // name.
    QVERIFY2(m.file.startsWith(QLatin1String("src/exesvc_svc")), qPrintable(m.file));
    QCOMPARE(m.text, QStringLiteral("[exeSVC] \"a\" is running"));

    // The read hands over the key and the default text "stopped".
    const QList<platformsim::Call> reads = journal.calls(QStringLiteral("property_get"));
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads.first().args, (QVariantList { QStringLiteral("a"), QStringLiteral("stopped") }));
}

QTEST_GUILESS_MAIN(TestReadiness)
#include "tst_readiness.moc"
