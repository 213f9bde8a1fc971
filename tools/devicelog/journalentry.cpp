/*
 * Turns the raw fields of one journal entry into the LogEntry the reader takes, and holds the
 * texts that tell the sequencer's entries from others. A source fills a JournalFields, through
 * set() or directly, then calls logEntry(), which checks the times, priority and boot ID and
 * leaves out a malformed one instead of failing. The two lists are built on first use and then
 * shared by reference.
 */
#include "devicelog/journalentry.h"

#include "run/linereader.h"

#include <cstring>

namespace zudhost {

namespace journal {

const QList<QByteArray>& libraryFiles()
{
    static const QList<QByteArray> files = { QByteArrayLiteral("src/exesvc_svc.cpp"),
        QByteArrayLiteral("framework/include/utils/clog") };
    return files;
}

const QList<QByteArray>& tracerMessages()
{
    // Only lines framed as TracerIn or TracerOut are taken, with their wording from shapeText(),
    // so the messages searched for follow the vocabulary table.
    static const QList<QByteArray> messages = [] {
        QList<QByteArray> texts;
        for (const vocabulary::Line& line : vocabulary::kLines) {
            if (line.frame == vocabulary::Frame::TracerIn
                || line.frame == vocabulary::Frame::TracerOut)
                texts.append(shapeText(line).toUtf8());
        }
        return texts;
    }();
    return messages;
}

bool holdsTag(const QByteArray& bytes)
{
    return find(bytes, vocabulary::kTag) >= 0;
}

int find(const QByteArray& bytes, const char* text)
{
    const void* at = ::memmem(bytes.constData(), size_t(bytes.size()), text, std::strlen(text));
    return at ? int(static_cast<const char*>(at) - bytes.constData()) : -1;
}

QString passedOverWarning(
    const QString& name, qint64 count, bool entries, const QString& what, qint64 first)
{
    const char* noun = entries ? (count == 1 ? "entry" : "entries") : (count == 1 ? "line" : "lines");
    return QStringLiteral("%1: %2 %3 %4 passed over (the first: %5 %6)")
        .arg(name)
        .arg(count)
        .arg(QLatin1String(noun), what, QLatin1String(entries ? "entry" : "line"))
        .arg(first);
}

} // namespace journal

namespace {

qint64 microseconds(const QByteArray& digits)
{
    // Empty, non-numeric, negative and overflowing digits all give -1, so 0 remains a real time.
    bool ok = false;
    const qint64 us = digits.toLongLong(&ok);
    return ok && us >= 0 ? us : -1;
}

bool isBootId(const QByteArray& id)
{
    // Only lower case passes, so logEntry() lowers the ID first; a dashed UUID of 36 characters is
    // refused by its length.
    if (id.size() != 32)
        return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

bool JournalFields::set(const QByteArray& name, const QByteArray& value)
{
    // Names must match whole and in case. A field set twice keeps the later value.
    QByteArray* field = name == "MESSAGE" ? &message
        : name == "__REALTIME_TIMESTAMP"  ? &realtime
        : name == "__MONOTONIC_TIMESTAMP" ? &monotonic
        : name == "PRIORITY"              ? &priority
        : name == "_BOOT_ID"              ? &bootId
        : name == "_TRANSPORT"            ? &transport
                                          : nullptr;
    if (!field)
        return false;
    *field = QByteArray(value.constData(), value.size()); // the value may be a view
    return true;
}

LogEntry logEntry(const JournalFields& fields, qint64 position)
{
    LogEntry entry;
    entry.structured = true;
    entry.position = position;
    entry.text = fields.message;
    // A message's own line ends are not the journal's: the stream transport
    // splits at them, Qt's journald backend leaves a literal's end on.
    while (entry.text.endsWith('\n'))
        entry.text.chop(1);
    entry.realtimeUs = microseconds(fields.realtime);
    entry.monotonicUs = microseconds(fields.monotonic);
    // Only a single digit is taken: "4" gives 4, while an empty value, "8" or "12" leaves the
    // entry's priority at its default.
    if (fields.priority.size() == 1 && fields.priority.at(0) >= '0' && fields.priority.at(0) <= '7'
        && fields.transport != "stdout")
        entry.priority = fields.priority.at(0) - '0';
    const QByteArray id = fields.bootId.toLower();
    if (isBootId(id))
        entry.bootId = id;
    return entry;
}

} // namespace zudhost
