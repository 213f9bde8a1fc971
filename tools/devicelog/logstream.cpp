/*
 * Finds out what form a log is in from its first bytes and builds the chain of sources that reads
 * it. openLog wraps what openSource gives; openSource opens the path or standard input, sends
 * journals to the journal's API and plain text straight to a text source on the descriptor, and
 * hands the other forms to openLogStream as a device. openLogStream calls itself through a
 * decompressor for each compressed layer. Sources keep raw pointers to the devices below them, so
 * DeviceSource and DecompressedSource own both and destroy the source first.
 */
#include "devicelog/logstream.h"

#include "devicelog/archivesource.h"
#include "devicelog/bugreportsource.h"
#include "devicelog/decompressor.h"
#include "devicelog/journalexportsource.h"
#include "devicelog/journalfilesource.h"
#include "devicelog/journaljsonsource.h"
#include "devicelog/strayentries.h"
#include "devicelog/textlogsource.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zudhost {

namespace {

// Enough for a first line in any form, and for every magic number.
constexpr int kHeadSize = 64 * 1024;
// Archives inside archives inside archives: no more.
constexpr int kMaxDepth = 3;

QString readError(int error)
{
    return QStringLiteral("cannot read: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
}

// Standard input, after its first bytes were read to see what it holds.
// stop() ends a read that waits for more (Ctrl-C during --follow).
class InputDevice : public QIODevice
{
public:
    // Takes over fd, which the destructor closes. The head was already consumed from the pipe, so
    // it is given out again before anything new is read. When the wake pipe cannot be made, both
    // its ends stay -1 and reading goes on without it.
    InputDevice(int fd, const QByteArray& head) : m_fd(fd), m_head(head)
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        open(QIODevice::ReadOnly);
    }
    ~InputDevice() override
    {
        for (int fd : { m_fd, m_wake[0], m_wake[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Keeps QIODevice from seeking or asking for a size, which a pipe does not have.
    bool isSequential() const override { return true; }
    // Called from another thread than the one in readData(). The byte is never taken out of the
    // pipe, so each later poll sees it as well and the device stays stopped. The write's result
    // can be ignored: the end is non-blocking, and a pipe too full to take the byte already wakes
    // the poll.
    void stop()
    {
        const char byte = 0;
        if (m_wake[1] >= 0)
            [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }

protected:
    // Gives out the head first, in as many pieces as the caller's size asks for: with a head of
    // 100 bytes and a size of 64, the calls return 64 and then 36. Only after that does it wait on
    // the descriptor.
    qint64 readData(char* data, qint64 size) override
    {
        if (!m_head.isEmpty()) {
            const qint64 n = std::min<qint64>(size, m_head.size());
            std::memcpy(data, m_head.constData(), size_t(n));
            m_head.remove(0, int(n));
            return n;
        }
        for (;;) {
            // Both revents start at 0, so the test of fds[1] below stays false when only the first
            // descriptor is polled.
            pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            const int ready = ::poll(fds, m_wake[0] >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // Tested before the read, so that a stop wins over data that is waiting too; a writer
            // that never pauses could otherwise hold off the end.
            if (ready > 0 && (fds[1].revents & POLLIN))
                return -1; // stopped
            const ssize_t n = ::read(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            // End of stream and a failed read both become -1: for a sequential device, QIODevice
            // takes 0 to mean that there is nothing just now, not that the stream is over.
            return n > 0 ? n : -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_fd;
    int m_wake[2] = { -1, -1 };
    QByteArray m_head;
};

// A stream's source with the device it reads.
class DeviceSource : public LogSource
{
public:
    DeviceSource(std::unique_ptr<QIODevice> device, std::unique_ptr<LogSource> source)
        : m_device(std::move(device)),
          m_source(std::move(source))
    {
    }
    bool next(LogEntry* entry) override { return m_source->next(entry); }
    QString name() const override { return m_source->name(); }
    QString error() const override { return m_source->error(); }
    QStringList warnings() const override { return m_source->warnings(); }
    bool damaged() const override { return m_source->damaged(); }
    qint64 passedOver() const override { return m_source->passedOver(); }
    // The source's own stop() does not reach a read blocked in the device's poll, so the device is
    // woken as well. The cast gives null for a QFile, which needs no waking.
    void stop() override
    {
        m_source->stop();
        if (auto* input = dynamic_cast<InputDevice*>(m_device.get()))
            input->stop();
    }

private:
    std::unique_ptr<QIODevice> m_device; // before the source, so it goes after it
    std::unique_ptr<LogSource> m_source;
};

// A compressed stream's log, with the decompressor it reads through: what
// the decompressor found wrong (a check that does not match, the stream cut
// short) is a warning of the stream, once it is met.
class DecompressedSource : public LogSource
{
public:
    DecompressedSource(std::unique_ptr<Decompressor> data, std::unique_ptr<LogSource> source,
        const QString& name)
        : m_data(std::move(data)),
          m_source(std::move(source)),
          m_name(name)
    {
    }
    bool next(LogEntry* entry) override { return m_source->next(entry); }
    QString name() const override { return m_source->name(); }
    QString error() const override { return m_source->error(); }
    // Asks the decompressor afresh at each call, so a fault met late in the stream shows only once
    // reading has come that far. The stream's own warning goes before those of the log inside it.
    QStringList warnings() const override
    {
        QStringList warnings;
        if (!m_data->failure().isEmpty())
            warnings.append(damageWarning(
                m_name, m_data->failure(), m_data->produced(), m_data->inDoubt()));
        return warnings + m_source->warnings();
    }
    bool damaged() const override { return !m_data->failure().isEmpty() || m_source->damaged(); }
    qint64 passedOver() const override { return m_source->passedOver(); }
    void stop() override { m_source->stop(); }
    void setNoteHandler(std::function<void(const QString&)> note) override
    {
        m_source->setNoteHandler(std::move(note));
    }

private:
    std::unique_ptr<Decompressor> m_data; // before the source, so it goes after it
    std::unique_ptr<LogSource> m_source;
    QString m_name;
};

// follow() has to come before open(), which decides by it whether a directory is opened whole.
std::unique_ptr<LogSource> openJournal(const QString& path, QString* error, bool follow)
{
    auto journal = std::make_unique<JournalFileSource>();
    if (follow)
        journal->follow();
    if (!journal->open(path, error))
        return nullptr;
    return journal;
}

// What a file that --follow cannot follow holds, for its message; empty for
// a text log.
QString unfollowable(const QByteArray& head)
{
    if (const Decompressor::Form form = Decompressor::formOf(head))
        return QStringLiteral("a %1 stream, which is written whole, not line by line")
            .arg(Decompressor::formName(form));
    if (ArchiveSource::recognises(head))
        return QStringLiteral("an archive, which is written whole, not line by line");
    if (JournalExportSource::recognises(head) || JournalJsonSource::recognises(head))
        return QStringLiteral("the journal's %1 form as a file: follow the journal itself "
                              "(journalctl -f -o %1 | zudurered-host --log - --follow)")
            .arg(JournalJsonSource::recognises(head) ? QStringLiteral("json")
                                                     : QStringLiteral("export"));
    return QString();
}

} // namespace

// Eight characters and the terminating null, which startsWith() needs to find the end.
const char kJournalFileMagic[9] = "LPKSHHRH";

QString damageWarning(const QString& name, const QString& why, qint64 bytesRead, bool inDoubt)
{
    // English digit grouping whatever the system's locale: 1234567 becomes "1,234,567".
    const QString bytes = QLocale(QLocale::English).toString(bytesRead);
    if (inDoubt)
        return QStringLiteral("%1: damaged (%2): its %3 bytes of data are read, but which of "
                              "them differ from what was written is unknown")
            .arg(name, why, bytes);
    // The three values go in by one arg() call, so a "%2" inside a file's name is not taken for a
    // place to fill.
    return QStringLiteral("%1: damaged (%2): read up to there, %3 bytes of its data; the rest "
                          "is lost")
        .arg(name, why, bytes);
}

// Does not own device, which must outlive the returned source. Null comes with *why set. depth
// counts the layers around this stream: openSource starts at 0 and each decompressor adds 1, so
// with kMaxDepth at 3 compressed streams open at depths 0, 1 and 2, and one at depth 3 is refused.
std::unique_ptr<LogSource> openLogStream(
    QIODevice* device, const QString& name, const QString& member, int depth, QString* why)
{
    // Peeked, not read, so that the source chosen below still gets the stream from its first byte.
    const QByteArray head = device->peek(kHeadSize);
    if (head.startsWith(kJournalFileMagic)) {
        *why = QStringLiteral("a journal file, which the journal's API reads only as a file of "
                              "its own: unpack it and read it with --log");
        return nullptr;
    }
    if (const Decompressor::Form form = Decompressor::formOf(head)) {
        if (depth >= kMaxDepth) {
            *why = QStringLiteral("a compressed stream inside %1 others: not read").arg(depth);
            return nullptr;
        }
        auto data = std::make_unique<Decompressor>(device, form);
        std::unique_ptr<LogSource> source
            = openLogStream(data.get(), name, member, depth + 1, why);
        // The inner call has already pulled data through the decompressor by peeking. A stream
        // broken at its very start may still look like an empty text log there, and would open as
        // one without this test.
        if (source && data->produced() == 0 && !data->failure().isEmpty())
            source.reset(); // nothing to read: the fault is the stream's whole story
        if (!source) {
            // The decompressor's fault replaces the inner call's reason, since what the inner call
            // made of the data may only follow from the damage. Without a fault the inner reason
            // stands.
            if (!data->failure().isEmpty())
                *why = QStringLiteral("damaged (%1): nothing of it could be read")
                           .arg(data->failure());
            return nullptr;
        }
        return std::make_unique<DecompressedSource>(std::move(data), std::move(source), name);
    }
    if (JournalExportSource::recognises(head))
        return std::make_unique<JournalExportSource>(device, name);
    if (JournalJsonSource::recognises(head))
        return std::make_unique<JournalJsonSource>(device, name);
    if (ArchiveSource::recognises(head)) {
        if (depth >= kMaxDepth) {
            *why = QStringLiteral("an archive inside %1 others: not read").arg(depth);
            return nullptr;
        }
        return std::make_unique<ArchiveSource>(device, name, depth);
    }
    // Comes after the structured forms, as these may rightly hold binary bytes: the export form
    // has binary fields, for one.
    if (TextLogSource::isBinary(head)) {
        *why = QStringLiteral("binary data, no log");
        return nullptr;
    }
    // Needs the member's name, so a log opened by its own path, for which openSource passes an
    // empty one, is not read this way.
    if (!member.isEmpty() && BugReportSource::isMainText(member))
        return std::make_unique<BugReportSource>(device, name);
    return std::make_unique<TextLogSource>(device, name);
}

namespace {

std::unique_ptr<LogSource> openSource(const QString& path, QString* error, bool follow)
{
    const bool input = path == QLatin1String("-");
    if (!input && QFileInfo(path).isDir())
        return openJournal(path, error, follow);
    // Standard input is duplicated so that closing this descriptor leaves the process's own open.
    const int fd = input ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                         : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = readError(errno);
        return nullptr;
    }
    const QString name = input ? QStringLiteral("standard input") : path;
    // The first bytes say what the log is: read where they are in a file, or
    // as the first read of a pipe gives them (a live pipe may give no more).
    QByteArray head(kHeadSize, Qt::Uninitialized);
    struct stat info = {};
    // When fstat fails, the input is treated like a pipe, which asks the least of it: no seeking
    // and no reading at an offset.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ssize_t n = -1;
    // pread leaves the file's offset alone, so a source can later read from the descriptor without
    // being given the head. On a pipe the read uses the bytes up, and head is then their only
    // copy.
    do
        n = regular ? ::pread(fd, head.data(), size_t(head.size()), 0)
                    : ::read(fd, head.data(), size_t(head.size()));
    while (n < 0 && errno == EINTR);
    // The message is made before close(), which may change errno.
    if (n < 0) {
        *error = readError(errno);
        ::close(fd);
        return nullptr;
    }
    // The buffer was not initialised; bytes past n must not reach the checks of the form.
    head.truncate(int(n));

    // The descriptor is of no use here, because the API opens the journal by its path; standard
    // input has none to give.
    if (head.startsWith(kJournalFileMagic)) {
        ::close(fd);
        if (input) {
            *error = QStringLiteral("standard input holds a journal file, which the journal's "
                                    "API reads only from a file: give its path");
            return nullptr;
        }
        return openJournal(path, error, follow);
    }
    // A pipe is read to its end whatever it carries; a file of a form that
    // is not written line by line cannot be followed.
    if (follow && regular && !unfollowable(head).isEmpty()) {
        *error = QStringLiteral("cannot follow %1: read it without --follow")
                     .arg(unfollowable(head));
        ::close(fd);
        return nullptr;
    }
    // Must name each form that openLogStream tells from text: one left out here would be read as
    // text lines. Text does not go through openLogStream, which has no way to pass follow on.
    if (!JournalExportSource::recognises(head) && !JournalJsonSource::recognises(head)
        && !ArchiveSource::recognises(head) && !Decompressor::formOf(head)) {
        if (!regular)
            return std::make_unique<TextLogSource>(fd, name, follow, head);
        auto source = std::make_unique<TextLogSource>(fd, name, follow);
        // Standard input has no path at which a rotated file could be found again.
        if (follow && !input)
            source->followPath(path);
        return source;
    }
    std::unique_ptr<QIODevice> device;
    if (regular) {
        auto file = std::make_unique<QFile>();
        // The file's own descriptor: an archive's reader seeks in it (a
        // zip's directory is at its end).
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            *error = QStringLiteral("cannot read: %1").arg(file->errorString());
            ::close(fd);
            return nullptr;
        }
        device = std::move(file);
    } else {
        device = std::make_unique<InputDevice>(fd, head);
    }
    QString why;
    // On failure the device goes out of scope here and closes the descriptor with it.
    std::unique_ptr<LogSource> source = openLogStream(device.get(), name, QString(), 0, &why);
    if (!source) {
        *error = why;
        return nullptr;
    }
    // Moving the owner leaves the device where it is, so the source's pointer to it stays valid.
    return std::make_unique<DeviceSource>(std::move(device), std::move(source));
}

} // namespace

std::unique_ptr<LogSource> openLog(const QString& path, QString* error, bool follow)
{
    std::unique_ptr<LogSource> source = openSource(path, error, follow);
    if (!source)
        return nullptr;
    return std::make_unique<StrayEntries>(std::move(source));
}

} // namespace zudhost
