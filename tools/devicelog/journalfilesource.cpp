#include "devicelog/journalfilesource.h"

#include "devicelog/journalentry.h"
#include "devicelog/textlogsource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <systemd/sd-journal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zudhost {

namespace {

// The longest message kept whole, as for every other form (a longer line
// is cut there): the API is asked for one byte more, so that a message of
// exactly this length is told from a longer one it cut.
constexpr size_t kDataThreshold = size_t(TextLogSource::kLineLimit);
// How long --follow waits for the journal at a time.
constexpr uint64_t kFollowWaitUs = 100000;

QString errnoText(int r)
{
    return QString::fromLocal8Bit(std::strerror(-r));
}

// The value of FIELD in the current entry: 1 found, 0 absent, < 0 an error.
int fieldValue(sd_journal* j, const char* field, QByteArray* value)
{
    const void* data = nullptr;
    size_t length = 0;
    const int r = sd_journal_get_data(j, field, &data, &length);
    if (r == -ENOENT) {
        value->clear();
        return 0;
    }
    if (r < 0)
        return r;
    const size_t skip = std::strlen(field) + 1; // "FIELD="
    *value = length >= skip ? QByteArray(static_cast<const char*>(data) + skip, int(length - skip))
                            : QByteArray();
    return 1;
}

int addMatch(sd_journal* j, const QByteArray& match)
{
    return sd_journal_add_match(j, match.constData(), size_t(match.size()));
}

} // namespace

struct JournalFileSource::Journal
{
    sd_journal* j = nullptr;
    ~Journal()
    {
        if (j)
            sd_journal_close(j);
    }
};

JournalFileSource::JournalFileSource() = default;
JournalFileSource::~JournalFileSource() = default;

