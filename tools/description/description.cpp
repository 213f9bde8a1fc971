/*
 * Turns the JSON description of a device into a Description, or into one error line that names the
 * file and the place of the fault. readDescription() first tries to split the module objects out
 * of the text, so that they can be parsed one at a time; where the split does not fit, or an
 * object does not parse, it starts over with a parse of the whole text. Both ways go through
 * readTop(), which hands each top-level key to its reader. The readers share one Reader, whose
 * first fault stands and stops the walk. The caller's Description is written only on success.
 */
#include "description/description.h"

#include "run/format.h"
#include "run/stages.h"

#include <platformsim/platformsim.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace zudhost {

namespace {

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    // Undefined is what a lookup of an absent key gives; it leaves the switch and reads as
    // "nothing".
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// Walks the document; the first fault wins and stops the walk.
class Reader
{
public:
    // An empty text can stand for "no fault", because fail() stores at least the colon.
    bool failed() const { return !m_fault.isEmpty(); }
    QString fault() const { return m_fault; }

    void fail(const QString& path, const QString& text)
    {
        // A later fault is dropped, so the message keeps the place where the walk first went
        // wrong.
        if (m_fault.isEmpty())
            m_fault = path + QLatin1String(": ") + text;
    }

    void wrongType(const QString& path, const char* expected, const QJsonValue& found)
    {
        // A number as the name of the third service gives "services[2].name: expected a string,
        // found a number".
        fail(path,
            QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(found)));
    }

    // Rejects keys that are not in `known`.
    bool keys(const QJsonObject& object, const QString& path, const QStringList& known)
    {
        // Stops at the first unknown key in the object's iteration order, so one message names one
        // key even if there are several.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!known.contains(it.key())) {
                fail(join(path, it.key()),
                    QStringLiteral("unknown key (known keys: %1)")
                        .arg(known.join(QLatin1String(", "))));
                return false;
            }
        }
        return true;
    }

    // Leaves *out as it was when the value has another type.
    bool string(const QJsonValue& value, const QString& path, QString* out)
    {
        if (!value.isString()) {
            wrongType(path, "a string", value);
            return false;
        }
        *out = value.toString();
        return true;
    }

    bool name(const QJsonObject& object, const QString& path, QString* out)
    {
        // The path is built up front because both faults, the missing key and the wrong type, name
        // it. An empty string passes as a name.
        const QString where = join(path, QStringLiteral("name"));
        if (!object.contains(QLatin1String("name"))) {
            fail(where, QStringLiteral("missing (every record needs a name)"));
            return false;
        }
        return string(object.value(QLatin1String("name")), where, out);
    }

    bool stringList(const QJsonValue& value, const QString& path, QStringList* out)
    {
        if (!value.isArray()) {
            wrongType(path, "an array of strings", value);
            return false;
        }
        const QJsonArray array = value.toArray();
        // Replaces what *out held, and a fault midway leaves the items read before it. That goes
        // no further, as readDescription() does not hand out a description with a fault.
        out->clear();
        out->reserve(array.size());
        for (int i = 0; i < array.size(); ++i) {
            const QJsonValue item = array.at(i);
            if (!item.isString()) { // the path only for the fault that names it
                wrongType(index(path, i), "a string", item);
                return false;
            }
            out->append(item.toString());
        }
        return true;
    }

    bool integer(const QJsonValue& value, const QString& path, int* out)
    {
        if (!value.isDouble()) {
            wrongType(path, "an integer", value);
            return false;
        }
        // JSON numbers arrive as doubles, so 3.0 passes as 3 while 3.5 is a fault. The range is
        // checked ahead of the cast, because casting a double that does not fit an int is
        // undefined behaviour.
        const double number = value.toDouble();
        if (std::floor(number) != number) {
            fail(path, QStringLiteral("expected an integer, found %1").arg(number));
            return false;
        }
        if (number < INT_MIN || number > INT_MAX) {
            fail(path,
                QStringLiteral("%1 is out of range (%2 to %3)")
                    .arg(number)
                    .arg(INT_MIN)
                    .arg(INT_MAX));
            return false;
        }
        *out = static_cast<int>(number);
        return true;
    }

    // Milliseconds: a whole, non-negative number that a timer can take.
    bool delay(const QJsonValue& value, const QString& path, qint64* out)
    {
        if (!value.isDouble()) {
            wrongType(path, "a number of milliseconds", value);
            return false;
        }
        const double number = value.toDouble();
        // The sign is checked first, so -1.5 is reported as negative and not as a fraction.
        if (number < 0) {
            fail(path, QStringLiteral("negative delay %1").arg(number));
            return false;
        }
        if (std::floor(number) != number) {
            fail(path, QStringLiteral("expected whole milliseconds, found %1").arg(number));
            return false;
        }
        // The limit is 2147483647 ms, a little under 25 days, although the result is stored in a
        // qint64.
        if (number > INT_MAX) {
            fail(path,
                QStringLiteral("delay %1 is too long (at most %2 ms)").arg(number).arg(INT_MAX));
            return false;
        }
        *out = static_cast<qint64>(number);
        return true;
    }

    bool object(const QJsonValue& value, const QString& path, QJsonObject* out)
    {
        if (!value.isObject()) {
            wrongType(path, "an object", value);
            return false;
        }
        *out = value.toObject();
        return true;
    }

    bool array(const QJsonValue& value, const QString& path, QJsonArray* out)
    {
        if (!value.isArray()) {
            wrongType(path, "an array", value);
            return false;
        }
        *out = value.toArray();
        return true;
    }

    // An object of string values, in the document's key order.
    bool stringMap(
        const QJsonValue& value, const QString& path, QList<QPair<QString, QString>>* out)
    {
        QJsonObject map;
        if (!object(value, path, &map))
            return false;
        for (auto it = map.begin(); it != map.end(); ++it) {
            QString text;
            if (!string(it.value(), join(path, it.key()), &text))
                return false;
            // Appends to what *out holds, unlike stringList(), which clears it first; the list has
            // to come in empty.
            out->append(qMakePair(it.key(), text));
        }
        return true;
    }

    static QString join(const QString& path, const QString& key)
    {
        // At the top level the path is empty and the key stands without a leading dot: "services"
        // there, but "services[0].name" for a key further down.
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }
    static QString index(const QString& path, int i)
    {
        // Counts from 0 as the JSON array does, so the fourth module is "modules[3]".
        return path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    }

