// How the tools write times, names and stages in their texts: one place for
// the summary, the messages, the chart and the description reader alike
// (header only, so the description reader needs nothing linked for it).
#pragma once

#include "run/stages.h"

#include <QString>
#include <QStringList>

#include <cmath>

namespace zudhost {

namespace detail {
inline thread_local bool toTheSecond = false;
}

// While one lives, the times the tools write on this thread are to the
// second ("12 s"): those of a log whose time prefixes give whole seconds
// (journalctl -o short), where a millisecond would claim what the log does
// not tell. A text (a summary, a table) is made in one go on one thread.
class SecondsOnly
{
public:
    explicit SecondsOnly(double resolutionMs) : m_was(detail::toTheSecond)
    {
        detail::toTheSecond = resolutionMs >= 1000;
    }
    ~SecondsOnly() { detail::toTheSecond = m_was; }
    SecondsOnly(const SecondsOnly&) = delete;
    SecondsOnly& operator=(const SecondsOnly&) = delete;

private:
    bool m_was;
};

// "12 s": whole seconds, as a log to the second tells times.
inline QString formatSeconds(double ms)
{
    return QString::number(qRound64(ms / 1000)) + QLatin1String(" s");
}

// "306 ms": whole milliseconds, as the summary and the messages write them
// (to the second under SecondsOnly).
inline QString formatMs(double ms)
{
    if (detail::toTheSecond)
        return formatSeconds(ms);
    return QString::number(qRound64(ms)) + QLatin1String(" ms");
}

// "0.4 ms" below 10 ms, "306 ms" above: the chart's labels, where a short
// item must not read as 0 ms.
inline QString formatMsFine(double ms)
{
    if (ms < 10 && !detail::toTheSecond)
        return QString::number(std::round(ms * 10) / 10, 'f', 1) + QLatin1String(" ms");
    return formatMs(ms);
}

// "name": a name as the messages quote it.
inline QString quoted(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    quoted += text;
    quoted += QLatin1Char('"');
    return quoted;
}

// "a", "b": one string, grown in place (--check writes one per module).
inline QString quotedList(const QStringList& names)
{
    QString list;
    for (const QString& name : names) {
        if (!list.isEmpty())
            list += QLatin1String(", ");
        list += quoted(name);
    }
    return list;
}

// The name of an SvcControl::ExeStage value, "stage N" for another.
inline QString stageName(SvcControl::ExeStage stage)
{
    if (const char* known = stages::name(stage))
        return QLatin1String(known);
    return QStringLiteral("stage %1").arg(int(stage));
}

} // namespace zudhost
