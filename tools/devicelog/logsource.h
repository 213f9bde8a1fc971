// Where a device log's entries come from. A text log (a file, standard
// input, a member of an archive, a decompressed stream) gives its lines, each
// with its time prefix still on; a structured log (the journal's files, its
// JSON and export forms) gives entries whose times, level and boot come from
// the entry's own fields. The reader takes either through LogSource, one
// entry at a time, so that nothing holds the whole log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zudhost {

struct LogEntry
{
    // A text log's whole line without its line end; a structured entry's
    // message (the journal's MESSAGE), which has no prefix.
    QByteArray text;
    // Where the entry stands: a text log's 1-based line number, a structured
    // log's 1-based entry number.
    qint64 position = 0;
    // True for an entry of a structured log: the fields below are its own.
    bool structured = false;
    qint64 realtimeUs = -1; // microseconds since the epoch; -1: not given
    qint64 monotonicUs = -1; // microseconds since the boot; -1: not given
    int priority = -1; // syslog priority, 0 (emerg) to 7 (debug); -1: not given
    QByteArray bootId; // the journal's boot ID, 32 hex digits; empty: not given
    // The first entry of the next log of a bundle (an archive's next member):
    // a log of its own, whose positions start again; the source's name()
    // names it from this entry on.
    bool newLog = false;
};

class LogSource
{
public:
    virtual ~LogSource() = default;

    // The next entry, in the log's order. False at the end, or when reading
    // failed (error() then says why). May block: a pipe, a followed file.
    virtual bool next(LogEntry* entry) = 0;

    // The source as messages name it: the file, or "bundle.tar.zst:member".
    virtual QString name() const = 0;

    // A fault that ended reading before the end; empty when none.
    virtual QString error() const { return QString(); }

    // What could not be read but was passed over (a damaged part of a file);
    // each one a sentence naming the place.
    virtual QStringList warnings() const { return QStringList(); }
};

} // namespace zudhost
