// The stand-in property store: the device's rules for keys and values,
// reads into fixed buffers, the simulation's failures and watchers, the call
// record and concurrent use.
#include <cutils/properties.h>

#include "journal.h"

#include <QScopeGuard>
#include <QThread>
#include <QtTest>
#include <cstring>

namespace {

// The value buffer a caller hands over, with guard bytes behind it that
// property_get must never touch.
struct Buffer
{
    // An overrun of up to 16 bytes past the value area lands in these bytes of the same object,
    // where guardIntact can see it, and not in a neighbouring variable.
    static constexpr int guard = 16;
    char bytes[PROPERTY_VALUE_MAX + guard];

    // The value area is filled as well, so the buffer holds no NUL at the start: a terminator that
    // a test finds later was written by property_get.
    Buffer() { std::memset(bytes, 'X', sizeof bytes); }
    // Finds an overrun only when the stray byte differs from 'X', so test values must not contain
    // that letter. The rows of get_data use 'v', 'd' and plain words.
    bool guardIntact() const
    {
        for (int i = PROPERTY_VALUE_MAX; i < PROPERTY_VALUE_MAX + guard; ++i) {
            if (bytes[i] != 'X')
                return false;
        }
        return true;
    }
};

// Takes the key and the value as NUL-terminated text. An empty QByteArray still yields a valid
// pointer to "", so this helper cannot pass a null pointer; nullArguments calls property_set
// directly for that.
int setProp(const QByteArray& key, const QByteArray& value)
{
    return property_set(key.constData(), value.constData());
}

// The default "stopped" makes an unset key visible in the result without a second query. The
// returned length is dropped here; get() is the test that checks it.
QByteArray getProp(const QByteArray& key, const char* defaultValue = "stopped")
{
    Buffer buffer;
    property_get(key.constData(), buffer.bytes, defaultValue);
    return QByteArray(buffer.bytes);
}

} // namespace

class TestProperties : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void valueLength_data();
    void valueLength();
    void readOnlyOnce_data();
    void readOnlyOnce();
    void emptyValueUnsets();
    void nullArguments();
    void get_data();
    void get();
    void failNextSets();
    void failSetsOfKey();
    void watchers();
    void callRecord();
    void resetClears();
    void concurrentUse();
};

void TestProperties::keys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("result");

    QTest::newRow("plain") << QByteArray("svc") << 0;
    QTest::newRow("dotted") << QByteArray("persist.sys.a") << 0;
    // Covers both letter cases, a digit and the marks dot, hyphen, underscore, colon and at sign
    // in one key, so that dropping one of them from the accepted set fails this row.
    QTest::newRow("every allowed character") << QByteArray("aZ09.b-c_d:e@f") << 0;
    QTest::newRow("single character") << QByteArray("x") << 0;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("leading dot") << QByteArray(".svc") << -1;
    QTest::newRow("trailing dot") << QByteArray("svc.") << -1;
    QTest::newRow("only a dot") << QByteArray(".") << -1;
    // The prefix alone ends in a dot, so it is refused like "svc." and gives no read-only key with
    // an empty rest.
    QTest::newRow("ro. alone") << QByteArray("ro.") << -1;
    QTest::newRow("double dot") << QByteArray("a..b") << -1;
    QTest::newRow("path") << QByteArray("a/b") << -1;
    QTest::newRow("parent path") << QByteArray("../etc") << -1;
    QTest::newRow("blank") << QByteArray("a b") << -1;
    QTest::newRow("tab") << QByteArray("a\tb") << -1;
    QTest::newRow("star") << QByteArray("a*") << -1;
    QTest::newRow("dollar") << QByteArray("$a") << -1;
    QTest::newRow("plus") << QByteArray("a+b") << -1;
    QTest::newRow("quote") << QByteArray("a\"b") << -1;
    QTest::newRow("non-ASCII") << QByteArray("caf\xc3\xa9") << -1;
}

// Checks each key three ways: the result of the set, the store itself and a read through the C
// function. A refused key must leave no entry, so its read gives the default "stopped".
void TestProperties::keys()
{
    QFETCH(QByteArray, key);
    QFETCH(int, result);

    // A new journal resets the simulated platform, so each row starts with no properties and no
    // failures left from the row before.
    testsupport::Journal journal;
    QCOMPARE(setProp(key, "running"), result);
    QCOMPARE(platformsim::hasProperty(QString::fromUtf8(key)), result == 0);
    QCOMPARE(getProp(key), result == 0 ? QByteArray("running") : QByteArray("stopped"));
}