private:
    // Path and text of the first fault, or empty while there is none.
    QString m_fault;
};

bool readActivities(Reader& r, const QJsonValue& value, QList<ActivityDescription>* out)
{
    QJsonArray array;
    if (!r.array(value, QStringLiteral("activities"), &array))
        return false;
    const QStringList known
        = { QStringLiteral("name"), QStringLiteral("launchName"), QStringLiteral("dependModules") };
    for (int i = 0; i < array.size(); ++i) {
        const QString path = Reader::index(QStringLiteral("activities"), i);
        QJsonObject o;
        ActivityDescription a;
        // The order of the chain matters: object() fills o, and keys() and name() then look into
        // it. A misspelt "name" is therefore reported as an unknown key and not as a missing name.
        if (!r.object(array.at(i), path, &o) || !r.keys(o, path, known)
            || !r.name(o, path, &a.name))
            return false;
        // An optional key is tested with contains() first, since an absent one would reach the
        // type check as Undefined and fail it.
        if (o.contains(QLatin1String("launchName"))
            && !r.string(o.value(QLatin1String("launchName")),
                Reader::join(path, QStringLiteral("launchName")), &a.launchName))
            return false;
        if (o.contains(QLatin1String("dependModules"))
            && !r.stringList(o.value(QLatin1String("dependModules")),
                Reader::join(path, QStringLiteral("dependModules")), &a.dependModules))
            return false;
        out->append(a);
    }
    return true;
}

