// The journal's own files, read through libsystemd's sd-journal API: one
// .journal file, or a journal directory as copied off a device
// (/var/log/journal/MACHINE-ID/, with its archived and damaged files).
// A directory is read a few files at a time: the API maps every file it is
// given, and a device's directory may hold thousands. Files whose entries
// overlap in time are opened together (the API merges them); the others one
// after another, in the order of their first entries.
//
// Only the sequencer's entries are read, found by the journal's matches:
//  - CODE_FILE is one of the library's source files: the entries Qt's
//    journald backend writes, with the message's context;
//  - or the entry is of a program (SYSLOG_IDENTIFIER, else _COMM) that wrote
//    one of the scope tracer's fixed messages: the sequencer's lines that
//    reached the journal through a program's standard error, where no field
//    names the library and the matches can only be exact values.
// When neither finds an entry (the program's messages carry a prefix of its
// own, so no message is exactly a tracer line), every entry is read, and a
// warning says so.
#pragma once

#include "devicelog/logsource.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>

namespace zudhost {

struct JournalBoot
{
    QByteArray id; // 32 hex digits
    qint64 firstRealtimeUs = 0;
};

class JournalFileSource : public LogSource
{
public:
    JournalFileSource();
    ~JournalFileSource() override;

    // A .journal file or a directory of them. False with a message naming
    // the path when the API cannot open it as a journal.
    bool open(const QString& path, QString* error);

    // Every boot the journal holds, in the order of their first entries:
    // the boots journalctl --list-boots lists, whether or not the sequencer
    // ran in them.
    QList<JournalBoot> boots();

    // At the journal's end, waits for more entries to be written
    // (sd_journal_wait) until stop(), instead of ending. Set before open():
    // a followed directory is opened whole, to see the files written to it.
    void follow() { m_follow = true; }
    void stop() override { m_stopped.store(true); }

    // Reads only the boot with this ID from here on.
    void restrictToBoot(const QByteArray& id);

    bool next(LogEntry* entry) override;
    QString name() const override { return m_path; }
    QString error() const override { return m_error; }
    QStringList warnings() const override { return m_warnings; }
    bool damaged() const override { return m_skipped > 0 || m_readFailed; }

private:
    struct Journal;
    bool applyMatches();
    bool openGroup(int group);
    void addMatches();

    // The files opened together; empty names the whole directory (--follow).
    QList<QList<QByteArray>> m_groups;
    int m_group = -1;
    QList<QByteArray> m_programs; // wrote a tracer line
    bool m_everyEntry = false;
    QSet<int> m_unreadable; // groups the API would not open, warned of

    QString m_path;
    std::unique_ptr<Journal> m_journal;
    QByteArray m_boot;
    bool m_matched = false;
    bool m_ended = false;
    bool m_follow = false;
    std::atomic<bool> m_stopped { false };
    qint64 m_position = 0;
    int m_skipped = 0; // entries whose fields could not be read
    bool m_readFailed = false; // the API stopped before the journal's end
    QString m_error;
    QStringList m_warnings;
};

} // namespace zudhost
