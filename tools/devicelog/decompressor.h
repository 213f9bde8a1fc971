// A compressed log's data as a stream: gzip, xz, zstd, lz4 (frame) or bzip2,
// decompressed by the form's own library as it is read, so that every check
// the form has is made (gzip's CRC and length, xz's and lz4's and zstd's
// checks, bzip2's CRCs) and a stream cut short gives all it holds up to the
// cut. A fault ends the stream where it is; failure() then says what it was.
// Streams one after another (what `cat a.gz b.gz` makes) read as one.
#pragma once

#include "devicelog/datadevice.h"

#include <memory>

namespace zudhost {

class Decompressor : public DataDevice
{
public:
    enum Form { None, Gzip, Xz, Zstd, Lz4, Bzip2 };

    // The form a stream beginning with these bytes is in; None for none.
    static Form formOf(const QByteArray& head);
    // "gzip", "xz", ...
    static QString formName(Form form);

    // Reads the compressed bytes from input, which stays the caller's.
    Decompressor(QIODevice* input, Form form);
    ~Decompressor() override;

    bool atEnd() const override;

    // failure(): "truncated gzip input", "gzip CRC mismatch", ...
    // The data was read to the stream's end, but does not match its check
    // (gzip's CRC or length): the failure is no cut.
    bool inDoubt() const { return m_inDoubt; }
    // The bytes of data it gave.
    qint64 produced() const { return m_produced; }

    struct Codec; // one form's library

protected:
    qint64 readData(char* data, qint64 size) override;

private:
    bool readMore();
    void fail(const QString& why);

    QIODevice* m_input;
    Form m_form;
    std::unique_ptr<Codec> m_codec;
    QByteArray m_in; // compressed bytes read, from m_inBegin on not yet taken
    qint64 m_inBegin = 0;
    bool m_inputEnded = false;
    bool m_streamOpen = false; // a stream begun and not yet ended
    bool m_betweenStreams = false; // one ended: what follows is looked at
    bool m_ended = false;
    qint64 m_produced = 0;
    bool m_inDoubt = false;
};

} // namespace zudhost
