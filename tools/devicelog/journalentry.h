// One journal entry as the reader takes it, whichever form carried it (the
// journal's files, its JSON or its export form): the fields that place and
// rank the entry, and the fields that tell the sequencer's entries from the
// rest through the journal's matches.
#pragma once

#include "devicelog/logsource.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zudhost {

namespace journal {

// The source files the library names in every message's context. Qt's
// journald backend writes them as CODE_FILE, an exact value the journal's
// matches find without reading any other entry.
const QList<QByteArray>& libraryFiles();

// The scope tracer's fixed messages ("[exeSVC] [Debug] NAME [--IN--]" and
// "[--OUT--]"). Where the sequencer's lines reach the journal through a
// program's standard error, no field names the library; these exact messages
// find the program that wrote them.
const QList<QByteArray>& tracerMessages();

// Where a JSON or export form gives no place to the entries that are not
// the sequencer's, a message is searched only for the tag's bytes.
bool holdsTag(const QByteArray& bytes);
// Where the bytes hold the text (memmem: far faster on long lines than
// QByteArray::indexOf); -1 where they do not.
int find(const QByteArray& bytes, const char* text);

// A JSON or export stream's warning of the parts of it that could not be
// read: "NAME: 2 lines WHAT passed over (the first: line 7)", counted in
// lines or in entries as the form counts them.
QString passedOverWarning(
    const QString& name, qint64 count, bool entries, const QString& what, qint64 first);

} // namespace journal

// The fields of one entry, as their raw values; empty where absent.
struct JournalFields
{
    QByteArray message;
    QByteArray realtime; // __REALTIME_TIMESTAMP, decimal microseconds
    QByteArray monotonic; // __MONOTONIC_TIMESTAMP
    QByteArray priority; // PRIORITY, 0 to 7
    QByteArray bootId; // _BOOT_ID, 32 hex digits
    QByteArray transport; // _TRANSPORT: journal, syslog, stdout, kernel, ...

    // Sets the field NAME to a copy of value, when it is one of the above;
    // false otherwise.
    bool set(const QByteArray& name, const QByteArray& value);
};

// The entry the reader takes. An entry that came through a program's
// standard output or error (_TRANSPORT=stdout) has the stream's level as its
// PRIORITY (the unit's SyslogLevel=, info by default), not the message's:
// its level is left to the reader as for a text log.
LogEntry logEntry(const JournalFields& fields, qint64 position);

} // namespace zudhost
