/*
 * Hands out a byte stream's lines as entries with their line numbers; for a bug report, only the
 * lines of its system log section.
 */
#include "textlinesource.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace zudhost {

bool TextLineSource::next(LogEntry* entry)
{
    *entry = LogEntry();
    if (!m_lines.next(&entry->text))
        return false;
    entry->position = m_lines.lineNumber();
    return true;
}

bool BugReportSource::isMainText(const QString& memberName)
{
    static const QRegularExpression name(QStringLiteral("^bugreport-.*\\.txt$"));
    return name.match(QFileInfo(memberName).fileName()).hasMatch();
}

bool BugReportSource::next(LogEntry* entry)
{
    while (TextLineSource::next(entry)) {
        // Each such heading ends the section before it and is itself dropped; only a system log
        // heading lets the lines after it pass.
        if (entry->text.startsWith("------ ")) {
            m_inSystemLog = entry->text.startsWith("------ SYSTEM LOG ");
            continue;
        }
        if (m_inSystemLog)
            return true;
    }
    return false;
}

} // namespace zudhost
