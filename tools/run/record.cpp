/*
 * Converts a run's records to JSON objects and back. toJson() writes the time, thread and kind of
 * a record and then only the fields its kind uses; fromJson() checks kind and time first, refuses
 * what cannot be a record and gives defaults to other absent fields. Both directions spell kinds,
 * levels and threads with the same words, so a word changed on one side must change on the other.
 */
#include "run/record.h"

#include <QJsonArray>
#include <QJsonValue>

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zudhost {

// Other leaves the switch for the shared return, so a value outside the enum reads as "other" too.
QString threadLabelName(ThreadLabel thread)
{
    switch (thread) {
    case ThreadLabel::Host: return QStringLiteral("host");
    case ThreadLabel::Worker: return QStringLiteral("worker");
    case ThreadLabel::Other: break;
    }
    return QStringLiteral("other");
}

// A type not listed falls back to "debug", the level fromJson() also takes for a word it does not
// know.
QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("debug");
    case QtInfoMsg: return QStringLiteral("info");
    case QtWarningMsg: return QStringLiteral("warning");
    case QtCriticalMsg: return QStringLiteral("critical");
    case QtFatalMsg: return QStringLiteral("fatal");
    }
    return QStringLiteral("debug");
}

QJsonObject toJson(const Record& r)
{
    QJsonObject o;
    // Kept to three decimals of a millisecond: 12.34567 is scaled to 12345.67, rounded to 12346
    // and written as 12.346. A time read back can differ from the recorded one by that much.
    o.insert(QStringLiteral("t"), std::round(r.t * 1000.0) / 1000.0);
    o.insert(QStringLiteral("thread"), threadLabelName(r.thread));
    switch (r.kind) {
    case Record::Log:
        o.insert(QStringLiteral("kind"), QStringLiteral("log"));
        o.insert(QStringLiteral("level"), levelName(r.level));
        o.insert(QStringLiteral("text"), r.text);
        o.insert(QStringLiteral("file"), r.file);
        o.insert(QStringLiteral("line"), r.line);
        o.insert(QStringLiteral("function"), r.function);
        o.insert(QStringLiteral("category"), r.category);
        break;
    case Record::Call: {
        o.insert(QStringLiteral("kind"), QStringLiteral("call"));
        o.insert(QStringLiteral("api"), r.api);
        QJsonArray args;
        for (const QVariant& arg : r.args)
            args.append(QJsonValue::fromVariant(arg));
        o.insert(QStringLiteral("args"), args);
        // An operation that returns nothing leaves the key out; fromJson() tests for the key, so
        // the result is still invalid after a round trip.
        if (r.result.isValid())
            o.insert(QStringLiteral("result"), QJsonValue::fromVariant(r.result));
        break;
    }
    case Record::Signal:
        o.insert(QStringLiteral("kind"), QStringLiteral("signal"));
        o.insert(QStringLiteral("name"), r.name);
        if (r.stage)
            o.insert(QStringLiteral("stage"), int(*r.stage));
        break;
    case Record::Service:
        o.insert(QStringLiteral("kind"), QStringLiteral("service"));
        o.insert(QStringLiteral("name"), r.name);
        o.insert(QStringLiteral("state"), r.state);
        break;
    case Record::Stage:
        o.insert(QStringLiteral("kind"), QStringLiteral("stage"));
        o.insert(QStringLiteral("name"), r.name);
        // Without this key fromJson() refuses a stage mark, while it accepts a signal that has
        // none.
        if (r.stage)
            o.insert(QStringLiteral("stage"), int(*r.stage));
        o.insert(QStringLiteral("phase"), r.phase);
        o.insert(QStringLiteral("request"), r.request);
        break;
    }
    return o;
}

bool fromJson(const QJsonObject& o, Record* record)
{
    // The index found here is cast to Record::Kind below, so the order must follow the enum:
    // "signal" at index 2 becomes Record::Signal. A new kind needs the same position in both.
    static const QStringList kinds = { QStringLiteral("log"), QStringLiteral("call"),
        QStringLiteral("signal"), QStringLiteral("service"), QStringLiteral("stage") };
    static const QStringList levels = { QStringLiteral("debug"), QStringLiteral("warning"),
        QStringLiteral("critical"), QStringLiteral("fatal"), QStringLiteral("info") };
    const int kind = kinds.indexOf(o.value(QLatin1String("kind")).toString());
    // An absent kind reads as an empty string, which the list does not hold, so it is refused like
    // an unknown word.
    if (kind < 0 || !o.value(QLatin1String("t")).isDouble())
        return false;
    // Filled locally and copied out only at the end, so the caller's record is untouched when
    // false is returned.
    Record r;
    r.t = o.value(QLatin1String("t")).toDouble();
    const QString thread = o.value(QLatin1String("thread")).toString();
    r.thread = thread == QLatin1String("host") ? ThreadLabel::Host
        : thread == QLatin1String("worker")    ? ThreadLabel::Worker
                                               : ThreadLabel::Other;
    r.kind = Record::Kind(kind);
    // In QtMsgType's order.
    r.level = QtMsgType(std::max(0, int(levels.indexOf(o.value(QLatin1String("level")).toString()))));
    r.text = o.value(QLatin1String("text")).toString();
    r.file = o.value(QLatin1String("file")).toString();
    r.line = o.value(QLatin1String("line")).toInt();
    r.function = o.value(QLatin1String("function")).toString();
    r.category = o.value(QLatin1String("category")).toString();
    r.api = o.value(QLatin1String("api")).toString();
    // Arguments come back in the types JSON can hold, which need not be those recorded; an absent
    // array gives an empty list.
    r.args = o.value(QLatin1String("args")).toArray().toVariantList();
    if (o.contains(QLatin1String("result")))
        r.result = o.value(QLatin1String("result")).toVariant();
    r.name = o.value(QLatin1String("name")).toString();
    // No stage: none given, not an integer, or -1 (which no stage is).
    const int stage = o.value(QLatin1String("stage")).toInt(-1);
    if (stage != -1)
        r.stage = SvcControl::ExeStage(stage);
    else if (r.kind == Record::Stage)
        return false;
    r.state = o.value(QLatin1String("state")).toString();
    r.phase = o.value(QLatin1String("phase")).toString();
    r.request = o.value(QLatin1String("request")).toInt(-1);
    *record = r;
    return true;
}

} // namespace zudhost
