// A text log read as a stream: a file, standard input (or any descriptor) or
// bytes in memory, read a chunk at a time into a buffer of bounded size and
// split into lines ("\n" or "\r\n"; a last line without a line end counts).
// The sequencer's lines are found by one byte search for "[exeSVC]" over the
// buffer; every other line is only counted (passedOver()), never copied.
#pragma once

#include "devicelog/logsource.h"

#include <QByteArray>

#include <atomic>
#include <memory>

class QIODevice;

namespace zudhost {

class TextLogSource : public LogSource
{
public:
    // The longest line kept whole. A longer sequencer line is handed on with
    // its first kLineLimit bytes and marked cut; a longer other line is
    // counted and passed over. Far above what any logger lets through (the
    // journal's default line is 48 KiB, Android's about 4 KiB), and a bound
    // on the memory one line takes.
    static constexpr int kLineLimit = 4 << 20;
    // Bytes read at a time.
    static constexpr int kChunk = 1 << 20;

    // Reads the descriptor, which the source closes. With follow, the end
    // of a regular file is waited at for more to be written (looked for ten
    // times a second) until stop(); a pipe's end (its writer closed it)
    // always ends reading.
    TextLogSource(int fd, const QString& name, bool follow);
    // The same, after the first bytes were read from it (to see what the
    // log holds): head is read first.
    TextLogSource(int fd, const QString& name, bool follow, const QByteArray& head);
    // Reads a stream a block at a time (a decompressed stream, a member of
    // an archive); the device stays the caller's.
    TextLogSource(QIODevice* device, const QString& name);
    // Reads bytes in memory, shared, not copied.
    TextLogSource(const QByteArray& bytes, const QString& name);
    ~TextLogSource() override;

    bool next(LogEntry* entry) override;
    QString name() const override { return m_name; }
    QString error() const override { return m_error; }
    // NUL bytes are passed over wherever they stand (a power cut leaves a
    // run of them in place of what was written; a file cut back while a
    // program still writes at its old offset begins with them), the lines
    // they stood in named.
    QStringList warnings() const override;
    bool damaged() const override { return m_nulBytes > 0; }
    qint64 passedOver() const override { return m_passed; }
    void stop() override;
    void setNoteHandler(std::function<void(const QString&)> note) override
    {
        m_note = std::move(note);
    }
    bool setIdleHandler(std::function<void()> idle) override;

    // With follow: the path the file was opened by, looked at when its end
    // is reached. A new file there (the old one rotated away) is read on
    // from its start; so is the file when it was cut back below what was
    // read. Lines are numbered on across them.
    void followPath(const QString& path);

    // Whether a stream beginning with these bytes is binary data, not a
    // log: NULs among other controls. NULs alone are a log's damage.
    static bool isBinary(const QByteArray& head);

private:
    // More bytes after the unfinished line; false at the end of input.
    bool refill();
    bool waitReadable();
    bool waitForMore();
    bool followOn(bool* lineEnded);
    void passLines(const char* to);
    // Takes the NUL bytes out of buffer[from, end) (bytes just read, after
    // those from m_begin on), noting where they stood; the new end.
    qint64 dropNuls(char* buffer, qint64 from, qint64 end);

    QString m_name;
    QString m_error;
    QByteArray m_bytes; // in memory: the whole log
    // From a descriptor: the unfinished line, then what was read after it.
    std::unique_ptr<char[]> m_storage;
    const char* m_data = nullptr;
    qint64 m_begin = 0; // the first byte not handed on: always a line's start
    qint64 m_end = 0;
    qint64 m_lines = 0; // lines before m_begin
    qint64 m_passed = 0;
    qint64 m_drain = -1; // after stop(): the bytes still to read; -1: not stopped
    int m_fd = -1;
    QIODevice* m_device = nullptr;
    int m_wake[2] = { -1, -1 }; // stop() writes into it
    bool m_follow = false;
    QByteArray m_path; // with follow: where the file is looked for anew
    std::function<void(const QString&)> m_note;
    std::function<void()> m_idle;
    bool m_idleTold = false; // since the last bytes read
    bool m_regular = false;
    bool m_atEnd = false;
    bool m_skipping = false; // in the rest of a line longer than kLineLimit
    std::atomic<bool> m_stopped { false };
    qint64 m_nulBytes = 0;
    qint64 m_nulRuns = 0;
    qint64 m_nulFirstLine = 0;
    qint64 m_nulLastLine = 0;
};

} // namespace zudhost