// The objects of the "modules" array: from the parsed document, each dropped
// once it is read, or (for a large device, see splitModules) parsed one at a
// time from the text as it is read.
class ModuleObjects
{
public:
    explicit ModuleObjects(QJsonArray array) : m_array(std::move(array)) { }
    // Keeps the pointer and makes no copy: the text must outlive this object and stay unchanged,
    // because the spans are offsets into it.
    ModuleObjects(const QByteArray* text, QList<QPair<int, int>> spans)
        : m_text(text),
          m_spans(std::move(spans))
    {
    }
    // m_text tells the two sources apart: it is null when the objects come from a parsed array.
    int size() const { return m_text ? m_spans.size() : m_array.size(); }
    // An object of the text that does not parse gives null and leaves
    // unparsable() set.
    QJsonValue take(int i)
    {
        if (m_text) {
            // Marks the objects up to i as parsed, so that restParses() can start behind them.
            // This holds only if the indexes go up from 0 without gaps, as they do in
            // readModules().
            m_taken = i + 1;
            QJsonParseError error;
            const QJsonDocument one = QJsonDocument::fromJson(object(i), &error);
            if (error.error != QJsonParseError::NoError || !one.isObject()) {
                m_unparsable = true;
                return QJsonValue();
            }
            return one.object();
        }
        // The copy has to come first: the slot is null from the next line on, and a second take()
        // of the same index would return that null.
        const QJsonValue item = m_array.at(i);
        m_array[i] = QJsonValue();
        return item;
    }
    bool unparsable() const { return m_unparsable; }
    // Whether the objects not taken yet parse: where one does not, the text
    // is invalid JSON, which is what its reader must say.
    bool restParses() const
    {
        // Without a text the loop ends at once and the answer is true, as a parsed array has
        // nothing left to fail. With one, say modules[0] has an unknown key and modules[5] is
        // broken: the loop starts at 1 and returns false at 5, so the broken JSON is what gets
        // reported. If the fault came before the modules were reached, m_taken is 0 and the test
        // covers all of them.
        for (int i = m_taken; m_text && i < m_spans.size(); ++i) {
            QJsonParseError error;
            QJsonDocument::fromJson(object(i), &error);
            if (error.error != QJsonParseError::NoError)
                return false;
        }
        return true;
    }

private:
    QByteArray object(int i) const
    {
        // fromRawData() wraps the bytes without copying them, so the result is good only while the
        // text lives. Both callers parse it at once and do not keep it.
        const QPair<int, int>& span = m_spans.at(i);
        return QByteArray::fromRawData(m_text->constData() + span.first, span.second);
    }

    QJsonArray m_array;
    const QByteArray* m_text = nullptr;
    QList<QPair<int, int>> m_spans; // offset and length of each object
    // Index just past the last object taken from the text; it stays 0 for a parsed array.
    int m_taken = 0;
    bool m_unparsable = false;
};

// A well-formed module object, as most are, read without the paths that only
// a fault names; false for anything else, which readModules then reads with
// its checks.
bool readPlainModule(const QJsonValue& item, ModuleDescription* m)
{
    if (!item.isObject())
        return false;
    const QJsonObject o = item.toObject();
    // Counts the known keys that are present. If it equals o.size() at the end, there is no
    // unknown key: an object with name, loadName and one other key counts 2 against a size of 3
    // and is turned down.
    int keys = 0;
    auto text = [&](const char* key, QString* out) {
        const QJsonValue v = o.value(QLatin1String(key));
        // Absent is fine for the optional keys; that "name" is there is checked separately by the
        // contains() in the return expression.
        if (v.isUndefined())
            return true;
        ++keys;
        if (!v.isString())
            return false;
        *out = v.toString();
        return true;
    };
    auto texts = [&](const char* key, QStringList* out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        ++keys;
        if (!v.isArray())
            return false;
        const QJsonArray array = v.toArray();
        // Appends without clearing, so *m must come in empty, as it does from readModules().
        out->reserve(array.size());
        for (const QJsonValue& item : array) {
            if (!item.isString())
                return false;
            out->append(item.toString());
        }
        return true;
    };
    return o.contains(QLatin1String("name")) && text("name", &m->name)
        && text("loadName", &m->loadName) && texts("dependModules", &m->dependModules)
        && texts("dependServices", &m->dependServices) && keys == o.size();
}

bool readModules(Reader& r, ModuleObjects& objects, QList<ModuleDescription>* out)
{
    out->reserve(objects.size());
    const QStringList known = { QStringLiteral("name"), QStringLiteral("loadName"),
        QStringLiteral("dependModules"), QStringLiteral("dependServices") };
    for (int i = 0; i < objects.size(); ++i) {
        ModuleDescription m;
        // Taken once and kept, because take() may empty the slot: the quick and the checked
        // reading below work on the same item.
        const QJsonValue item = objects.take(i);
        // Leaves without a fault in r. readDescription() asks unparsable() itself and then parses
        // the whole text for the message.
        if (objects.unparsable())
            return false;
        if (readPlainModule(item, &m)) {
            out->append(std::move(m));
            continue;
        }
        // readPlainModule() may have filled some fields before it gave up, so the checked reading
        // starts from a fresh record. A loadName of 5 in the fourth module ends up here and is
        // reported as "modules[3].loadName: expected a string, found a number".
        m = ModuleDescription();
        const QString path = Reader::index(QStringLiteral("modules"), i);
        QJsonObject o;
        if (!r.object(item, path, &o) || !r.keys(o, path, known) || !r.name(o, path, &m.name))
            return false;
        if (o.contains(QLatin1String("loadName"))
            && !r.string(o.value(QLatin1String("loadName")),
                Reader::join(path, QStringLiteral("loadName")), &m.loadName))
            return false;
        if (o.contains(QLatin1String("dependModules"))
            && !r.stringList(o.value(QLatin1String("dependModules")),
                Reader::join(path, QStringLiteral("dependModules")), &m.dependModules))
            return false;
        if (o.contains(QLatin1String("dependServices"))
            && !r.stringList(o.value(QLatin1String("dependServices")),
                Reader::join(path, QStringLiteral("dependServices")), &m.dependServices))
            return false;
        out->append(std::move(m));
    }
    return true;
}

