#include "devicelog/textlogsource.h"

#include <vocabulary_p.h>

#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zudhost {

namespace {

const char* const kTag = vocabulary::kTag;
constexpr size_t kTagSize = sizeof(vocabulary::kTag) - 1;
constexpr int kFollowPollMs = 100;

const char* findTag(const char* from, const char* to)
{
    return static_cast<const char*>(::memmem(from, size_t(to - from), kTag, kTagSize));
}

const char* findNewline(const char* from, const char* to)
{
    return static_cast<const char*>(std::memchr(from, '\n', size_t(to - from)));
}

const char* lastNewline(const char* from, const char* to)
{
    return static_cast<const char*>(::memrchr(from, '\n', size_t(to - from)));
}

// Counts line ends sixteen bytes at a step where the machine can: counting
// them is most of the work of reading a busy log, since every other line is
// counted and nothing more.
qint64 countNewlines(const char* from, const char* to)
{
    qint64 n = 0;
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    while (to - from >= 16) {
        // Each byte of the sum counts to at most 255 before it is added up.
        const qint64 steps = std::min<qint64>((to - from) / 16, 255);
        __m128i sums = _mm_setzero_si128();
        for (qint64 i = 0; i < steps; ++i, from += 16)
            sums = _mm_sub_epi8(sums,
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), newline));
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        n += _mm_cvtsi128_si64(total) + _mm_extract_epi16(total, 4);
    }
#endif
    for (; from < to; ++from)
        n += *from == '\n';
    return n;
}

// A byte only a binary file holds, beside NULs (which a text log holds where
// a power cut or a cut-back file left them): a control other than a tab,
// a line end, a form feed and the escape of colour codes.
bool binaryByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x01 && b <= 0x08) || (b >= 0x0e && b <= 0x1a) || (b >= 0x1c && b <= 0x1f)
        || b == 0x7f;
}

