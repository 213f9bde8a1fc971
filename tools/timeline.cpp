/*
 * Turns one record into its JSON object. toJson() writes the time and thread for every kind, then
 * switches on the kind and adds that kind's own fields, so members that belong to other kinds stay
 * out of the output. The two name functions supply the words for the enum values; nothing here
 * keeps state between records.
 */
#include "timeline.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace zudhost {

QString threadLabelName(ThreadLabel thread)
{
    switch (thread) {
    case ThreadLabel::Host: return QStringLiteral("host");
    case ThreadLabel::Worker: return QStringLiteral("worker");
    case ThreadLabel::Other: break;
    }
    // Reached by Other and by a value outside the enum. With no default case above, a compiler can
    // warn when a new label is not handled.
    return QStringLiteral("other");
}

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("debug");
    case QtInfoMsg: return QStringLiteral("info");
    case QtWarningMsg: return QStringLiteral("warning");
    case QtCriticalMsg: return QStringLiteral("critical");
    case QtFatalMsg: return QStringLiteral("fatal");
    }
    // A type outside the five falls back to "debug", so the level is never empty.
    return QStringLiteral("debug");
}

QJsonObject toJson(const Record& r)
{
    QJsonObject o;
    // Rounded to a thousandth of a millisecond: 12.34567 is written as 12.346.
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
    // The "result" key is left out when the variant is invalid, so a reader can tell "returns
    // nothing" from a returned value.
    case Record::Call: {
        o.insert(QStringLiteral("kind"), QStringLiteral("call"));
        o.insert(QStringLiteral("api"), r.api);
        QJsonArray args;
        for (const QVariant& arg : r.args)
            args.append(QJsonValue::fromVariant(arg));
        o.insert(QStringLiteral("args"), args);
        if (r.result.isValid())
            o.insert(QStringLiteral("result"), QJsonValue::fromVariant(r.result));
        break;
    }
    case Record::Signal:
        o.insert(QStringLiteral("kind"), QStringLiteral("signal"));
        o.insert(QStringLiteral("name"), r.name);
        // The key is missing for -1, while stage 0 is written.
        if (r.stage >= 0)
            o.insert(QStringLiteral("stage"), r.stage);
        break;
    case Record::Service:
        o.insert(QStringLiteral("kind"), QStringLiteral("service"));
        o.insert(QStringLiteral("name"), r.name);
        o.insert(QStringLiteral("state"), r.state);
        break;
    case Record::Stage:
        o.insert(QStringLiteral("kind"), QStringLiteral("stage"));
        o.insert(QStringLiteral("name"), r.name);
        // Unlike a signal's, this stage is written even when it is -1, and so is the request
        // number below.
        o.insert(QStringLiteral("stage"), r.stage);
        o.insert(QStringLiteral("phase"), r.phase);
        o.insert(QStringLiteral("request"), r.request);
        break;
    }
    return o;
}

} // namespace zudhost