bool readServices(Reader& r, const QJsonValue& value, QList<ServiceDescription>* out)
{
    QJsonArray array;
    if (!r.array(value, QStringLiteral("services"), &array))
        return false;
    const QStringList known
        = { QStringLiteral("name"), QStringLiteral("startDelayMs"), QStringLiteral("runningAtMs"),
              QStringLiteral("dependentModules"), QStringLiteral("needRestart") };
    for (int i = 0; i < array.size(); ++i) {
        const QString path = Reader::index(QStringLiteral("services"), i);
        QJsonObject o;
        // Fields whose keys are absent stay as ServiceDescription initialises them.
        ServiceDescription s;
        if (!r.object(array.at(i), path, &o) || !r.keys(o, path, known)
            || !r.name(o, path, &s.name))
            return false;
        if (o.contains(QLatin1String("startDelayMs"))
            && !r.delay(o.value(QLatin1String("startDelayMs")),
                Reader::join(path, QStringLiteral("startDelayMs")), &s.startDelayMs))
            return false;
        if (o.contains(QLatin1String("runningAtMs"))
            && !r.delay(o.value(QLatin1String("runningAtMs")),
                Reader::join(path, QStringLiteral("runningAtMs")), &s.runningAtMs))
            return false;
        if (o.contains(QLatin1String("dependentModules"))) {
            // Keeps an empty list apart from an absent key: "dependentModules": [] sets the flag
            // and leaves the list empty.
            s.hasDependentModules = true;
            if (!r.stringList(o.value(QLatin1String("dependentModules")),
                    Reader::join(path, QStringLiteral("dependentModules")), &s.dependentModules))
                return false;
        }
        if (o.contains(QLatin1String("needRestart"))) {
            const QJsonValue v = o.value(QLatin1String("needRestart"));
            if (!v.isBool()) {
                r.wrongType(Reader::join(path, QStringLiteral("needRestart")), "a boolean", v);
                return false;
            }
            // Likewise, a false that is written out differs from a key that is not there.
            s.hasNeedRestart = true;
            s.needRestart = v.toBool();
        }
        out->append(s);
    }
    return true;
}

bool readPlatform(Reader& r, const QJsonValue& value, Description* d)
{
    QJsonObject o;
    const QString path = QStringLiteral("platform");
    const QStringList known = { QStringLiteral("unavailable"), QStringLiteral("appReadyResult"),
        QStringLiteral("hibernateModulesResult"), QStringLiteral("hibernateResumeModulesResult") };
    if (!r.object(value, path, &o) || !r.keys(o, path, known))
        return false;
    if (o.contains(QLatin1String("unavailable"))) {
        const QString where = Reader::join(path, QStringLiteral("unavailable"));
        if (!r.stringList(o.value(QLatin1String("unavailable")), where, &d->unavailable))
            return false;
        // A second pass over the finished list, so a wrong type anywhere in it is reported ahead
        // of an unknown name. The names are only checked here; the description keeps them as text.
        for (int i = 0; i < d->unavailable.size(); ++i) {
            if (!platformsim::componentFromName(d->unavailable.at(i), nullptr)) {
                r.fail(Reader::index(where, i),
                    QStringLiteral("unknown manager %1 (one of ModuleManager, ServiceManager, "
                                   "ActivityManager, VXPlatformControl)")
                        .arg(quoted(d->unavailable.at(i))));
                return false;
            }
        }
    }
    // Pairs each result key with the field it fills, so that they share one check. A key added
    // here has to be in `known` too, or keys() rejects it before this table is reached.
    struct
    {
        const char* key;
        int* target;
    } const results[] = { { "appReadyResult", &d->appReadyResult },
        { "hibernateModulesResult", &d->hibernateModulesResult },
        { "hibernateResumeModulesResult", &d->hibernateResumeModulesResult } };
    for (const auto& result : results) {
        const QString key = QLatin1String(result.key);
        // Takes any integer that fits an int, negative ones included; an absent key leaves the
        // field as it was.
        if (o.contains(key) && !r.integer(o.value(key), Reader::join(path, key), result.target))
            return false;
    }
    return true;
}

