/*
 * Gives the system log's lines of an Android bug report as entries, taking every line of the text
 * from ByteLines: each section header switches a flag on or off, lines outside the system log are
 * dropped uncounted, and those inside it that journal::holdsTag() refuses are counted as passed
 * over.
 */
#include "devicelog/bugreportsource.h"

#include "devicelog/journalentry.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace zudhost {

bool BugReportSource::isMainText(const QString& memberName)
{
    static const QRegularExpression name(QStringLiteral("^bugreport-.*\\.txt$"));
    return name.match(QFileInfo(memberName).fileName()).hasMatch();
}

bool BugReportSource::next(LogEntry* entry)
{
    QByteArray line;
    while (m_lines.next(&line)) {
        if (line.startsWith("------ ")) {
            m_inSystemLog = line.startsWith("------ SYSTEM LOG ");
            continue;
        }
        if (!m_inSystemLog)
            continue;
        if (!journal::holdsTag(line)) {
            ++m_passed;
            continue;
        }
        *entry = LogEntry();
        entry->text = QByteArray(line.constData(), line.size()); // the line is a view
        entry->position = m_lines.lineNumber();
        entry->cut = m_lines.cut();
        return true;
    }
    return false;
}

} // namespace zudhost
