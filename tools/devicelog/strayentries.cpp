/*
 * Passes a source's entries on, looking one entry ahead where an unknown boot ID turns up, to tell
 * a new boot from a stray entry. With boots A, B, A the B entry is rewritten as A's; with A, B, B
 * a new boot begins.
 */
#include "devicelog/strayentries.h"

#include <QLocale>

namespace zudhost {

StrayEntries::StrayEntries(std::unique_ptr<LogSource> source) : m_source(std::move(source)) { }

bool StrayEntries::next(LogEntry* entry)
{
    if (m_hasAhead) {
        m_hasAhead = false;
        *entry = std::move(m_ahead);
    } else if (!m_source->next(entry)) {
        return false;
    }
    const QByteArray id = entry->bootId;
    if (id.isEmpty() || id == m_boot)
        return true;
    if (m_boot.isEmpty() || m_seen.contains(id)) {
        m_boot = id;
        // Past the limit a boot is no longer remembered, so its return is judged by the next entry
        // again.
        if (m_seen.size() < kBootsKept)
            m_seen.insert(id);
        return true;
    }
    // A boot not seen before: the next entry tells.
    m_hasAhead = m_source->next(&m_ahead);
    // At the log's end nothing is ahead and the entry counts as a new boot, as does one that
    // begins a new log.
    if (m_hasAhead && m_ahead.bootId == m_boot && !entry->newLog) {
        if (m_strays++ < kNamed)
            m_named.append(QStringLiteral("%1: entry %2 carries boot ID %3, which no entry around "
                                          "it carries, among boot %4's entries: read as one of "
                                          "them, placed by order")
                               .arg(m_source->name())
                               .arg(entry->position)
                               .arg(QString::fromLatin1(id), QString::fromLatin1(m_boot)));
        // The stray's ID is not put in m_seen, so if it turns up again it is judged afresh.
        entry->bootId = m_boot;
        entry->monotonicUs = -1;
        entry->realtimeUs = -1;
        return true;
    }
    m_boot = id;
    if (m_seen.size() < kBootsKept)
        m_seen.insert(id);
    return true;
}

QStringList StrayEntries::warnings() const
{
    QStringList warnings = m_source->warnings() + m_named;
    if (m_strays > kNamed)
        warnings.append(QStringLiteral("%1: %2 more entries of a boot no entry around them "
                                       "carries: read as of the boot around them")
                            .arg(m_source->name(),
                                QLocale(QLocale::English).toString(m_strays - kNamed)));
    return warnings;
}

} // namespace zudhost
