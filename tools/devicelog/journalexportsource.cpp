/*
 * Reads an export stream one entry per next() call: fields are gathered into a JournalFields until
 * a blank line ends the entry, and logEntry() converts them. Text fields are read by line and
 * binary ones by length, both from m_lines, so the reads must keep the stream's order. A malformed
 * entry is counted and skipped, while one the stream breaks off in is still returned with the
 * fields before the break. The counters kept on the way feed warnings() and damaged().
 */
#include "devicelog/journalexportsource.h"

#include "devicelog/journalentry.h"

#include <QtEndian>

#include <algorithm>

namespace zudhost {

namespace {

// A field name as the journal allows it.
bool isFieldName(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > 64 || (name.at(0) >= '0' && name.at(0) <= '9'))
        return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

} // namespace

JournalExportSource::JournalExportSource(QIODevice* device, const QString& name)
    : m_lines(device),
      m_name(name)
{
}

bool JournalExportSource::recognises(const QByteArray& head)
{
    const int end = head.indexOf('\n');
    if (end < 0)
        return false;
    const QByteArray first = head.left(end);
    const int equals = first.indexOf('=');
    // A field name alone proves little, as a text log may open with a word in capitals: the first
    // line must start with "__", or a later one with MESSAGE or "__".
    return isFieldName(equals < 0 ? first : first.left(equals))
        && (first.startsWith("__") || head.contains("\nMESSAGE") || head.contains("\n__"));
}

bool JournalExportSource::next(LogEntry* entry)
{
    while (m_endedAt == 0) {
        JournalFields fields;
        bool any = false;
        bool damaged = false;
        bool cut = false; // the message, at the text source's bound
        QByteArray line;
        bool ended = false; // by the blank line after it
        while (m_lines.next(&line)) {
            if (line.isEmpty()) {
                ended = true;
                break;
            }
            any = true;
            if (damaged)
                continue; // up to the next entry
            // The first '=' splits the line, so MESSAGE=a=b keeps "a=b" as its value.
            const int equals = line.indexOf('=');
            const QByteArray name = QByteArray::fromRawData(line.constData(), std::max(0, equals));
            if (equals > 0 && isFieldName(name)) {
                const QByteArray value = QByteArray::fromRawData(
                    line.constData() + equals + 1, line.size() - equals - 1);
                    if (fields.set(name, value) && m_lines.cut())
                    cut = cut || line.startsWith("MESSAGE=");
                continue;
            }
            if (!isFieldName(line)) {
                damaged = true;
                continue;
            }
            const QByteArray field(line.constData(), line.size()); // the line is a view
            QByteArray size, value, end;
            // The length's lowest byte comes first: 05 and seven zero bytes mean a value of five
            // bytes. The mask clears the top bit, so the length cannot turn negative as a qint64.
            if (!m_lines.readBytes(8, &size)
                || !m_lines.readBytes(
                    qint64(qFromLittleEndian<quint64>(size.constData()) & 0x7fffffffffffffff),
                    &value)
                || !m_lines.readBytes(1, &end)) {
                m_endedAt = m_entries + 1; // what came before the field is read
                break;
            }
            // Without a line end here the length did not fit the value, so the entry's remaining
            // lines are not taken as fields.
            if (end != "\n")
                damaged = true;
            fields.set(field, value);
            cut = cut || (field == "MESSAGE" && m_lines.cut());
        }
        if (!any)
            return false;
        ++m_entries;
        // A break inside a binary field has set m_endedAt already, so one break gives one warning.
        if (!ended && m_endedAt == 0)
            m_cutEntry = m_entries; // the stream ends inside it: what came before is read
        if (damaged) {
            if (m_damaged++ == 0)
                m_firstDamaged = m_entries;
            // A damaged entry keeps its number: with entry 2 damaged, the next one returned has
            // position 3.
            continue;
        }
        *entry = logEntry(fields, m_entries);
        entry->cut = cut;
        return true;
    }
    return false;
}

QStringList JournalExportSource::warnings() const
{
    QStringList warnings;
    if (m_damaged > 0)
        warnings.append(journal::passedOverWarning(
            m_name, m_damaged, true, QStringLiteral("not in the export form"), m_firstDamaged));
    if (m_cutEntry > 0)
        warnings.append(QStringLiteral("%1: the stream ends inside entry %2, not ended by a blank "
                                       "line: its fields after the cut are lost")
                            .arg(m_name)
                            .arg(m_cutEntry));
    if (m_endedAt > 0)
        warnings.append(QStringLiteral("%1: the stream ends inside a binary field of entry %2")
                            .arg(m_name)
                            .arg(m_endedAt));
    return warnings;
}

} // namespace zudhost
