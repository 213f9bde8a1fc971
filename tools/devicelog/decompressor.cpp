/*
 * Unpacks a gzip, xz, zstd, lz4 or bzip2 stream as it is read. readData() pulls compressed blocks
 * from the input into m_in, hands them to the one Codec chosen for the form, and returns as soon
 * as a step gives output. Each Codec wraps its library behind the same step() and restart(), so
 * the loop alone deals with several streams in a row, padding, and input that ends early. A fault
 * goes through fail(), which keeps the reason for failure() and ends the device.
 */
#include "devicelog/decompressor.h"


#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace zudhost {

namespace {

// Compressed bytes read at a time.
constexpr int kInputBlock = 64 * 1024;
// The most an xz stream's decoder may take (xz -9's dictionary is 64 MiB):
// a stream that asks for more is not read rather than take the memory.
constexpr quint64 kXzMemoryLimit = 96ull << 20;

} // namespace

// The caller owns both buffers; *taken and *given say how far a step got, and either may be 0.
// *why is set only with Error.
struct Decompressor::Codec
{
    enum Result { Ok, End, Error };
    virtual ~Codec() = default;
    // Takes what it can of in and gives what it can into out; End when a
    // stream ended (the next may follow), Error with *why.
    virtual Result step(const char* in, size_t inSize, size_t* taken, char* out, size_t outSize,
        size_t* given, QString* why)
        = 0;
    // Ready for a stream that follows the one that ended.
    virtual bool restart() = 0;
};

