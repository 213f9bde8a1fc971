#include "devicelog/journaljsonsource.h"

#include "devicelog/journalentry.h"
#include "devicelog/textlogsource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zudhost {

namespace {

QByteArray fieldValue(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toUtf8();
    if (!value.isArray())
        return QByteArray();
    const QJsonArray array = value.toArray();
    if (array.isEmpty())
        return QByteArray();
    if (!array.first().isDouble())
        return fieldValue(array.first()); // the field's first value
    QByteArray bytes;
    bytes.reserve(array.size());
    for (const QJsonValue& b : array)
        bytes.append(char(b.toInt()));
    return bytes;
}

// Where the value of the field named key ("\"_BOOT_ID\"") begins in the
// line's bytes, after its colon and any blanks around it (writers other than
// journalctl put a blank after it); -1: not there.
int valueAt(const QByteArray& line, const char* key)
{
    int at = journal::find(line, key);
    if (at < 0)
        return -1;
    at += int(qstrlen(key));
    while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t'))
        ++at;
    if (at >= line.size() || line.at(at) != ':')
        return -1;
    ++at;
    while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t'))
        ++at;
    return at;
}

// A string field found in the line's bytes, for entries not parsed whole.
QByteArray quickField(const QByteArray& line, const char* key)
{
    const int from = valueAt(line, key);
    if (from < 0 || from >= line.size() || line.at(from) != '"')
        return QByteArray();
    const int end = line.indexOf('"', from + 1);
    return end < 0 ? QByteArray() : line.mid(from + 1, end - from - 1);
}

// The message written as an array of bytes (not valid UTF-8), however the
// writer spaced it: only the parsed array can tell whether it holds the tag.
bool messageAsBytes(const QByteArray& line)
{
    const int at = valueAt(line, "\"MESSAGE\"");
    return at >= 0 && at < line.size() && line.at(at) == '[';
}

} // namespace

JournalJsonSource::JournalJsonSource(QIODevice* device, const QString& name)
    : m_lines(device),
      m_name(name)
{
}

bool JournalJsonSource::recognises(const QByteArray& head)
{
    const QByteArray first = head.left(head.indexOf('\n')).trimmed();
    return first.startsWith('{')
        && (first.contains("\"__REALTIME_TIMESTAMP\"") || first.contains("\"MESSAGE\""));
}

bool JournalJsonSource::next(LogEntry* entry)
{
    QByteArray line;
    while (m_lines.next(&line)) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // journalctl writes a message of 4096 bytes or more as null unless --all.
        const int message = valueAt(line, "\"MESSAGE\"");
        if (message >= 0 && line.mid(message, 4) == "null" && m_leftOut++ == 0)
            m_firstLeftOut = m_lines.lineNumber();
        if (!journal::holdsTag(line) && !messageAsBytes(line) && !m_lines.cut()) {
            // Not the sequencer's: only its boot is read, which --boot counts.
            JournalFields fields;
            fields.bootId = quickField(line, "\"_BOOT_ID\"");
            if (trimmed.startsWith('{') && trimmed.endsWith('}')) {
                *entry = logEntry(fields, m_lines.lineNumber());
                return true;
            }
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            // A line past the reader's bound cannot be parsed from its start.
            if (m_lines.cut()) {
                if (m_tooLong++ == 0)
                    m_firstTooLong = m_lines.lineNumber();
            } else if (m_damaged++ == 0) {
                m_firstDamaged = m_lines.lineNumber();
            }
            continue;
        }
        const QJsonObject o = doc.object();
        JournalFields fields;
        for (auto it = o.begin(); it != o.end(); ++it)
            fields.set(it.key().toUtf8(), fieldValue(it.value()));
        *entry = logEntry(fields, m_lines.lineNumber());
        return true;
    }
    return false;
}

QStringList JournalJsonSource::warnings() const
{
    QStringList warnings;
    if (m_damaged > 0)
        warnings.append(journal::passedOverWarning(
            m_name, m_damaged, false, QStringLiteral("not a JSON object"), m_firstDamaged));
    if (m_tooLong > 0)
        warnings.append(journal::passedOverWarning(m_name, m_tooLong, false,
                            QStringLiteral("longer than %1 MiB").arg(TextLogSource::kLineLimit >> 20),
                            m_firstTooLong)
            + QStringLiteral(": what its entry tells is unknown"));
    if (m_leftOut > 0)
        warnings.append(QStringLiteral("%1: %2 entr%3 without the message (the first: line %4): "
                                       "journalctl leaves out messages of 4096 bytes or more "
                                       "unless given --all")
                            .arg(m_name)
                            .arg(m_leftOut)
                            .arg(m_leftOut == 1 ? "y" : "ies")
                            .arg(m_firstLeftOut));
    return warnings;
}

} // namespace zudhost
