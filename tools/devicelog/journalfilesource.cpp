#include "devicelog/journalfilesource.h"

#include "devicelog/journalentry.h"
#include "devicelog/textlogsource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
    m_groups.clear();
    m_group = -1;
    const QByteArray local = QFile::encodeName(path);
    if (!QFileInfo(path).isDir()) {
        m_groups.append({ local });
        const char* paths[] = { local.constData(), nullptr };
        const int r = sd_journal_open_files(&m_journal->j, paths, 0);
        if (r < 0) {
            m_journal->j = nullptr;
            *error = QStringLiteral("cannot read as a journal: %1").arg(errnoText(r));
            return false;
        }
        m_group = 0;
        sd_journal_set_data_threshold(m_journal->j, kDataThreshold + std::strlen("MESSAGE=") + 1);
        return true;
    }

    // The directory's files and those of the folders in it
    // (/var/log/journal/MACHINE-ID/).
    const QStringList patterns { QStringLiteral("*.journal"), QStringLiteral("*.journal~") };
    QFileInfoList files = QDir(path).entryInfoList(patterns, QDir::Files, QDir::Name);
    for (const QFileInfo& sub :
        QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        files += QDir(sub.filePath()).entryInfoList(patterns, QDir::Files, QDir::Name);

    // Each file alone: the API passes over a file it cannot open without a
    // word, so the warning names it here; and its first and last entries'
    // times say which files overlap.
    struct Span
    {
        QByteArray name;
        uint64_t first = 0;
        uint64_t last = 0;
    };
    std::vector<Span> spans;
    QList<QByteArray> names;
    for (const QFileInfo& file : qAsConst(files)) {
        Span span { QFile::encodeName(file.filePath()) };
        const char* paths[] = { span.name.constData(), nullptr };
        sd_journal* probe = nullptr;
        const int p = sd_journal_open_files(&probe, paths, 0);
        if (p < 0) {
            m_warnings.append(QStringLiteral("%1: cannot be read as a journal file (%2): "
                                             "passed over")
                                  .arg(file.filePath(), errnoText(p)));
            continue;
        }
        names.append(span.name);
        if (sd_journal_seek_head(probe) >= 0 && sd_journal_next(probe) > 0
            && sd_journal_get_realtime_usec(probe, &span.first) >= 0) {
            span.last = span.first;
            if (sd_journal_seek_tail(probe) >= 0 && sd_journal_previous(probe) > 0)
                sd_journal_get_realtime_usec(probe, &span.last);
            span.last = std::max(span.first, span.last);
            spans.push_back(span);
        }
        sd_journal_close(probe);
    }

    if (m_follow) {
        // Followed whole, so that the files the journal adds are seen. The
        // API's directory reading takes only the subfolders named by a
        // machine ID; files copied into another (journal/logs/) are read as
        // the files they are, not passed over.
        static const QRegularExpression machineId(QStringLiteral("^[0-9a-f]{32}$"));
        const bool elsewhere = std::any_of(files.cbegin(), files.cend(), [&](const QFileInfo& f) {
            return QFileInfo(f.path()) != QFileInfo(path)
                && !machineId.match(QFileInfo(f.path()).fileName()).hasMatch();
        });
        m_groups.append(elsewhere && !names.isEmpty() ? names : QList<QByteArray>());
        return true;
    }

    // In the order of their first entries; a file whose entries begin before
    // the last of those before it ends is opened with them, and the API
    // merges their entries.
    std::stable_sort(spans.begin(), spans.end(),
        [](const Span& a, const Span& b) { return a.first < b.first; });
    uint64_t end = 0;
    for (const Span& span : spans) {
        if (m_groups.isEmpty() || span.first > end)
            m_groups.append(QList<QByteArray>());
        m_groups.last().append(span.name);
        end = m_groups.last().size() == 1 ? span.last : std::max(end, span.last);
    }
    return true;
}