void TestProperties::valueLength_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("result");

    // The limit counts the terminating NUL: with PROPERTY_VALUE_MAX at 92, the longest value that
    // fits a caller's buffer has 91 bytes.
    const QByteArray longest(PROPERTY_VALUE_MAX - 1, 'v');
    const QByteArray tooLong(PROPERTY_VALUE_MAX, 'v');
    QByteArray wide; // 92 bytes of two-byte characters
    // 46 rounds of two bytes give 92 bytes but only 46 characters. The row that uses it fails if
    // the limit is ever counted in characters instead of bytes.
    for (int i = 0; i < PROPERTY_VALUE_MAX / 2; ++i)
        wide += "\xc3\xa9";

    QTest::newRow("91 bytes") << QByteArray("svc") << longest << 0;
    QTest::newRow("92 bytes") << QByteArray("svc") << tooLong << -1;
    QTest::newRow("200 bytes") << QByteArray("svc") << QByteArray(200, 'v') << -1;
    QTest::newRow("92 bytes in 46 characters") << QByteArray("svc") << wide << -1;
    // Keys that start with "ro." are exempt from the length limit, while the same 92 bytes are
    // refused for "svc".
    QTest::newRow("ro., 92 bytes") << QByteArray("ro.long") << tooLong << 0;
    QTest::newRow("ro., 200 bytes") << QByteArray("ro.long") << QByteArray(200, 'v') << 0;
    // The exemption hangs on the dot: "ro_long" is an ordinary key and keeps the limit.
    QTest::newRow("ro-prefix without dot, 92 bytes") << QByteArray("ro_long") << tooLong << -1;
}

void TestProperties::valueLength()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(int, result);

    testsupport::Journal journal;
    QCOMPARE(setProp(key, value), result);
    QCOMPARE(platformsim::hasProperty(QString::fromUtf8(key)), result == 0);
    // Compares through propertyValue, because getProp reads into a 92-byte buffer and would cut
    // the 200-byte value to 91 bytes.
    if (result == 0)
        QCOMPARE(platformsim::propertyValue(QString::fromUtf8(key)).toUtf8(), value);
}

// Every row starts from a first set to "1", made in the test body. The columns give the second
// value, its result and what a read finds afterwards.
void TestProperties::readOnlyOnce_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("secondResult");
    QTest::addColumn<QByteArray>("final");

    QTest::newRow("ro., same value")
        << QByteArray("ro.sdkstep1.start") << QByteArray("1") << -1 << QByteArray("1");
    QTest::newRow("ro., other value")
        << QByteArray("ro.sdkstep1.start") << QByteArray("2") << -1 << QByteArray("1");
    // An empty value unsets a writable key, but a read-only key that has a value refuses this too
    // and keeps "1".
    QTest::newRow("ro., emptied") << QByteArray("ro.sdkstep1.start") << QByteArray("") << -1
                                  << QByteArray("1");
    QTest::newRow("writable, other value")
        << QByteArray("sdkstep1.start") << QByteArray("2") << 0 << QByteArray("2");
    // Only a leading "ro." makes a key read-only; the same letters further in have no effect.
    QTest::newRow("ro inside the key")
        << QByteArray("a.ro.b") << QByteArray("2") << 0 << QByteArray("2");
}

void TestProperties::readOnlyOnce()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, second);
    QFETCH(int, secondResult);
    QFETCH(QByteArray, final);

    testsupport::Journal journal;
    QCOMPARE(setProp(key, "1"), 0);
    QCOMPARE(setProp(key, second), secondResult);
    QCOMPARE(getProp(key), final);
    // A third set shows that the refusal lasts: a read-only key still gives -1 after one refused
    // attempt, and a writable key still takes new values.
    QCOMPARE(setProp(key, "3"), key.startsWith("ro.") ? -1 : 0);
}