bool readEvents(Reader& r, const QJsonValue& value, QList<TimedEvent>* out)
{
    QJsonArray array;
    if (!r.array(value, QStringLiteral("events"), &array))
        return false;
    const QStringList known
        = { QStringLiteral("atMs"), QStringLiteral("stop"), QStringLiteral("stage") };
    for (int i = 0; i < array.size(); ++i) {
        const QString path = Reader::index(QStringLiteral("events"), i);
        QJsonObject o;
        TimedEvent e;
        if (!r.object(array.at(i), path, &o) || !r.keys(o, path, known))
            return false;
        // The time is required and is checked ahead of the kind of event, so an empty event object
        // is reported for its missing atMs.
        if (!o.contains(QLatin1String("atMs"))) {
            r.fail(Reader::join(path, QStringLiteral("atMs")), QStringLiteral("missing"));
            return false;
        }
        if (!r.delay(o.value(QLatin1String("atMs")), Reader::join(path, QStringLiteral("atMs")),
                &e.atMs))
            return false;
        const bool stop = o.contains(QLatin1String("stop"));
        const bool stage = o.contains(QLatin1String("stage"));
        // Equal means both or neither, so an event with just a time fails in the same way as one
        // with both keys.
        if (stop == stage) {
            r.fail(path, QStringLiteral("an event needs either \"stop\" or \"stage\""));
            return false;
        }
        if (stop) {
            e.kind = TimedEvent::Stop;
            if (!r.string(o.value(QLatin1String("stop")),
                    Reader::join(path, QStringLiteral("stop")), &e.service))
                return false;
        } else {
            e.kind = TimedEvent::Stage;
            QString name;
            const QString where = Reader::join(path, QStringLiteral("stage"));
            if (!r.string(o.value(QLatin1String("stage")), where, &name))
                return false;
            // From here to the end of the block, `stage` is the result of the lookup and hides the
            // bool of the same name.
            const std::optional<SvcControl::ExeStage> stage = stageFromName(name);
            if (!stage) {
                r.fail(where,
                    QStringLiteral("unknown stage %1 (one of %2)")
                        .arg(quoted(name), stageNames().join(QLatin1String(", "))));
                return false;
            }
            e.stage = *stage;
        }
        // Events keep the order of the array; they are not sorted by atMs here.
        out->append(e);
    }
    return true;
}

// A large device is mostly its module list, and parsed as one document its
// JSON takes several times the text. So the objects of the top-level
// "modules" array are found in the text, checked and later parsed one at a
// time, and the rest of the document on its own. Whatever this scan does not
// follow (another shape, an object nested deeper than a module's lists,
// invalid JSON) is left to the parse of the whole text, which then says
// exactly what it would have said anyway.
constexpr int kModuleObjectDepth = 2; // the object, and its lists of names

// The whitespace that JSON allows between tokens, which is less than the blank test in
// readDescription() accepts.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Can return t.size(), so each caller checks the bound before it looks at the character.
int skipSpace(const QByteArray& t, int i)
{
    while (i < t.size() && isSpace(t.at(i)))
        ++i;
    return i;
}

// Past the string that starts at t[i], or -1.
int skipString(const QByteArray& t, int i)
{
    const char* const text = t.constData();
    const int size = t.size();
    for (++i; i < size; ++i) {
        const char c = text[i];
        if (c == '\\')
            ++i;
        else if (c == '"')
            return i + 1;
    }
    return -1;
}

// Past the object or array that starts at t[i], or -1; *depth is the
// deepest nesting inside it.
int skipContainer(const QByteArray& t, int i, int* deepest)
{
    // Braces and brackets are counted alike, without a check that they pair up in kind. A '['
    // closed by '}' gets through here and is caught when the JSON parser reads the piece.
    const char* const text = t.constData();
    const int size = t.size();
    int depth = 0;
    *deepest = 0;
    for (; i < size; ++i) {
        const char c = text[i];
        // Strings are skipped whole, or a bracket inside a name would be counted as nesting.
        if (c == '"') {
            i = skipString(t, i);
            if (i < 0)
                return -1;
            // skipString() returns the position past the closing quote, and the loop's own ++i has
            // to land there.
            --i;
        } else if (c == '{' || c == '[') {
            *deepest = std::max(*deepest, ++depth);
        } else if (c == '}' || c == ']') {
            // Depth 0 is reached at the bracket that closes the container the scan started on.
            if (--depth == 0)
                return i + 1;
        }
    }
    return -1;
}

