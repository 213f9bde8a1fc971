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

#include <functional>
#include <memory>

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
    // The source kept only the first part of a longer line (see
    // TextLogSource::kLineLimit): the reader takes it as cut, whatever its
    // text looks like, since no text can show where a source stopped.
    bool cut = false;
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

    // A fault that ended reading before the end, without the source's name
    // (the reader puts name() before it): "cannot read: Input/output
    // error"; empty when none.
    virtual QString error() const { return QString(); }

    // What could not be read but was passed over (a damaged part of a file);
    // each one a sentence naming the place.
    virtual QStringList warnings() const { return QStringList(); }
    // Whether a warning tells of data lost or in doubt (a check that does
    // not match, a stream cut short, entries passed over), which makes the
    // read-back's exit status 1; a warning of something left aside on
    // purpose (a journal file in a bundle) does not.
    virtual bool damaged() const { return false; }

    // Entries the source passed over because their text cannot hold the
    // sequencer's tag "[exeSVC]", counted with the reader's other lines. A
    // text source finds the sequencer's lines by one byte search over its
    // buffer, not line by line: handing every other line to the reader would
    // cost more than the search. A source that hands every entry keeps 0.
    virtual qint64 passedOver() const { return 0; }

    // From another thread: a next() waiting for more of a followed log (or a
    // pipe) returns false at once, without an error. Ctrl-C during --follow
    // ends reading this way. A source that never waits keeps the default.
    virtual void stop() { }

    // What the source has to say while it is read, as it happens (a
    // followed file that was rotated or cut back), told to `note` from the
    // reading thread, each a sentence naming the source. A source with
    // nothing of the kind keeps the default.
    virtual void setNoteHandler(std::function<void(const QString&)> note) { Q_UNUSED(note); }

    // A followed file that waits at its end for more: `idle` is told, from
    // the reading thread, each time the end is reached, once every entry
    // before it has been handed on (--follow starts showing there). True
    // when the source will tell it; a source that never waits at an end
    // keeps the default.
    virtual bool setIdleHandler(std::function<void()> idle)
    {
        Q_UNUSED(idle);
        return false;
    }
};

// Opens a device's log for reading: a file or a journal directory, or
// standard input for "-" (named "standard input" in messages), read as what
// its content shows it to be (logstream.h). With follow, a text log's source
// waits at the end of a file for more to be written, and ends only at
// stop() (or, on a pipe, when its writer closes it); a file moved away and
// made anew at its path (rotated), or cut back (truncated), is followed on
// from its new start, as `tail -F` does. Null with *error
// ("cannot read: ...", "cannot read as a journal: ...") when it cannot be
// opened.
std::unique_ptr<LogSource> openLog(const QString& path, QString* error, bool follow = false);

// The warning of a stream (or an archive's member) whose data ended early:
// "NAME: damaged (WHY): read up to there, N bytes of its data; the rest is
// lost"; or, with inDoubt, whose data was read to its end but does not
// match the stream's check.
QString damageWarning(
    const QString& name, const QString& why, qint64 bytesRead, bool inDoubt = false);

} // namespace zudhost