void TestProperties::emptyValueUnsets()
{
    testsupport::Journal journal;
    QCOMPARE(setProp("svc", "running"), 0);
    QVERIFY(platformsim::hasProperty("svc"));
    // Unsetting counts as success. The key is then absent, not present with an empty value, which
    // is why the read below falls back to the default.
    QCOMPARE(setProp("svc", ""), 0);
    QVERIFY(!platformsim::hasProperty("svc"));
    QCOMPARE(getProp("svc"), QByteArray("stopped"));

    // A preset with an empty value unsets as well.
    platformsim::presetProperty("svc", "running");
    QCOMPARE(getProp("svc"), QByteArray("running"));
    platformsim::presetProperty("svc", "");
    QVERIFY(!platformsim::hasProperty("svc"));
    // A read-only key that was only preset is set: it cannot be set again.
    platformsim::presetProperty("ro.preset", "1");
    QCOMPARE(setProp("ro.preset", "2"), -1);
    QCOMPARE(platformsim::propertyValue("ro.preset"), QStringLiteral("1"));
}

void TestProperties::nullArguments()
{
    testsupport::Journal journal;
    QCOMPARE(property_set(nullptr, "1"), -1);
    QCOMPARE(property_set("svc", nullptr), 0); // as an empty value: unset
    QVERIFY(!platformsim::hasProperty("svc"));

    Buffer buffer;
    // With the key unset and no default, the result is an empty string of length 0. The buffer was
    // full of 'X', so the NUL checked next comes from this call.
    QCOMPARE(property_get("svc", buffer.bytes, nullptr), 0);
    QCOMPARE(buffer.bytes[0], '\0');
    // A null key is answered like an unset one: the default is copied and its length returned, 7
    // for "stopped".
    QCOMPARE(property_get(nullptr, buffer.bytes, "stopped"), 7);
    QCOMPARE(QByteArray(buffer.bytes), QByteArray("stopped"));
}

void TestProperties::get_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("defaultValue");
    QTest::addColumn<QByteArray>("read");

    const QByteArray longest(PROPERTY_VALUE_MAX - 1, 'v');
    QTest::newRow("set") << true << QByteArray("running") << QByteArray("stopped")
                         << QByteArray("running");
    QTest::newRow("unset") << false << QByteArray() << QByteArray("stopped")
                           << QByteArray("stopped");
    QTest::newRow("unset, empty default")
        << false << QByteArray() << QByteArray("") << QByteArray("");
    QTest::newRow("91 bytes") << true << longest << QByteArray("stopped") << longest;
    // A stored value can be longer than a caller's buffer, as valueLength shows for "ro." keys.
    // The read then cuts it: 200 bytes become 91 and a NUL.
    QTest::newRow("stored longer than the buffer")
        << true << QByteArray(200, 'v') << QByteArray("stopped") << longest;
    // The default goes through the same limit as a stored value: 150 bytes are cut to 91.
    QTest::newRow("default longer than the buffer")
        << false << QByteArray() << QByteArray(150, 'd') << QByteArray(PROPERTY_VALUE_MAX - 1, 'd');
}

// Always NUL-terminated inside the caller's PROPERTY_VALUE_MAX bytes; the
// result is the length of what was written.
void TestProperties::get()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, defaultValue);
    QFETCH(QByteArray, read);

    testsupport::Journal journal;
    if (present)
        platformsim::presetProperty("ro.key", QString::fromUtf8(stored));

    Buffer buffer;
    const int length = property_get("ro.key", buffer.bytes, defaultValue.constData());
    QCOMPARE(length, read.size());
    QVERIFY(length < PROPERTY_VALUE_MAX);
    // The returned length is also the index of the terminator. Together with the check above it
    // proves that the NUL lies inside the value area.
    QCOMPARE(buffer.bytes[length], '\0');
    QCOMPARE(QByteArray(buffer.bytes), read);
    QVERIFY(buffer.guardIntact());
}