// Where the modules lie in the text, in byte offsets. An `open` of -1 also tells splitModules()
// that it has not met the "modules" key yet.
struct ModuleSplit
{
    int open = -1; // the array's '['
    int close = -1; // its ']'
    QList<QPair<int, int>> objects;
};

// The objects of the array that opens at t[open]; past the
// array's ']', or -1 where the array is something else.
int splitObjects(const QByteArray& t, int open, ModuleSplit* split)
{
    // Set before it is known whether the array fits. On -1 the callers give up the split
    // altogether, so a half-filled one is not used.
    split->open = open;
    int i = skipSpace(t, open + 1);
    // The empty array needs its own case, because the loop below insists on an object at the start
    // of each round. For the same reason a comma right before the ']' gives -1.
    if (i < t.size() && t.at(i) == ']') {
        split->close = i;
        return i + 1;
    }
    for (;;) {
        int depth = 0;
        if (i >= t.size() || t.at(i) != '{')
            return -1;
        // A module whose lists hold plain strings has a depth of 2: the object, then the list. A
        // list or object inside such a list makes 3, and the whole text is parsed instead.
        const int objectEnd = skipContainer(t, i, &depth);
        if (objectEnd < 0 || depth > kModuleObjectDepth)
            return -1;
        // objectEnd lies past the closing brace: an object on bytes 20 to 31 has objectEnd 32 and
        // is stored as offset 20, length 12.
        split->objects.append({ i, objectEnd - i });
        i = skipSpace(t, objectEnd);
        if (i < t.size() && t.at(i) == ']') {
            split->close = i;
            return i + 1;
        }
        if (i >= t.size() || t.at(i) != ',')
            return -1;
        i = skipSpace(t, i + 1);
    }
}

// Follows just the top level, key by key, and skips the other values without judging them. It lets
// some invalid JSON through, which parseRest() finds when it parses that text.
bool splitModules(const QByteArray& t, ModuleSplit* split)
{
    static const QByteArray modulesKey("\"modules\"");
    int i = skipSpace(t, 0);
    if (i >= t.size() || t.at(i) != '{')
        return false;
    i = skipSpace(t, i + 1);
    // An empty object has no modules to split out.
    if (i < t.size() && t.at(i) == '}')
        return false;
    for (;;) {
        if (i >= t.size() || t.at(i) != '"')
            return false;
        const int keyEnd = skipString(t, i);
        if (keyEnd < 0)
            return false;
        if (std::find(t.cbegin() + i, t.cbegin() + keyEnd, '\\') != t.cbegin() + keyEnd)
            return false; // an escaped key could be "modules" too
        // The key is compared with its quotes, as keyEnd - i spans both of them: 9 bytes for
        // "modules".
        const bool modules = keyEnd - i == modulesKey.size()
            && std::equal(modulesKey.cbegin(), modulesKey.cend(), t.cbegin() + i);
        i = skipSpace(t, keyEnd);
        if (i >= t.size() || t.at(i) != ':')
            return false;
        i = skipSpace(t, i + 1);
        if (i >= t.size())
            return false;
        int depth = 0;
        if (modules) {
            // Twice, or not an array: the whole parse says what it is.
            if (split->open >= 0 || t.at(i) != '[')
                return false;
            i = splitObjects(t, i, split);
        } else if (t.at(i) == '"') {
            i = skipString(t, i);
        } else if (t.at(i) == '{' || t.at(i) == '[') {
            i = skipContainer(t, i, &depth);
        } else {
            // A number, true, false or null runs up to the next comma, brace or space. Whether it
            // is a valid value is left to parseRest().
            while (i < t.size() && t.at(i) != ',' && t.at(i) != '}' && !isSpace(t.at(i)))
                ++i;
        }
        // Catches the -1 of splitObjects(), skipString() or skipContainer() before it is used as
        // an index.
        if (i < 0)
            return false;
        i = skipSpace(t, i);
        if (i >= t.size())
            return false;
        // Whatever follows this brace is not looked at here, but it is part of the text that
        // parseRest() parses. Without a "modules" key there was nothing to split and the answer is
        // false.
        if (t.at(i) == '}')
            return split->open >= 0;
        if (t.at(i) != ',')
            return false;
        i = skipSpace(t, i + 1);
    }
}

