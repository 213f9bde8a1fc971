// How the worker writes its lines: each statement names its entry in the
// vocabulary, which the compiler checks the statement's values against.
#pragma once

#include "load_order_p.h"
#include "vocabulary_p.h"

#include <utils/clog>

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>

// Every line is written through its entry in the vocabulary (vocabulary_p.h),
// the one description of the lines that the tools read back with: the entry
// gives the level, the number, the frame and the fixed texts; the statement
// gives the items, which are composed only when the level is let through.
// Devices identify lines by their numbers: an entry whose number is part of
// its text keeps it wherever its statement sits. Critical lines
// of this project's own are numbered from 900 up, apart from the device's set.
#define EXE_FILE "src/exesvc_svc.cpp"
#define EXE_LINE_IN(function, id, ...)                                                             \
    for (bool exe_on_ = CLOG_ENABLED(::vocabulary::entry(id).level); exe_on_; exe_on_ = false)   \
    ::linewriter::writeLine<id>(::logline::Line(::vocabulary::entry(id).level, EXE_FILE,                       \
                      ::vocabulary::entry(id).number ? ::vocabulary::entry(id).number : __LINE__, \
                      (function))                                                                  \
                      .ref(),                                                                      \
        ##__VA_ARGS__)
#define EXE_LINE(id, ...) EXE_LINE_IN(Q_FUNC_INFO, id, ##__VA_ARGS__)

// Line 304 prints the whole load order after every dependency: straight
// from the order, without a list of every name for each line.
inline logline::Line& operator<<(logline::Line& out, const LoadOrder& order)
{
    return out.strings(order);
}

namespace linewriter {

// Which kind of item a value is written as; a statement whose values do not
// match its entry's items does not compile.
constexpr vocabulary::Item itemOf(const QString*) { return vocabulary::Item::String; }
constexpr vocabulary::Item itemOf(const QStringList*) { return vocabulary::Item::StringList; }
// Resume preparation's load order, written as the list it stands for.
constexpr vocabulary::Item itemOf(const LoadOrder*) { return vocabulary::Item::StringList; }
template <typename T> constexpr vocabulary::Item itemOf(const QMap<QString, QSharedPointer<T>>*)
{
    return vocabulary::Item::ModuleMap;
}
constexpr vocabulary::Item itemOf(const int*) { return vocabulary::Item::Int; }
constexpr vocabulary::Item itemOf(const bool*) { return vocabulary::Item::Bool; }
constexpr vocabulary::Item itemOf(const Qt::HANDLE*) { return vocabulary::Item::Pointer; }
constexpr vocabulary::Item itemOf(const QTime*) { return vocabulary::Item::Time; }

template <vocabulary::Id I, int K, typename... Items>
void writeOperands(logline::Line& out, const Items&... items);

template <vocabulary::Id I, int K, typename First, typename... Rest>
void writeItem(logline::Line& out, const First& first, const Rest&... rest)
{
    static_assert(itemOf(static_cast<const First*>(nullptr)) == vocabulary::entry(I).operands[K].item,
        "the value is not of the kind its entry writes there");
    out << first;
    writeOperands<I, K + 1>(out, rest...);
}

template <vocabulary::Id I, int K, typename... Items>
void writeOperands(logline::Line& out, const Items&... items)
{
    constexpr const vocabulary::Line& l = vocabulary::entry(I);
    if constexpr (K == l.count) {
        static_assert(sizeof...(Items) == 0, "more values than the entry has items");
    } else if constexpr (l.operands[K].item == vocabulary::Item::Text) {
        out << l.operands[K].text;
        writeOperands<I, K + 1>(out, items...);
    } else {
        writeItem<I, K>(out, items...); // fails to compile when a value is missing
    }
}

// The tag, the entry's frame, then its operands with the statement's values.
template <vocabulary::Id I, typename... Items> void writeLine(logline::Line& out, const Items&... items)
{
    constexpr const vocabulary::Line& l = vocabulary::entry(I);
    static_assert(l.frame != vocabulary::Frame::TracerIn && l.frame != vocabulary::Frame::TracerOut,
        "tracer lines are AutoPrint's");
    out << vocabulary::kTag;
    if constexpr (l.frame == vocabulary::Frame::Critical
        || l.frame == vocabulary::Frame::TracedCritical)
        out << "line:" << l.number;
    if constexpr (l.frame == vocabulary::Frame::Traced
        || l.frame == vocabulary::Frame::TracedCritical)
        out << "---------" << l.method << l.number;
    writeOperands<I, 0>(out, items...);
}

} // namespace linewriter