// The failure count belongs to the platform, not to a key: each set uses up one failure, whichever
// key it names.
void TestProperties::failNextSets()
{
    testsupport::Journal journal;
    platformsim::failNextPropertySets(2);
    QCOMPARE(setProp("a", "1"), -1);
    QCOMPARE(setProp("ro.b", "1"), -1);
    QVERIFY(!platformsim::hasProperty("a"));
    QVERIFY(!platformsim::hasProperty("ro.b"));
    QCOMPARE(setProp("ro.b", "1"), 0); // a refused ro. set leaves it settable
    QCOMPARE(setProp("a", "1"), 0);

    // Reads do not use up the failures.
    platformsim::failNextPropertySets(1);
    QCOMPARE(getProp("a"), QByteArray("1"));
    QCOMPARE(setProp("a", "2"), -1);
    QCOMPARE(getProp("a"), QByteArray("1"));
    QCOMPARE(setProp("a", "2"), 0);

    platformsim::failNextPropertySets(3);
    // A new count replaces the old one and is not added to it, so 0 cancels the three pending
    // failures and the next set succeeds.
    platformsim::failNextPropertySets(0);
    QCOMPARE(setProp("a", "3"), 0);

    // Sets that were made to fail are recorded like the others, so seven lines stand here. The two
    // reads of "a" are left out, because the Calls selection does not include property reads.
    QCOMPARE(journal.lines(testsupport::Journal::Calls),
        (QStringList { "property_set(\"a\", \"1\")", "property_set(\"ro.b\", \"1\")",
            "property_set(\"ro.b\", \"1\")", "property_set(\"a\", \"1\")",
            "property_set(\"a\", \"2\")", "property_set(\"a\", \"2\")",
            "property_set(\"a\", \"3\")" }));
    QList<int> results;
    for (const platformsim::Call& call : journal.calls("property_set"))
        results << call.result.toInt();
    QCOMPARE(results, (QList<int> { -1, -1, 0, 0, -1, 0, 0 }));
}

// A failure bound to a key lasts until it is lifted, however many sets are tried, and leaves other
// keys alone.
void TestProperties::failSetsOfKey()
{
    testsupport::Journal journal;
    platformsim::failPropertySets("ro.sdklate.start");
    QCOMPARE(setProp("ro.sdklate.start", "1"), -1);
    QCOMPARE(setProp("ro.sdklate.start", "1"), -1);
    QCOMPARE(setProp("ro.systemstartup.done", "1"), 0);
    QVERIFY(!platformsim::hasProperty("ro.sdklate.start"));

    // Passing false lifts the failure. The first set after it succeeds although the key is
    // read-only, because the refused attempts stored nothing.
    platformsim::failPropertySets("ro.sdklate.start", false);
    QCOMPARE(setProp("ro.sdklate.start", "1"), 0);
    QCOMPARE(platformsim::propertyValue("ro.sdklate.start"), QStringLiteral("1"));
}

void TestProperties::watchers()
{
    testsupport::Journal journal;
    // The lists are declared before the scope guard below, so the guard is destroyed first and
    // unregisters the watchers while the lists they write to still exist.
    QStringList seen;
    const int id = platformsim::addPropertyWatcher(
        [&seen](const QString& key, const QString& value) { seen << key + '=' + value; });
    QStringList second;
    const int other = platformsim::addPropertyWatcher(
        [&second](const QString& key, const QString&) { second << key; });
    // Watchers outlive a reset: never leave one behind on a failure.
    const auto unwatch = qScopeGuard([id, other] {
        // When the test passes, both ids were already removed in the body, so removal has to
        // accept an id that is no longer registered.
        platformsim::removePropertyWatcher(id);
        platformsim::removePropertyWatcher(other);
    });

    QCOMPARE(setProp("svc", "running"), 0);
    QCOMPARE(setProp("bad..key", "x"), -1);
    QCOMPARE(setProp("ro.x", "1"), 0);
    QCOMPARE(setProp("ro.x", "2"), -1);
    QCOMPARE(setProp("svc", ""), 0);
    platformsim::presetProperty("preset", "1"); // presets bypass the watchers
    platformsim::removePropertyWatcher(other);
    QCOMPARE(setProp("svc", "stopped"), 0);
    platformsim::removePropertyWatcher(id);
    QCOMPARE(setProp("svc", "running"), 0);

    // Seven sets are made. Two are refused and the last comes after the removal, which leaves
    // four. Unsetting is reported too, with an empty value, as "svc=".
    QCOMPARE(seen, (QStringList { "svc=running", "ro.x=1", "svc=", "svc=stopped" }));
    // This watcher was removed before "svc" was set to "stopped", so it saw only the first three
    // accepted sets.
    QCOMPARE(second, (QStringList { "svc", "ro.x", "svc" }));
}

