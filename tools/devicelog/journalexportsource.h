// The journal's export form (journalctl -o export, what
// systemd-journal-remote takes): each entry a run of fields, "NAME=value\n"
// for text or "NAME\n", a 64-bit little-endian length, the bytes and "\n" for
// any value, entries separated by an empty line.
#pragma once

#include "devicelog/bytelines.h"
#include "devicelog/logsource.h"

#include <QStringList>

class QIODevice;

namespace zudhost {

class JournalExportSource : public LogSource
{
public:
    JournalExportSource(QIODevice* device, const QString& name);

    // Whether a stream that begins with these bytes is in the export form:
    // its first line is a field of the entry's own (a name of capitals,
    // digits and underscores, then '=' or a line end).
    static bool recognises(const QByteArray& head);

    bool next(LogEntry* entry) override;
    QString name() const override { return m_name; }
    QStringList warnings() const override;
    bool damaged() const override { return m_damaged > 0 || m_endedAt > 0 || m_cutEntry > 0; }

private:
    ByteLines m_lines;
    QString m_name;
    qint64 m_entries = 0;
    qint64 m_damaged = 0;
    qint64 m_firstDamaged = 0; // the entry's number
    qint64 m_endedAt = 0; // the entry a binary field cut off
    qint64 m_cutEntry = 0; // the entry the stream ends in, without its blank line
};

} // namespace zudhost
