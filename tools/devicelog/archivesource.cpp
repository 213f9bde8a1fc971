/*
 * Streams the log entries of an archive's members through libarchive, one member after another.
 * next() takes entries from the current member's LogSource; when that runs dry, endMember() folds
 * its warnings, damage and passed-over count into the bundle's totals and nextMember() goes to the
 * next header. Data passes through a chain: the input device feeds libarchive through callbacks, a
 * MemberDevice reads what libarchive unpacks, and openLogStream() puts a LogSource on top. One
 * member is open at a time, because the archive handle stands at a single place in the stream.
 */
#include "devicelog/archivesource.h"

#include "devicelog/datadevice.h"
#include "devicelog/logstream.h"

#include <QIODevice>
#include <QLocale>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

namespace zudhost {

namespace {

constexpr int kBlock = 64 * 1024;

QString archiveError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// The data of the member libarchive stands at, as a stream.
class MemberDevice : public DataDevice
{
public:
    explicit MemberDevice(archive* a) : m_archive(a) { open(QIODevice::ReadOnly); }

    bool atEnd() const override { return m_ended && QIODevice::bytesAvailable() == 0; }
    qint64 given() const { return m_given; } // bytes of data read


protected:
    qint64 readData(char* data, qint64 size) override
    {
        if (m_ended)
            return -1;
        if (size <= 0)
            return 0; // Qt asks for nothing at times; libarchive would say "the end"
        const la_ssize_t n = archive_read_data(m_archive, data, size_t(size));
        if (n > 0) {
            m_given += n;
            return n;
        }
        // Zero is the member's end and a negative value a fault; both end the device for good, and
        // only the fault leaves a failure() for ArchiveSource to report.
        m_ended = true;
        if (n < 0)
            setFailure(archiveError(m_archive));
        return -1;
    }

private:
    archive* m_archive;
    bool m_ended = false;
    qint64 m_given = 0;
};

} // namespace

// Its address is libarchive's callback data, so it must not move while the handle is open; the
// unique_ptr in ArchiveSource sees to that. The input device is borrowed and not deleted here.
struct ArchiveSource::Archive
{
    archive* a = nullptr;
    QIODevice* input = nullptr;
    QByteArray block;
    std::unique_ptr<MemberDevice> device;
    std::unique_ptr<LogSource> source;
    QString member; // the current member's name in messages

    ~Archive()
    {
        // Top of the chain first: the source reads from the device and the device from the archive
        // handle, so none may outlive what it reads from.
        source.reset();
        device.reset();
        if (a)
            archive_read_free(a);
    }

    static la_ssize_t read(archive* a, void* data, const void** buffer)
    {
        auto* self = static_cast<Archive*>(data);
        const qint64 n = self->input->read(self->block.data(), self->block.size());
        // QIODevice may give -1 at a plain end, while libarchive takes 0 as the end and a negative
        // count as a failure, so the two are told apart here.
        if (n < 0) {
            if (self->input->atEnd())
                return 0;
            archive_set_error(a, EIO, "%s", qPrintable(self->input->errorString()));
            return -1;
        }
        *buffer = self->block.constData();
        return la_ssize_t(n);
    }