// The document without the module objects, which are parsed as they are
// read; false when the whole text must be parsed instead.
bool parseRest(const QByteArray& json, const ModuleSplit& split, QJsonDocument* rest)
{
    // left() keeps the text up to and including the '[', and mid() goes on from the ']'. So
    // {"modules":[{"name":"a"}],"events":[]} is parsed as {"modules":[],"events":[]}. The key
    // stays in the document, and readTop() thus still comes to the modules in their turn among the
    // other keys.
    QJsonParseError error;
    *rest = QJsonDocument::fromJson(json.left(split.open + 1) + json.mid(split.close), &error);
    return error.error == QJsonParseError::NoError;
}

// 1-based line and column (in characters) of the parser's error offset,
// which stands just past the character it choked on.
void lineAndColumn(const QByteArray& json, int offset, int* line, int* column)
{
    // Steps back onto the offending character; the bounds keep an offset of 0 at 0 and the result
    // within the text.
    offset = qBound(0, offset - 1, json.size());
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop goes back to its first
    // byte and the text before it decodes without a broken end.
    while (offset > 0 && offset < json.size() && (json.at(offset) & 0xc0) == 0x80)
        --offset; // not inside a UTF-8 sequence
    const QByteArray before = json.left(offset);
    *line = before.count('\n') + 1;
    const int lineStart = before.lastIndexOf('\n') + 1;
    *column = QString::fromUtf8(before.mid(lineStart)).size() + 1;
}

} // namespace