namespace {

class GzipCodec : public Decompressor::Codec
{
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so inflate()
    // checks the CRC and the length itself.
    GzipCodec() { m_ok = inflateInit2(&m_z, 16 + MAX_WBITS) == Z_OK; }
    ~GzipCodec() override { inflateEnd(&m_z); }
    Result step(const char* in, size_t inSize, size_t* taken, char* out, size_t outSize,
        size_t* given, QString* why) override
    {
        if (!m_ok) {
            *why = QStringLiteral("gzip: out of memory");
            return Error;
        }
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        // avail_in is a uInt, narrower than size_t on 64-bit platforms, so a very large input is
        // offered in part; *taken tells the loop what is left.
        m_z.avail_in = uInt(std::min<size_t>(inSize, 1u << 30));
        m_z.next_out = reinterpret_cast<Bytef*>(out);
        m_z.avail_out = uInt(outSize);
        const int r = inflate(&m_z, Z_NO_FLUSH);
        *taken = size_t(reinterpret_cast<const char*>(m_z.next_in) - in);
        *given = size_t(reinterpret_cast<char*>(m_z.next_out) - out);
        if (r == Z_STREAM_END)
            return End;
        // Z_BUF_ERROR only means that no progress was possible with these buffers; readData() sees
        // taken and given both at 0 and fetches more input.
        if (r == Z_OK || r == Z_BUF_ERROR)
            return Ok;
        const QByteArray message = m_z.msg ? QByteArray(m_z.msg) : QByteArray();
        *why = message == "incorrect data check" ? QStringLiteral("gzip CRC mismatch")
            : message == "incorrect length check"
            ? QStringLiteral("gzip length mismatch")
            : QStringLiteral("invalid gzip data: %1")
                  .arg(message.isEmpty() ? QStringLiteral("error %1").arg(r)
                                         : QString::fromLatin1(message));
        return Error;
    }
    bool restart() override { return inflateReset(&m_z) == Z_OK; }

private:
    z_stream m_z {};
    bool m_ok = false;
};

class XzCodec : public Decompressor::Codec
{
public:
    XzCodec() { m_ok = restart(); }
    ~XzCodec() override { lzma_end(&m_s); }
    Result step(const char* in, size_t inSize, size_t* taken, char* out, size_t outSize,
        size_t* given, QString* why) override
    {
        if (!m_ok) {
            *why = QStringLiteral("xz: out of memory");
            return Error;
        }
        m_s.next_in = reinterpret_cast<const uint8_t*>(in);
        m_s.avail_in = inSize;
        m_s.next_out = reinterpret_cast<uint8_t*>(out);
        m_s.avail_out = outSize;
        const lzma_ret r = lzma_code(&m_s, LZMA_RUN);
        *taken = inSize - m_s.avail_in;
        *given = outSize - m_s.avail_out;
        switch (r) {
        case LZMA_OK:
        case LZMA_BUF_ERROR:
            return Ok;
        case LZMA_STREAM_END:
            return End;
        case LZMA_DATA_ERROR:
            *why = QStringLiteral("xz data corrupt, or its check mismatch");
            return Error;
        case LZMA_MEMLIMIT_ERROR:
            *why = QStringLiteral("the xz stream needs more than %1 MiB to decompress")
                       .arg(kXzMemoryLimit >> 20);
            return Error;
        default:
            *why = QStringLiteral("invalid xz data (error %1)").arg(int(r));
            return Error;
        }
    }
    bool restart() override
    {
        lzma_end(&m_s);
        m_s = LZMA_STREAM_INIT;
        // No flags are passed, so LZMA_CONCATENATED is off: the decoder stops with LZMA_STREAM_END
        // after each stream, and readData() handles the next one as it does for the other forms.
        return lzma_stream_decoder(&m_s, kXzMemoryLimit, 0) == LZMA_OK;
    }

private:
    lzma_stream m_s = LZMA_STREAM_INIT;
    bool m_ok = false;
};

class ZstdCodec : public Decompressor::Codec
{
public:
    ZstdCodec() : m_d(ZSTD_createDStream()) { }
    ~ZstdCodec() override { ZSTD_freeDStream(m_d); }
    Result step(const char* in, size_t inSize, size_t* taken, char* out, size_t outSize,
        size_t* given, QString* why) override
    {
        if (!m_d) {
            *why = QStringLiteral("zstd: out of memory");
            return Error;
        }
        // Both positions start at 0 for each call, so afterwards they are the counts of this step
        // alone.
        ZSTD_inBuffer input { in, inSize, 0 };
        ZSTD_outBuffer output { out, outSize, 0 };
        const size_t r = ZSTD_decompressStream(m_d, &output, &input);
        *taken = input.pos;
        *given = output.pos;
        if (ZSTD_isError(r)) {
            *why = QStringLiteral("zstd: %1").arg(QString::fromLatin1(ZSTD_getErrorName(r)));
            return Error;
        }
        // 0: a frame decoded and flushed whole.
        return r == 0 ? End : Ok;
    }
    bool restart() override { return true; } // the next frame follows on

private:
    ZSTD_DStream* m_d;
};

class Lz4Codec : public Decompressor::Codec
{
public:
    Lz4Codec() { m_ok = !LZ4F_isError(LZ4F_createDecompressionContext(&m_c, LZ4F_VERSION)); }
    ~Lz4Codec() override { LZ4F_freeDecompressionContext(m_c); }
    Result step(const char* in, size_t inSize, size_t* taken, char* out, size_t outSize,
        size_t* given, QString* why) override
    {
        if (!m_ok) {
            *why = QStringLiteral("lz4: out of memory");
            return Error;
        }
        size_t outLength = outSize;
        size_t inLength = inSize;
        const size_t r = LZ4F_decompress(m_c, out, &outLength, in, &inLength, nullptr);
        *taken = inLength;
        *given = outLength;
        if (LZ4F_isError(r)) {
            *why = QStringLiteral("lz4: %1").arg(QString::fromLatin1(LZ4F_getErrorName(r)));
            return Error;
        }
        return r == 0 ? End : Ok; // 0: a frame decoded whole, its checks made
    }
    // After a whole frame the LZ4F context is ready for a new one, so there is nothing to do.
    bool restart() override { return true; }

private:
    LZ4F_dctx* m_c = nullptr;
    bool m_ok = false;
};

class Bzip2Codec : public Decompressor::Codec
{
public:
    Bzip2Codec() { m_ok = BZ2_bzDecompressInit(&m_b, 0, 0) == BZ_OK; }
    ~Bzip2Codec() override
    {
        // The decoder may only be ended after an init that worked; restart() clears m_ok when its
        // init fails.
        if (m_ok)
            BZ2_bzDecompressEnd(&m_b);
    }
    Result step(const char* in, size_t inSize, size_t* taken, char* out, size_t outSize,
        size_t* given, QString* why) override
    {
        if (!m_ok) {
            *why = QStringLiteral("bzip2: out of memory");
            return Error;
        }
        m_b.next_in = const_cast<char*>(in);
        m_b.avail_in = unsigned(std::min<size_t>(inSize, 1u << 30));
        m_b.next_out = out;
        m_b.avail_out = unsigned(outSize);
        const int r = BZ2_bzDecompress(&m_b);
        *taken = size_t(m_b.next_in - in);
        *given = size_t(m_b.next_out - out);
        if (r == BZ_OK)
            return Ok;
        if (r == BZ_STREAM_END)
            return End;
        *why = r == BZ_DATA_ERROR ? QStringLiteral("bzip2 data corrupt, or its CRC mismatch")
                                  : QStringLiteral("invalid bzip2 data (error %1)").arg(r);
        return Error;
    }
    bool restart() override
    {
        // bzip2 has no reset call, so a new stream means ending the decoder and starting a fresh
        // one.
        if (m_ok)
            BZ2_bzDecompressEnd(&m_b);
        m_b = bz_stream();
        m_ok = BZ2_bzDecompressInit(&m_b, 0, 0) == BZ_OK;
        return m_ok;
    }

private:
    bz_stream m_b {};
    bool m_ok = false;
};

} // namespace

Decompressor::Form Decompressor::formOf(const QByteArray& head)
{
    if (head.startsWith("\x1f\x8b"))
        return Gzip;
    // The literal is split because the escape \xfd would otherwise take in the 7 as one more hex
    // digit. QByteArrayLiteral keeps the closing zero byte, which a plain C string would lose in
    // the comparison.
    if (head.startsWith(QByteArrayLiteral("\xfd"
                                          "7zXZ\x00")))
        return Xz;
    if (head.startsWith("\x28\xb5\x2f\xfd"))
        return Zstd;
    if (head.startsWith("\x04\x22\x4d\x18"))
        return Lz4;
    // After BZh comes the block size as a digit from 1 to 9; checking it keeps out text such as
    // "BZhello".
    if (head.startsWith("BZh") && head.size() > 3 && head.at(3) >= '1' && head.at(3) <= '9')
        return Bzip2;
    return None;
}