bool JournalFileSource::openGroup(int group)
{
    if (group == m_group && m_journal->j) {
        sd_journal_flush_matches(m_journal->j);
        return true;
    }
    if (m_journal->j)
        sd_journal_close(m_journal->j);
    m_journal->j = nullptr;
    m_group = group;
    if (group < 0 || group >= m_groups.size())
        return false;
    const QList<QByteArray>& files = m_groups.at(group);
    int r = 0;
    if (files.isEmpty()) {
        r = sd_journal_open_directory(&m_journal->j, QFile::encodeName(m_path).constData(), 0);
    } else {
        std::vector<const char*> paths;
        for (const QByteArray& name : files)
            paths.push_back(name.constData());
        paths.push_back(nullptr);
        r = sd_journal_open_files(&m_journal->j, paths.data(), 0);
    }
    if (r < 0) {
        m_journal->j = nullptr;
        if (!m_unreadable.contains(group)) {
            m_unreadable.insert(group);
            for (const QByteArray& name : files)
                m_warnings.append(QStringLiteral("%1: cannot be read as a journal file (%2): "
                                                 "passed over")
                                      .arg(QFile::decodeName(name), errnoText(r)));
        }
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
    // battery-backed clock starts each boot at the same time). One pass over
    // the files notes, for each boot, the entry that follows its last.
    struct Boot
    {
        qint64 last = -1;
        bool followed = false;
        QByteArray next;
        qint64 nextRealtime = 0;
    };
    QHash<QByteArray, Boot> byId;
    QByteArray first, previous;
    qint64 firstRealtime = 0;
    qint64 position = 0;
    for (int group = 0; group < m_groups.size(); ++group) {
        if (!openGroup(group))
            continue;
        sd_journal* j = m_journal->j;
        sd_journal_seek_head(j);
        while (sd_journal_next(j) > 0) {
            uint64_t monotonic = 0, realtime = 0;
            sd_id128_t boot;
            if (sd_journal_get_monotonic_usec(j, &monotonic, &boot) < 0)
                continue;
            sd_journal_get_realtime_usec(j, &realtime);
            char text[SD_ID128_STRING_MAX];
            const QByteArray id = sd_id128_to_string(boot, text);
            if (first.isEmpty()) {
                first = id;
                firstRealtime = qint64(realtime);
            } else {
                Boot& before = byId[previous];
                if (before.last == position - 1) {
                    before.followed = true;
                    before.next = id;
                    before.nextRealtime = qint64(realtime);
                }
            }
            Boot& own = byId[id];
            own.last = position++;
            own.followed = false;
            previous = id;
        }
    }
    // Each step lands past the last entry of the boot before, so no boot is
    // stepped on twice.
    QList<JournalBoot> boots;
    QSet<QByteArray> listed;
    QByteArray id = first;
    qint64 realtime = firstRealtime;
    while (!id.isEmpty()) {
        if (!listed.contains(id)) {
            listed.insert(id);
            boots.append({ id, realtime });
        }
        const Boot& boot = byId.value(id);
        if (!boot.followed)
            break;
        id = boot.next;
        realtime = boot.nextRealtime;
    }
    m_matched = false;
    return boots;
}

void JournalFileSource::restrictToBoot(const QByteArray& id)
{
    m_boot = id;
    m_matched = false;
}

void JournalFileSource::addMatches()
{
    sd_journal* j = m_journal->j;
    sd_journal_flush_matches(j);
    if (m_everyEntry) {
        if (!m_boot.isEmpty())
            addMatch(j, "_BOOT_ID=" + m_boot);
        return;
    }
    for (const QByteArray& file : journal::libraryFiles())
        addMatch(j, "CODE_FILE=" + file);
    for (const QByteArray& program : qAsConst(m_programs)) {
        sd_journal_add_disjunction(j);
        addMatch(j, program);
    }
    if (!m_boot.isEmpty()) {
        sd_journal_add_conjunction(j);
        addMatch(j, "_BOOT_ID=" + m_boot);
    }
}

bool JournalFileSource::applyMatches()
{
    // The programs that wrote a tracer line, in any of the files.
    m_programs.clear();
    m_everyEntry = false;
    QSet<QByteArray> seen;
    for (int group = 0; group < m_groups.size(); ++group) {
        if (!openGroup(group))
            continue;
        sd_journal* j = m_journal->j;
        for (const QByteArray& message : journal::tracerMessages())
            addMatch(j, "MESSAGE=" + message);
        if (!m_boot.isEmpty()) {
            sd_journal_add_conjunction(j);
            addMatch(j, "_BOOT_ID=" + m_boot);
        }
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
                m_programs.append(match);
            }
        }
    }

    bool found = false;
    for (int group = 0; group < m_groups.size() && !found; ++group) {
        if (!openGroup(group))
            continue;
        addMatches();
        sd_journal_seek_head(m_journal->j);
        found = sd_journal_next(m_journal->j) > 0;
    }
    if (!found) {
        m_everyEntry = true;
        m_warnings.append(QStringLiteral("%1: no entry has a CODE_FILE of the library or comes "
                                         "from a program that wrote a tracer line as its whole "
                                         "message: every entry is read")
                              .arg(m_path));
    }
    if (openGroup(0)) {
        addMatches();
        sd_journal_seek_head(m_journal->j);
    }
    return true;
}

bool JournalFileSource::next(LogEntry* entry)
{
    if (m_ended || !m_journal)
        return false;
    if (!m_matched) {
        m_matched = applyMatches();
        m_position = 0;
    }
    for (;;) {
        sd_journal* j = m_journal->j;
        const int r = j ? sd_journal_next(j) : 0;
        if (r == 0 && m_group + 1 < m_groups.size()) {
            // On to the next files.
            if (openGroup(m_group + 1)) {
                addMatches();
                sd_journal_seek_head(m_journal->j);
            }
            continue;
        }
        if (r == 0 && j && m_follow && !m_stopped.load()) {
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