// Where names repeat the first one wins, as readServices() does not reject duplicates. The pointer
// leads into `services`, so it is good only while that list is left unchanged; it is null for an
// unknown name.
const ServiceDescription* Description::service(const QString& name) const
{
    for (const ServiceDescription& s : services) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

bool Description::environmentValue(const QString& name, QString* value) const
{
    // The key of its own goes before an entry of the same name in `environment`. The flag decides
    // and not the text, so an empty highPriorityActivity counts as set.
    if (hasHighPriorityActivity && name == QLatin1String("SDK_HIGH_PRIORITY_ACTIVITY")) {
        *value = highPriorityActivity;
        return true;
    }
    for (const auto& entry : environment) {
        if (entry.first == name) {
            *value = entry.second;
            return true;
        }
    }
    // *value is left alone here, so a caller can tell a variable that is not set from one that is
    // set but empty.
    return false;
}

// Keeps the order of stages::kNames, on which stageFromName() relies.
QStringList stageNames()
{
    QStringList names;
    for (const char* name : stages::kNames)
        names.append(QLatin1String(name));
    return names;
}

std::optional<SvcControl::ExeStage> stageFromName(const QString& name)
{
    // The position in the list is taken as the enum's value: the third name, index 2, becomes
    // ExeStage(2). So kNames has to follow the order of the enum, counted from 0. The comparison
    // is case-sensitive.
    const int stage = stageNames().indexOf(name);
    if (stage < 0)
        return std::nullopt;
    return SvcControl::ExeStage(stage);
}

namespace {

// The parsed document into *d; the module objects from `objects` when the
// text was split, else from the document.
void readTop(Reader& r, QJsonObject top, ModuleObjects* objects, Description* d)
{
    const QStringList known = { QStringLiteral("resumeActivity"),
        QStringLiteral("highPriorityActivity"), QStringLiteral("environment"),
        QStringLiteral("properties"), QStringLiteral("activities"), QStringLiteral("modules"),
        QStringLiteral("services"), QStringLiteral("platform"), QStringLiteral("events") };
    // Comes before any value is read, so an unknown top-level key is reported ahead of whatever
    // else is wrong in the document.
    if (!r.keys(top, QString(), known))
        return;
    // A list of its own, because take() below removes entries from `top` while the loop runs.
    const QStringList keys = top.keys(); // in the order of iteration
    for (const QString& key : keys) {
        // The readers' results are mostly not looked at below. A fault or an unparsable module is
        // noticed here, before the next key is read.
        if (r.failed() || (objects && objects->unparsable()))
            break;
        QJsonValue value = top.take(key);
        if (key == QLatin1String("resumeActivity")) {
            // The result of the read serves as the flag, so a resumeActivity that is an empty
            // string still counts as given.
            d->hasResumeActivity = r.string(value, key, &d->resumeActivity);
        } else if (key == QLatin1String("highPriorityActivity")) {
            d->hasHighPriorityActivity = r.string(value, key, &d->highPriorityActivity);
        } else if (key == QLatin1String("environment")) {
            if (r.stringMap(value, key, &d->environment)) {
                for (const auto& entry : d->environment) {
                    // Such a name could not be told apart in a NAME=value entry: the name A=B with
                    // the value C would read back as A with the value B=C.
                    if (entry.first.isEmpty() || entry.first.contains(QLatin1Char('='))) {
                        r.fail(Reader::join(key, entry.first),
                            QStringLiteral("not a valid variable name"));
                        // Leaves just this loop; the failed() test above then ends the outer one.
                        break;
                    }
                }
            }
        } else if (key == QLatin1String("properties")) {
            r.stringMap(value, key, &d->properties);
        } else if (key == QLatin1String("activities")) {
            readActivities(r, value, &d->activities);
        } else if (key == QLatin1String("modules")) {
            // With a split text, `value` is no more than the empty array that parseRest() left in
            // place; the objects come from the text.
            if (objects) {
                readModules(r, *objects, &d->modules);
            } else {
                QJsonArray array;
                if (r.array(value, key, &array)) {
                    // `value` still shares the data of the array, and is cleared before take()
                    // begins to empty the slots.
                    value = QJsonValue();
                    ModuleObjects parsed(std::move(array));
                    readModules(r, parsed, &d->modules);
                }
            }
        } else if (key == QLatin1String("services")) {
            readServices(r, value, &d->services);
        } else if (key == QLatin1String("platform")) {
            readPlatform(r, value, d);
        } else if (key == QLatin1String("events")) {
            readEvents(r, value, &d->events);
        }
    }
}

} // namespace

// Takes the text by value so that it can be let go of here once it has been parsed; a caller that
// keeps a copy keeps the bytes as well. On failure *error is set and *out is not touched.
bool readDescription(QByteArray json, const QString& fileName, Description* out, QString* error)
{
    // QByteArray::trimmed()'s whitespace, without copying the file.
    const bool blank = std::all_of(json.cbegin(), json.cend(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    });
    // Also true for a text of no bytes at all, since all_of() holds for an empty range.
    if (blank) {
        *error = QStringLiteral("%1: empty file").arg(fileName);
        return false;
    }
    // From here on the parsed values alone are read (and the text, for the
    // module objects); each is taken out of the document as it is read, so
    // memory does not hold the whole document and the description at once.
    Description d;
    Reader r;
    ModuleSplit split;
    QJsonDocument document;
    // The order is needed: parseRest() cuts the text at the offsets that splitModules() has found.
    if (splitModules(json, &split) && parseRest(json, split, &document) && document.isObject()) {
        ModuleObjects objects(&json, split.objects);
        const QJsonObject top = document.object();
        // `top` shares the parsed data and keeps it alive after the document is emptied.
        document = QJsonDocument();
        readTop(r, top, &objects, &d);
        // An object that does not parse makes the text invalid JSON, which
        // the parse of the whole text reports, whatever else is wrong.
        if (objects.unparsable() || (r.failed() && !objects.restParses())) {
            // Both must be new for the second attempt. The readers append to their lists, so what
            // they had read would show up twice, and an old fault in r would keep out the new one
            // and stop readTop() at its first key.
            d = Description();
            r = Reader();
        } else {
            // Not earlier than this: `objects` reads from json up to the restParses() call in the
            // condition above.
            json = QByteArray();
            if (r.failed()) {
                *error = fileName + QLatin1String(": ") + r.fault();
                return false;
            }
            d.fileName = fileName;
            *out = std::move(d);
            return true;
        }
    }

    // Reached when the text could not be split, or when the split reading was dropped and d and r
    // were reset.
    QJsonParseError parseError;
    document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The message takes the file:line:column form, such as "device.json:2:7: invalid JSON: "
        // and then the parser's reason.
        int line = 0, column = 0;
        lineAndColumn(json, parseError.offset, &line, &column);
        *error = QStringLiteral("%1:%2:%3: invalid JSON: %4")
                     .arg(fileName)
                     .arg(line)
                     .arg(column)
                     .arg(parseError.errorString());
        return false;
    }
    // An array at the top level is valid JSON and gets past the parser, so it has to be turned
    // down here.
    if (!document.isObject()) {
        *error
            = QStringLiteral("%1: the description must be a JSON object, found %2")
                  .arg(fileName,
                      document.isArray() ? QStringLiteral("an array") : QStringLiteral("nothing"));
        return false;
    }
    // The text is no longer needed: without ModuleObjects, readTop() takes the modules from `top`
    // like the other keys.
    json = QByteArray();
    const QJsonObject top = document.object();
    document = QJsonDocument();
    readTop(r, top, nullptr, &d);
    if (r.failed()) {
        *error = fileName + QLatin1String(": ") + r.fault();
        return false;
    }
    d.fileName = fileName;
    *out = std::move(d);
    return true;
}

} // namespace zudhost