bool JournalFileSource::open(const QString& path, QString* error)
{
    m_path = path;
    m_journal = std::make_unique<Journal>();
    const QByteArray local = QFile::encodeName(path);
    int r = 0;
    if (QFileInfo(path).isDir()) {
        // The API passes over a file it cannot open without a word: each is
        // tried alone first, so that the warning can name it.
        // The API reads the directory's files and those of the machine-ID
        // directories in it (/var/log/journal/MACHINE-ID/).
        const QStringList patterns { QStringLiteral("*.journal"), QStringLiteral("*.journal~") };
        QFileInfoList files = QDir(path).entryInfoList(patterns, QDir::Files, QDir::Name);
        for (const QFileInfo& sub :
            QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            files += QDir(sub.filePath()).entryInfoList(patterns, QDir::Files, QDir::Name);
        for (const QFileInfo& file : qAsConst(files)) {
            const QByteArray name = QFile::encodeName(file.filePath());
            const char* paths[] = { name.constData(), nullptr };
            sd_journal* probe = nullptr;
            const int p = sd_journal_open_files(&probe, paths, 0);
            if (p < 0)
                m_warnings.append(QStringLiteral("%1: cannot be read as a journal file (%2): "
                                                 "passed over")
                                      .arg(file.filePath(), errnoText(p)));
            else
                sd_journal_close(probe);
        }
        // The API's directory reading takes only the subfolders named by a
        // machine ID; files copied into another (journal/logs/) are read
        // as the files they are, not passed over.
        static const QRegularExpression machineId(QStringLiteral("^[0-9a-f]{32}$"));
        const bool elsewhere = std::any_of(files.cbegin(), files.cend(), [&](const QFileInfo& f) {
            return QFileInfo(f.path()) != QFileInfo(path)
                && !machineId.match(QFileInfo(f.path()).fileName()).hasMatch();
        });
        if (elsewhere && !files.isEmpty()) {
            QList<QByteArray> names;
            for (const QFileInfo& file : qAsConst(files))
                names.append(QFile::encodeName(file.filePath()));
            std::vector<const char*> paths;
            for (const QByteArray& name : qAsConst(names))
                paths.push_back(name.constData());
            paths.push_back(nullptr);
            r = sd_journal_open_files(&m_journal->j, paths.data(), 0);
        } else {
            r = sd_journal_open_directory(&m_journal->j, local.constData(), 0);
        }
    } else {
        const char* paths[] = { local.constData(), nullptr };
        r = sd_journal_open_files(&m_journal->j, paths, 0);
    }
    if (r < 0) {
        m_journal->j = nullptr;
        *error = QStringLiteral("cannot read as a journal: %1").arg(errnoText(r));
        return false;
    }
    // The threshold counts the whole field, "MESSAGE=" with its value.
    sd_journal_set_data_threshold(m_journal->j, kDataThreshold + std::strlen("MESSAGE=") + 1);
    return true;
}

QList<JournalBoot> JournalFileSource::boots()
{
    // As journalctl --list-boots finds them: from the journal's first entry,
    // each boot's first entry, then past its last to the next boot's, in the
    // journal's own order whatever the wall clocks say (a device without a
    // battery-backed clock starts each boot at the same time).
    sd_journal* j = m_journal->j;
    QList<JournalBoot> boots;
    QSet<QByteArray> seen;
    sd_journal_flush_matches(j);
    sd_journal_seek_head(j);
    while (sd_journal_next(j) > 0) {
        uint64_t monotonic = 0, realtime = 0;
        sd_id128_t boot;
        if (sd_journal_get_monotonic_usec(j, &monotonic, &boot) < 0)
            continue;
        char text[SD_ID128_STRING_MAX];
        const QByteArray id = sd_id128_to_string(boot, text);
        if (!seen.contains(id)) {
            seen.insert(id);
            sd_journal_get_realtime_usec(j, &realtime);
            boots.append({ id, qint64(realtime) });
        }
        // On from this boot's last entry.
        if (addMatch(j, "_BOOT_ID=" + id) < 0 || sd_journal_seek_tail(j) < 0
            || sd_journal_previous(j) <= 0) {
            sd_journal_flush_matches(j);
            break;
        }
        sd_journal_flush_matches(j);
    }
    sd_journal_flush_matches(j);
    m_matched = false;
    return boots;
}

void JournalFileSource::restrictToBoot(const QByteArray& id)
{
    m_boot = id;
    m_matched = false;
}

bool JournalFileSource::applyMatches()
{
    sd_journal* j = m_journal->j;
    auto restrict = [&] {
        if (m_boot.isEmpty())
            return;
        sd_journal_add_conjunction(j);
        addMatch(j, "_BOOT_ID=" + m_boot);
    };

    // The programs that wrote a tracer line.
    sd_journal_flush_matches(j);
    for (const QByteArray& message : journal::tracerMessages())
        addMatch(j, "MESSAGE=" + message);
    restrict();
    QList<QByteArray> programs;
    QSet<QByteArray> seen;
    sd_journal_seek_head(j);
    while (sd_journal_next(j) > 0) {
        QByteArray value;
        QByteArray match;
        if (fieldValue(j, "CODE_FILE", &value) > 0 && journal::libraryFiles().contains(value))
            continue; // found by its CODE_FILE below
        if (fieldValue(j, "SYSLOG_IDENTIFIER", &value) > 0)
            match = "SYSLOG_IDENTIFIER=" + value;
        else if (fieldValue(j, "_COMM", &value) > 0)
            match = "_COMM=" + value;
        if (!match.isEmpty() && !seen.contains(match)) {
            seen.insert(match);
            programs.append(match);
        }
    }

    sd_journal_flush_matches(j);
    for (const QByteArray& file : journal::libraryFiles())
        addMatch(j, "CODE_FILE=" + file);
    for (const QByteArray& program : qAsConst(programs)) {
        sd_journal_add_disjunction(j);
        addMatch(j, program);
    }
    restrict();
    sd_journal_seek_head(j);
    if (sd_journal_next(j) <= 0) {
        sd_journal_flush_matches(j);
        if (!m_boot.isEmpty())
            addMatch(j, "_BOOT_ID=" + m_boot);
        m_warnings.append(QStringLiteral("%1: no entry has a CODE_FILE of the library or comes "
                                         "from a program that wrote a tracer line as its whole "
                                         "message: every entry is read")
                              .arg(m_path));
    }
    sd_journal_seek_head(j);
    return true;
}

bool JournalFileSource::next(LogEntry* entry)
{
    if (m_ended || !m_journal || !m_journal->j)
        return false;
    sd_journal* j = m_journal->j;
    if (!m_matched) {
        m_matched = applyMatches();
        m_position = 0;
    }
    for (;;) {
        const int r = sd_journal_next(j);
        if (r == 0 && m_follow && !m_stopped.load()) {
            // Woken by a write to the journal, or looked at again in a while
            // (for stop()).
            sd_journal_wait(j, kFollowWaitUs);
            continue;
        }
        if (r <= 0) {
            m_ended = true;
            m_readFailed = r < 0;
            if (r < 0)
                m_warnings.append(QStringLiteral("%1: reading stopped after %2 entries: %3")
                                      .arg(m_path)
                                      .arg(m_position)
                                      .arg(errnoText(r)));
            if (m_skipped > 0)
                m_warnings.append(QStringLiteral("%1: %2 damaged entr%3 passed over")
                                      .arg(m_path)
                                      .arg(m_skipped)
                                      .arg(m_skipped == 1 ? "y" : "ies"));
            return false;
        }
        JournalFields fields;
        uint64_t realtime = 0, monotonic = 0;
        sd_id128_t boot;
        if (fieldValue(j, "MESSAGE", &fields.message) < 0
            || sd_journal_get_realtime_usec(j, &realtime) < 0
            || sd_journal_get_monotonic_usec(j, &monotonic, &boot) < 0) {
            ++m_skipped;
            continue;
        }
        // A field that cannot be read leaves what it tells unknown.
        fieldValue(j, "PRIORITY", &fields.priority);
        fieldValue(j, "_TRANSPORT", &fields.transport);
        char id[SD_ID128_STRING_MAX];
        fields.bootId = sd_id128_to_string(boot, id);
        fields.realtime = QByteArray::number(qulonglong(realtime));
        fields.monotonic = QByteArray::number(qulonglong(monotonic));
        *entry = logEntry(fields, ++m_position);
        // The API gives a longer field up to the threshold.
        entry->cut = size_t(fields.message.size()) > kDataThreshold;
        if (entry->cut)
            entry->text.truncate(int(kDataThreshold));
        return true;
    }
}

} // namespace zudhost