    static la_int64_t seek(archive*, void* data, la_int64_t offset, int whence)
    {
        QIODevice* input = static_cast<Archive*>(data)->input;
        // The offset is relative to one of three bases: with SEEK_END and -22 on a 1000-byte file,
        // base is 1000 and the new position 978.
        const qint64 base = whence == SEEK_CUR ? input->pos()
            : whence == SEEK_END               ? input->size()
                                               : 0;
        return input->seek(base + offset) ? la_int64_t(input->pos()) : la_int64_t(ARCHIVE_FATAL);
    }
};

ArchiveSource::ArchiveSource(QIODevice* device, const QString& name, int depth)
    : m_archive(std::make_unique<Archive>()),
      m_name(name),
      m_depth(depth)
{
    m_archive->input = device;
    m_archive->block.resize(kBlock);
}

ArchiveSource::~ArchiveSource() = default;

bool ArchiveSource::recognises(const QByteArray& head)
{
    // Compressed streams are the decompressor's (decompressor.h): a
    // compressed tar reaches here decompressed.
    static const QList<QByteArray> magic = {
        QByteArrayLiteral("PK\x03\x04"), // zip
        QByteArrayLiteral("PK\x05\x06"), // an empty zip
        QByteArrayLiteral("7z\xbc\xaf\x27\x1c"), // 7z
        QByteArrayLiteral("07070"), // cpio, old and new ASCII forms
    };
    for (const QByteArray& m : magic) {
        if (head.startsWith(m))
            return true;
    }
    // The tar magic lies at offset 257 and takes 5 bytes, so at least 257 + 5 = 262 bytes of head
    // are needed to see it.
    return head.size() >= 262 && head.mid(257, 5) == "ustar"; // tar
}

QString ArchiveSource::name() const
{
    if (m_archive->source)
        return m_archive->source->name();
    return m_archive->member.isEmpty() ? m_name : m_archive->member;
}

qint64 ArchiveSource::passedOver() const
{
    return m_passed + (m_archive->source ? m_archive->source->passedOver() : 0);
}

void ArchiveSource::warnOf(const QString& warning)
{
    // A bundle of a hundred thousand damaged members: the first named.
    if (m_warnings.size() < kWarningsNamed)
        m_warnings.append(warning);
    else
        ++m_notNamed;
}

bool ArchiveSource::damaged() const
{
    return m_damaged || (m_archive->source && m_archive->source->damaged());
}

QStringList ArchiveSource::warnings() const
{
    QStringList warnings = m_warnings;
    if (m_notNamed > 0)
        warnings.append(QStringLiteral("%1: %2 more warnings of its members, not named")
                            .arg(m_name, QLocale(QLocale::English).toString(m_notNamed)));
    if (m_archive->source)
        warnings += m_archive->source->warnings();
    return warnings;
}

void ArchiveSource::endMember()
{
    Archive& a = *m_archive;
    if (a.source) {
        for (const QString& w : a.source->warnings())
            warnOf(w);
        m_damaged = m_damaged || a.source->damaged();
        if (!a.source->error().isEmpty()) {
            warnOf(QStringLiteral("%1: %2").arg(a.member, a.source->error()));
            m_damaged = true;
        }
        m_passed += a.source->passedOver();
    }
    // Remembered for nextMember(): a member whose data broke off can make the next header fail as
    // well, and that is not to be warned of twice.
    m_memberDamaged = a.device && !a.device->failure().isEmpty();
    if (m_memberDamaged) {
        warnOf(damageWarning(a.member, a.device->failure(), a.device->given()));
        m_damaged = true;
    }
    a.source.reset();
    a.device.reset();
}

bool ArchiveSource::nextMember()
{
    Archive& a = *m_archive;
    if (!m_opened) {
        m_opened = true;
        a.a = archive_read_new();
        for (auto format : { archive_read_support_format_tar, archive_read_support_format_zip,
                 archive_read_support_format_7zip, archive_read_support_format_cpio })
            format(a.a);
        archive_read_set_read_callback(a.a, &Archive::read);
        // Without a seek callback libarchive reads front to back, which is all a sequential input
        // can offer.
        if (!a.input->isSequential())
            archive_read_set_seek_callback(a.a, &Archive::seek);
        archive_read_set_callback_data(a.a, &a);
        if (archive_read_open1(a.a) != ARCHIVE_OK) {
            m_error = QStringLiteral("cannot read as an archive or compressed stream: %1")
                          .arg(archiveError(a.a));
            return false;
        }
    }
    for (;;) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a.a, &e);
        if (r == ARCHIVE_EOF)
            return false;
        // ARCHIVE_WARN and milder results still give a usable entry; below it lie ARCHIVE_FAILED
        // and ARCHIVE_FATAL, which end the walk here.
        if (r < ARCHIVE_WARN) {
            const QString text = QStringLiteral("%1: %2").arg(m_name, archiveError(a.a));
            // No member was opened so far, so the input as a whole is unreadable and that is an
            // error; later on it is only a warning, and the entries already given stand.
            if (m_members == 0 && a.member.isEmpty())
                m_error = QStringLiteral("cannot read as an archive or compressed stream: %1")
                              .arg(archiveError(a.a));
            else if (!m_memberDamaged) // the same fault, said once
                warnOf(text + QStringLiteral(": the rest is passed over"));
            m_damaged = true;
            return false;
        }
        if (archive_entry_filetype(e) != AE_IFREG)
            continue;
        const QString path = QString::fromUtf8(archive_entry_pathname_utf8(e)
                ? archive_entry_pathname_utf8(e)
                : archive_entry_pathname(e));
        a.member = m_name + QLatin1Char(':') + path;
        a.device = std::make_unique<MemberDevice>(a.a);
        QString why;
        a.source = openLogStream(a.device.get(), a.member, path, m_depth + 1, &why);
        if (!a.source) {
            // The device's own failure is asked first, then the text in why: "damaged" marks the
            // bundle damaged, "binary" is dropped without a word, and other refusals are only
            // warned of. How these texts begin is thus a contract with openLogStream().
            if (!a.device->failure().isEmpty()) {
                warnOf(damageWarning(a.member, a.device->failure(), 0));
                m_damaged = true;
            } else if (why.startsWith(QLatin1String("damaged"))) {
                warnOf(QStringLiteral("%1: %2").arg(a.member, why));
                m_damaged = true;
            } else if (!why.startsWith(QLatin1String("binary"))) {
                warnOf(QStringLiteral("%1: %2").arg(a.member, why));
            }
            a.device.reset();
            continue;
        }
        return true;
    }
}

bool ArchiveSource::next(LogEntry* entry)
{
    while (!m_ended) {
        Archive& a = *m_archive;
        if (a.source && a.source->next(entry)) {
            // Done on a member's first entry only. With members A, B and C where B gives no
            // entries, A's first finds m_members at 0 and keeps its own newLog, B adds nothing,
            // and C's first finds 1 and is marked.
            if (m_newLog) {
                entry->newLog = entry->newLog || m_members > 0;
                m_newLog = false;
                ++m_members;
            }
            return true;
        }
        endMember();
        if (!nextMember()) {
            m_ended = true;
            // With no member named, name() falls back to the bundle's own name.
            a.member.clear();
            return false;
        }
        m_newLog = true;
    }
    return false;
}

} // namespace zudhost