QString readError(int error)
{
    return QStringLiteral("cannot read: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

TextLogSource::TextLogSource(int fd, const QString& name, bool follow)
    : m_name(name),
      m_storage(new char[size_t(kLineLimit) + kChunk]),
      m_fd(fd),
      m_follow(follow)
{
    m_data = m_storage.get();
    struct stat info = {};
    m_regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (m_regular)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

TextLogSource::TextLogSource(int fd, const QString& name, bool follow, const QByteArray& head)
    : TextLogSource(fd, name, follow)
{
    const qint64 size = std::min<qint64>(head.size(), qint64(kLineLimit) + kChunk);
    std::memcpy(m_storage.get(), head.constData(), size_t(size));
    m_end = dropNuls(m_storage.get(), 0, size);
}

TextLogSource::TextLogSource(QIODevice* device, const QString& name)
    : m_name(name),
      m_storage(new char[size_t(kLineLimit) + kChunk]),
      m_device(device)
{
    m_data = m_storage.get();
}

TextLogSource::TextLogSource(const QByteArray& bytes, const QString& name)
    : m_name(name),
      m_bytes(bytes),
      m_atEnd(true)
{
    m_end = m_bytes.size();
    if (std::memchr(m_bytes.constData(), 0, size_t(m_bytes.size())))
        m_end = dropNuls(m_bytes.data(), 0, m_end);
    m_data = m_bytes.constData();
}

bool TextLogSource::isBinary(const QByteArray& head)
{
    return head.contains('\0') && std::any_of(head.cbegin(), head.cend(), binaryByte);
}

qint64 TextLogSource::dropNuls(char* buffer, qint64 from, qint64 end)
{
    char* out = static_cast<char*>(std::memchr(buffer + from, 0, size_t(end - from)));
    if (!out)
        return end;
    const char* in = out;
    const char* stop = buffer + end;
    const char* counted = buffer + m_begin; // line ends counted up to here
    qint64 line = m_lines + 1; // the line `counted` stands in
    while (in < stop) {
        const char* run = in;
        while (in < stop && *in == 0)
            ++in;
        line += countNewlines(counted, out);
        counted = out;
        if (m_nulBytes == 0)
            m_nulFirstLine = line;
        m_nulLastLine = line;
        m_nulBytes += in - run;
        ++m_nulRuns;
        const char* next = static_cast<const char*>(std::memchr(in, 0, size_t(stop - in)));
        const qint64 text = (next ? next : stop) - in;
        std::memmove(out, in, size_t(text));
        out += text;
        in += text;
    }
    return out - buffer;
}

QStringList TextLogSource::warnings() const
{
    if (m_nulBytes == 0)
        return QStringList();
    const QLocale english(QLocale::English);
    const QString lines = m_nulFirstLine == m_nulLastLine
        ? QStringLiteral("line %1").arg(m_nulFirstLine)
        : QStringLiteral("lines %1-%2").arg(m_nulFirstLine).arg(m_nulLastLine);
    return { QStringLiteral("%1: %2 NUL byte%3 in %4 run%5 passed over (%6): what stood there is "
                            "lost (a power cut while the log was written, or the file cut back "
                            "while written to, as copytruncate does)")
                 .arg(m_name, english.toString(m_nulBytes), m_nulBytes == 1 ? "" : "s",
                     english.toString(m_nulRuns), m_nulRuns == 1 ? "" : "s", lines) };
}

TextLogSource::~TextLogSource()
{
    for (int fd : { m_fd, m_wake[0], m_wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TextLogSource::stop()
{
    m_stopped.store(true);
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
}

// Counts the lines from m_begin to `to` (a line's start) as passed over.
void TextLogSource::passLines(const char* to)
{
    const qint64 n = countNewlines(m_data + m_begin, to);
    m_lines += n;
    m_passed += n;
    m_begin = to - m_data;
}

bool TextLogSource::next(LogEntry* entry)
{
    for (;;) {
        const char* begin = m_data + m_begin;
        const char* end = m_data + m_end;
        if (m_skipping) {
            // The rest of a line already handed on or counted.
            const char* newline = findNewline(begin, end);
            m_begin = newline ? newline + 1 - m_data : m_end;
            m_skipping = !newline;
            if (m_skipping && !refill())
                return false;
            continue;
        }

        if (const char* tag = findTag(begin, end)) {
            const char* newline = lastNewline(begin, tag);
            const char* start = newline ? newline + 1 : begin;
            passLines(start);
            const char* lineEnd = findNewline(tag, end);
            if (tag - start >= kLineLimit) {
                // Too far into an other line to count, as when it is read a chunk at a time.
                ++m_lines;
                ++m_passed;
                m_begin = lineEnd ? lineEnd + 1 - m_data : m_end;
                m_skipping = !lineEnd && !m_atEnd;
                continue;
            }
            if (!lineEnd && !m_atEnd && end - start < kLineLimit) {
                refill(); // the line's end is still to come; the search starts at its start again
                continue;
            }
            qint64 size = (lineEnd ? lineEnd : end) - start;
            // (A last line without its end where the data ended early is
            // only the start of a line: the line reader tells it by its shape.)
            const bool cut = size > kLineLimit || (!lineEnd && !m_atEnd);
            if (cut) {
                size = kLineLimit;
                m_skipping = !lineEnd;
            } else if (size > 0 && start[size - 1] == '\r') {
                --size;
            }
            m_begin = lineEnd ? lineEnd + 1 - m_data : m_end;
            *entry = LogEntry();
            entry->text = QByteArray(start, int(size));
            entry->position = ++m_lines;
            entry->cut = cut;
            return true;
        }

        // No tag: every whole line here is another program's; what follows
        // the last line end is the start of a line still to be searched.
        if (const char* newline = lastNewline(begin, end))
            passLines(newline + 1);
        if (m_atEnd || m_end - m_begin >= kLineLimit) {
            if (m_begin < m_end) {
                ++m_lines;
                ++m_passed;
                m_skipping = !m_atEnd; // too long to hold a tag that counts
                m_begin = m_end;
            }
            if (m_atEnd)
                return false;
        }
        refill();
    }
}

bool TextLogSource::refill()
{
    if ((m_fd < 0 && !m_device) || m_atEnd) {
        m_atEnd = true;
        return false;
    }
    char* buffer = m_storage.get();
    const qint64 kept = m_end - m_begin;
    if (m_begin > 0) {
        std::memmove(buffer, buffer + m_begin, size_t(kept));
        m_begin = 0;
        m_end = kept;
    }
    const qint64 capacity = qint64(kLineLimit) + kChunk;
    if (m_device) {
        // A stream's end, or its fault (which its owner reports).
        const qint64 n = m_device->read(buffer + m_end, std::min<qint64>(kChunk, capacity - m_end));
        if (n > 0) {
            m_end = dropNuls(buffer, m_end, m_end + n);
            return true;
        }
        m_atEnd = true;
        return false;
    }
    for (;;) {
        // Once stopped, what was written before is still read, and no more.
        if (m_stopped.load() && m_drain < 0) {
            int available = 0;
            m_drain = ::ioctl(m_fd, FIONREAD, &available) == 0 ? available : 0;
        }
        if (m_drain < 0 && !m_regular && !waitReadable()) {
            if (m_stopped.load())
                continue;
            m_atEnd = true;
            return false;
        }
        if (m_drain == 0) {
            m_atEnd = true;
            return false;
        }
        qint64 size = std::min<qint64>(kChunk, capacity - m_end);
        if (m_drain > 0)
            size = std::min(size, m_drain);
        const ssize_t n = ::read(m_fd, buffer + m_end, size_t(size));
        if (n > 0) {
            m_end = dropNuls(buffer, m_end, m_end + n);
            if (m_drain > 0)
                m_drain -= n;
            m_idleTold = false;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = readError(errno);
        } else if (m_drain < 0 && m_follow && m_regular) {
            bool lineEnded = false;
            if (followOn(&lineEnded)) {
                if (lineEnded)
                    return true;
                continue;
            }
            if (m_idle && !m_idleTold) {
                m_idleTold = true;
                m_idle();
            }
            if (waitForMore())
                continue;
        }
        m_atEnd = true;
        return false;
    }
}

bool TextLogSource::setIdleHandler(std::function<void()> idle)
{
    if (!m_follow || !m_regular)
        return false;
    m_idle = std::move(idle);
    return true;
}

void TextLogSource::followPath(const QString& path)
{
    m_path = QFile::encodeName(path);
}

// At the end of a followed file: whether reading goes on from a new start,
// the file cut back below what was read (truncated in place, as
// copytruncate does) or another file at its path (the old one moved away).
// A line the old content left unfinished is ended there (*lineEnded), so
// that it does not run into the new content's first line.
bool TextLogSource::followOn(bool* lineEnded)
{
    struct stat open = {};
    if (::fstat(m_fd, &open) != 0)
        return false;
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    const bool cutBack = at > open.st_size;
    struct stat now = {};
    const bool replaced = !cutBack && !m_path.isEmpty() && ::stat(m_path.constData(), &now) == 0
        && S_ISREG(now.st_mode) && (now.st_dev != open.st_dev || now.st_ino != open.st_ino);
    if (!cutBack && !replaced)
        return false;
    if (replaced) {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false; // not readable yet: looked at again at the next end
        ::close(m_fd);
        m_fd = fd;
    } else if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        return false;
    }
    const qint64 capacity = qint64(kLineLimit) + kChunk;
    *lineEnded = m_end > m_begin && m_end < capacity;
    if (*lineEnded)
        m_storage[size_t(m_end++)] = '\n';
    const qint64 last = m_lines + countNewlines(m_data + m_begin, m_data + m_end);
    if (m_note)
        m_note(replaced
                ? QStringLiteral("%1: the file was replaced after line %2 (rotated): the new file "
                                 "is followed from its start, its lines numbered on from %3")
                      .arg(m_name)
                      .arg(last)
                      .arg(last + 1)
                : QStringLiteral("%1: the file was cut back after line %2 (truncated): it is "
                                 "followed from its start, its lines numbered on from %3")
                      .arg(m_name)
                      .arg(last)
                      .arg(last + 1));
    return true;
}

// A pipe or a terminal: waits until it has bytes (or its end), or stop().
bool TextLogSource::waitReadable()
{
    pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
    for (;;) {
        const int n = ::poll(fds, m_wake[0] >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && !(fds[1].revents & POLLIN);
    }
}

// The end of a followed file: a while to wait for more; false at stop().
bool TextLogSource::waitForMore()
{
    pollfd wake = { m_wake[0], POLLIN, 0 };
    const int n = ::poll(&wake, m_wake[0] >= 0 ? 1 : 0, kFollowPollMs);
    return !(n > 0 && (wake.revents & POLLIN)) || m_stopped.load();
}

} // namespace zudhost