QString Decompressor::formName(Form form)
{
    switch (form) {
    case Gzip: return QStringLiteral("gzip");
    case Xz: return QStringLiteral("xz");
    case Zstd: return QStringLiteral("zstd");
    case Lz4: return QStringLiteral("lz4");
    case Bzip2: return QStringLiteral("bzip2");
    case None: break;
    }
    return QString();
}

Decompressor::Decompressor(QIODevice* input, Form form) : m_input(input), m_form(form)
{
    switch (form) {
    case Gzip: m_codec = std::make_unique<GzipCodec>(); break;
    case Xz: m_codec = std::make_unique<XzCodec>(); break;
    case Zstd: m_codec = std::make_unique<ZstdCodec>(); break;
    case Lz4: m_codec = std::make_unique<Lz4Codec>(); break;
    case Bzip2: m_codec = std::make_unique<Bzip2Codec>(); break;
    // There is no codec for this form, so the device starts at its end and readData() never
    // reaches step().
    case None: m_ended = true; break;
    }
    open(QIODevice::ReadOnly);
}

Decompressor::~Decompressor() = default;

bool Decompressor::atEnd() const
{
    return m_ended && QIODevice::bytesAvailable() == 0;
}

// Reads more compressed bytes after those not yet taken; false at the
// input's end.
bool Decompressor::readMore()
{
    if (m_inputEnded)
        return false;
    // With 70 bytes in m_in and 66 of them taken, the 4 left move to the front and up to 64 KiB is
    // read in after them. Pointers into m_in do not survive this.
    m_in.remove(0, int(m_inBegin));
    m_inBegin = 0;
    const int kept = m_in.size();
    m_in.resize(kept + kInputBlock);
    const qint64 n = m_input->read(m_in.data() + kept, kInputBlock);
    m_in.resize(kept + int(std::max<qint64>(n, 0)));
    m_inputEnded = n <= 0;
    return n > 0;
}

void Decompressor::fail(const QString& why)
{
    setFailure(why);
    m_ended = true;
}

qint64 Decompressor::readData(char* data, qint64 size)
{
    if (size <= 0)
        return 0;
    // Loops until a step gives output, since headers and checksums use up input without giving
    // any.
    while (!m_ended) {
        qint64 left = m_in.size() - m_inBegin;
        if (left == 0 && !readMore()) {
            m_ended = true;
            // Running out of input between streams is a proper end; inside one it is a truncation.
            if (m_streamOpen)
                setFailure(QStringLiteral("truncated %1 input").arg(formName(m_form)));
            break;
        }
        left = m_in.size() - m_inBegin;
        // Six bytes is the longest magic number formOf() looks for (xz), so a shorter rest is
        // topped up first; at the input's end it is judged as it is. With two gzip files joined,
        // the second's magic restarts the codec and the output runs on.
        if (m_betweenStreams) {
            // What follows a stream's end: another stream of the form, or padding.
            if (left < 6 && readMore())
                continue;
            const QByteArray rest
                = QByteArray::fromRawData(m_in.constData() + m_inBegin, int(left));
            if (formOf(rest) == m_form) {
                m_betweenStreams = false;
                if (!m_codec->restart())
                    fail(QStringLiteral("%1: out of memory").arg(formName(m_form)));
                continue;
            }
            // Zero bytes alone are padding and are dropped with the buffer; the loop stays between
            // streams and looks at what comes next.
            if (std::any_of(rest.cbegin(), rest.cend(), [](char c) { return c != 0; }))
                fail(QStringLiteral("bytes after the %1 data that are not %1 data")
                         .arg(formName(m_form)));
            m_inBegin = m_in.size();
            continue;
        }
        size_t taken = 0, given = 0;
        QString why;
        const Codec::Result r = m_codec->step(m_in.constData() + m_inBegin, size_t(left), &taken,
            data, size_t(size), &given, &why);
        m_inBegin += qint64(taken);
        m_produced += qint64(given);
        if (r == Codec::Error) {
            fail(why);
            // These two faults are found in the trailer, after the data was unpacked, so the data
            // may be complete but wrong. The test rests on the texts set in GzipCodec::step():
            // change them together.
            m_inDoubt = why.startsWith(QLatin1String("gzip CRC"))
                || why.startsWith(QLatin1String("gzip length"));
        } else if (r == Codec::End) {
            m_streamOpen = false;
            m_betweenStreams = true;
        } else {
            m_streamOpen = true;
            // No progress with the input at hand: the codec needs more of it.
            if (taken == 0 && given == 0 && !readMore())
                fail(QStringLiteral("truncated %1 input").arg(formName(m_form)));
        }
        // Comes after the result is handled, so that bytes from a step that failed or ended a
        // stream are not lost; after a failure the next call returns -1.
        if (given > 0)
            return qint64(given);
    }
    return -1;
}

} // namespace zudhost
