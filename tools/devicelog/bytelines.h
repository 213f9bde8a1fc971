// Every line of a byte stream, read in blocks, for the forms whose every
// line counts (the journal's JSON and export forms, a bug report's sections);
// a text log's lines come from TextLogSource. No line is held longer than
// the text source's bound, so that a log without line ends cannot take the
// memory.
#pragma once

#include <QByteArray>

class QIODevice;

namespace zudhost {

class ByteLines
{
public:
    explicit ByteLines(QIODevice* device) : m_device(device) { }

    static constexpr int kBlock = 1 << 20; // bytes read at a time

    // The next line without its line end (\n, and a \r before it stays: the
    // reader decides what a \r means). False at the end of the stream. The
    // line may be a view of the reader's buffer (QByteArray::fromRawData),
    // valid up to the next call: a caller copies what it keeps.
    bool next(QByteArray* line);
    // Reads exactly size bytes (the export form's binary fields), keeping at
    // most TextLogSource::kLineLimit of them. False when the stream ends first.
    bool readBytes(qint64 size, QByteArray* data);

    // The last line or field was cut at TextLogSource::kLineLimit.
    bool cut() const { return m_cut; }
    qint64 lineNumber() const { return m_lines; }

private:
    // Reads the next block after what is left; false at the stream's end.
    bool fill();
    // Appends to out what fits under the bound, and notes a cut.
    void keep(QByteArray* out, const char* from, qint64 size);

    QIODevice* m_device;
    QByteArray m_buffer;
    QByteArray m_spill; // a line that runs past the end of a block
    qint64 m_begin = 0; // the first byte not yet handed on
    qint64 m_end = 0;
    bool m_atEnd = false;
    qint64 m_lines = 0;
    bool m_cut = false;
};

} // namespace zudhost
