// The journal's JSON form (journalctl -o json): one object per line, every
// field a string, or an array of byte values where the value is not valid
// UTF-8, or an array of either where an entry has the field more than once.
#pragma once

#include "devicelog/bytelines.h"
#include "devicelog/logsource.h"

#include <QStringList>

class QIODevice;

namespace zudhost {

class JournalJsonSource : public LogSource
{
public:
    JournalJsonSource(QIODevice* device, const QString& name);

    // Whether a stream that begins with these bytes is in the JSON form: its
    // first line is an object with a journal field.
    static bool recognises(const QByteArray& head);

    bool next(LogEntry* entry) override;
    QString name() const override { return m_name; }
    QStringList warnings() const override;
    bool damaged() const override { return m_damaged > 0 || m_leftOut > 0 || m_tooLong > 0; }

private:
    ByteLines m_lines;
    QString m_name;
    qint64 m_damaged = 0;
    qint64 m_tooLong = 0; // lines past the reader's bound
    qint64 m_firstTooLong = 0;
    qint64 m_firstDamaged = 0; // the line's number
    qint64 m_leftOut = 0; // entries whose message journalctl left out
    qint64 m_firstLeftOut = 0;
};

} // namespace zudhost
