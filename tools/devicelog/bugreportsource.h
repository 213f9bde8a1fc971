// An Android bug report's main text, a member of its zip.
#pragma once

#include "devicelog/bytelines.h"
#include "devicelog/logsource.h"

class QIODevice;

namespace zudhost {

// The main text of an Android bug report (bugreport-*.txt): of its many
// sections, only the system log's ("------ SYSTEM LOG (logcat -v threadtime
// ...) ------" up to the next "------ " line), in logcat's threadtime form
// with or without the uid column. Its entries keep their line numbers in the
// text.
class BugReportSource : public LogSource
{
public:
    BugReportSource(QIODevice* device, const QString& name) : m_lines(device), m_name(name) { }

    // Whether a member of this name is a bug report's main text.
    static bool isMainText(const QString& memberName);

    bool next(LogEntry* entry) override;
    QString name() const override { return m_name; }
    qint64 passedOver() const override { return m_passed; }

private:
    ByteLines m_lines;
    QString m_name;
    bool m_inSystemLog = false;
    qint64 m_passed = 0; // the system log's lines that are not the sequencer's
};

} // namespace zudhost