// Every set and every read lands in the call record, in order, with the
// arguments, the result and the calling thread.
void TestProperties::callRecord()
{
    testsupport::Journal journal;
    QCOMPARE(setProp("svc", "running"), 0);
    QCOMPARE(getProp("svc"), QByteArray("running"));
    QCOMPARE(getProp("other"), QByteArray("stopped"));
    QCOMPARE(setProp("a..b", "1"), -1);

    QCOMPARE(journal.lines(testsupport::Journal::Calls),
        (QStringList {
            "property_set(\"svc\", \"running\")",
            "property_set(\"a..b\", \"1\")",
        }));
    // Adding PropertyReads to the selection brings the reads in at their place between the sets,
    // so one record serves both views.
    QCOMPARE(journal.lines(testsupport::Journal::Calls | testsupport::Journal::PropertyReads),
        (QStringList { "property_set(\"svc\", \"running\")", "property_get(\"svc\", \"stopped\")",
            "property_get(\"other\", \"stopped\")", "property_set(\"a..b\", \"1\")" }));

    const QList<platformsim::Call> calls = journal.calls();
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.at(0).result, QVariant(0));
    // For a read, the recorded result is the text handed to the caller, not the length that
    // property_get returns.
    QCOMPARE(calls.at(1).result, QVariant(QStringLiteral("running")));
    QCOMPARE(calls.at(2).result, QVariant(QStringLiteral("stopped")));
    QCOMPARE(calls.at(3).result, QVariant(-1));
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).thread, QThread::currentThreadId());
        // Sequence numbers must rise strictly. Gaps are allowed, so the test does not depend on
        // what else takes a number.
        if (i)
            QVERIFY(calls.at(i).seq > calls.at(i - 1).seq);
    }
}

void TestProperties::resetClears()
{
    {
        // This journal lives in its own block so that it is gone before the second one is built;
        // what it leaves behind is what the second must clear.
        testsupport::Journal journal;
        QCOMPARE(setProp("ro.once", "1"), 0);
        QCOMPARE(setProp("svc", "running"), 0);
        platformsim::failNextPropertySets(5);
        platformsim::failPropertySets("k");
    }
    testsupport::Journal journal; // resets the stand-in platform
    QVERIFY(!platformsim::hasProperty("ro.once"));
    QVERIFY(!platformsim::hasProperty("svc"));
    // Succeeds only if the reset cleared both the read-only value and the five pending failures.
    // The set of "k" below does the same for the failure bound to a key.
    QCOMPARE(setProp("ro.once", "1"), 0);
    QCOMPARE(setProp("k", "1"), 0);
}

// Two threads set and read at once; every call is answered and recorded.
void TestProperties::concurrentUse()
{
    testsupport::Journal journal;
    const int rounds = 500;

    // Each thread writes only its own key, so a read of that key right after the set must give
    // exactly the value just written. Mismatches are counted, because a failed QCOMPARE in here
    // would only return from the lambda.
    auto work = [rounds](const QByteArray& own, const QByteArray& other, QAtomicInt* bad) {
        for (int i = 0; i < rounds; ++i) {
            const QByteArray value = QByteArray::number(i);
            if (setProp(own, value) != 0)
                bad->ref();
            if (getProp(own) != value)
                bad->ref();
            const QByteArray seen = getProp(other, "none");
            bool ok = false;
            // The other thread's key is either still unset, which reads as "none", or holds a
            // whole number. The comma makes toInt fill ok before it is tested.
            if (seen != "none" && (seen.toInt(&ok), !ok))
                bad->ref();
        }
    };
    // Both threads hold a pointer to this counter on the stack, so they must be joined before the
    // function returns.
    QAtomicInt bad;
    QThread* one = QThread::create(work, QByteArray("svc.one"), QByteArray("svc.two"), &bad);
    QThread* two = QThread::create(work, QByteArray("svc.two"), QByteArray("svc.one"), &bad);
    one->start();
    two->start();
    QVERIFY(one->wait());
    QVERIFY(two->wait());
    delete one;
    delete two;

    QCOMPARE(bad.loadRelaxed(), 0);
    QCOMPARE(platformsim::propertyValue("svc.one"), QString::number(rounds - 1));
    QCOMPARE(platformsim::propertyValue("svc.two"), QString::number(rounds - 1));
    QCOMPARE(journal.count("property_set"), 2 * rounds);
    // A round makes one set and two reads in each thread: 2 * 500 = 1000 sets and 4 * 500 = 2000
    // reads. A lost record shows up as a lower count.
    QCOMPARE(journal.count("property_get"), 4 * rounds);
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestProperties)
#include "tst_properties.moc"
