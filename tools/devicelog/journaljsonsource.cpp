#include "devicelog/journaljsonsource.h"

#include "devicelog/journalentry.h"
#include "run/linereader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zudhost {

namespace {

// The tag as the JSON form writes a message that is not valid UTF-8.
const QByteArray& tagBytes()
{
    static const QByteArray bytes = [] {
        QByteArray list;
        for (const char* c = vocabulary::kTag; *c; ++c)
            list += (list.isEmpty() ? "" : ",") + QByteArray::number(int(quint8(*c)));
        return list;
    }();
    return bytes;
}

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

// A string field found in the line's bytes, for entries not parsed whole.
QByteArray quickField(const QByteArray& line, const char* key)
{
    const int at = journal::find(line, key);
    if (at < 0)
        return QByteArray();
    const int from = at + int(qstrlen(key));
    const int end = line.indexOf('"', from);
    return end < 0 ? QByteArray() : line.mid(from, end - from);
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
        if (journal::find(line, "\"MESSAGE\":null") >= 0 && m_leftOut++ == 0)
            m_firstLeftOut = m_lines.lineNumber();
        if (!journal::holdsTag(line) && journal::find(line, tagBytes().constData()) < 0
            && !m_lines.cut()) {
            // Not the sequencer's: only its boot is read, which --boot counts.
            JournalFields fields;
            fields.bootId = quickField(line, "\"_BOOT_ID\":\"");
            if (trimmed.startsWith('{') && trimmed.endsWith('}')) {
                *entry = logEntry(fields, m_lines.lineNumber());
                return true;
            }
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            if (m_damaged++ == 0)
                m_firstDamaged = m_lines.lineNumber();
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
        warnings.append(QStringLiteral("%1: %2 line%3 not a JSON object passed over (the first: "
                                       "line %4)")
                            .arg(m_name)
                            .arg(m_damaged)
                            .arg(m_damaged == 1 ? "" : "s")
                            .arg(m_firstDamaged));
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
