// A text log's lines from a byte stream: a member of an archive, a
// decompressed stream.
#pragma once

#include "linereader.h"
#include "logsource.h"

class QIODevice;

namespace zudhost {

class TextLineSource : public LogSource
{
public:
    TextLineSource(QIODevice* device, const QString& name) : m_lines(device), m_name(name) { }

    bool next(LogEntry* entry) override;
    QString name() const override { return m_name; }

protected:
    LineReader m_lines;
    QString m_name;
};

// The main text of an Android bug report (bugreport-*.txt): of its many
// sections, only the system log's ("------ SYSTEM LOG (logcat -v threadtime
// ...) ------" up to the next "------ " line), in logcat's threadtime form
// with or without the uid column. Its entries keep their line numbers in the
// text.
class BugReportSource : public TextLineSource
{
public:
    using TextLineSource::TextLineSource;

    // Whether a member of this name is a bug report's main text.
    static bool isMainText(const QString& memberName);

    bool next(LogEntry* entry) override;

private:
    bool m_inSystemLog = false;
};

} // namespace zudhost
