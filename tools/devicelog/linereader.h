// Lines of a byte stream (a file, a pipe, a decompressed stream, a member of
// an archive), read in blocks: no line is held longer than a bound, so that
// a log without line ends cannot take the memory.
#pragma once

#include <QByteArray>

class QIODevice;

namespace zudhost {

class LineReader
{
public:
    // Longer lines are cut there; cut() says so.
    static constexpr int kMaxLine = 1 << 20;

    explicit LineReader(QIODevice* device) : m_device(device) { }

    // The next line without its line end (\n, and a \r before it stays: the
    // reader decides what a \r means). False at the end of the stream.
    bool next(QByteArray* line);
    // Reads exactly size bytes (the export form's binary fields), keeping at
    // most kMaxLine of them. False when the stream ends first.
    bool readBytes(qint64 size, QByteArray* data);

    bool cut() const { return m_cut; } // the last line or field was cut
    qint64 lineNumber() const { return m_lines; }

private:
    QIODevice* m_device;
    qint64 m_lines = 0;
    bool m_cut = false;
};

} // namespace zudhost
