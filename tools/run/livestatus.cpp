#include "run/livestatus.h"

#include "cli/message.h"
#include "run/summary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zudhost {

void Console::writeLocked(const QString& text)
{
    if (!m_writeError.isEmpty())
        return; // what follows a lost part would read as if it were whole
    const QByteArray bytes = text.toLocal8Bit();
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (written != size_t(bytes.size()) || std::fflush(stdout) != 0)
        m_writeError = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
}

QString Console::writeError()
{
    QMutexLocker lock(&m_mutex);
    return m_writeError;
}

void Console::line(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (m_quiet)
        return;
    if (m_live && !m_status.isEmpty())
        writeLocked(QLatin1String("\r\033[K") + terminalText(text) + QLatin1Char('\n') + m_status);
    else
        writeLocked(terminalText(text) + QLatin1Char('\n'));
}

void Console::status(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    const QString shown = printable(text); // one line: a line end in it is escaped too
    if (!m_live || shown == m_status)
        return;
    m_status = shown;
    writeLocked(QLatin1String("\r\033[K") + m_status);
}

void Console::out(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (m_live && !m_status.isEmpty()) {
        m_status.clear();
        writeLocked(QStringLiteral("\r\033[K"));
    }
    writeLocked(terminalText(text));
}

QString liveStatus(const RunModel& run)
{
    QStringList parts;
    if (const StageRun* stage = run.runningStage()) {
        QString part = stage->name + QLatin1String(" running");
        const QStringList waiting = stage->stillWaiting();
        if (stage->gaveUpAt >= 0)
            part += QLatin1String(", gave up waiting for ") + stillWaitingFor(*stage);
        else if (!waiting.isEmpty())
            part += QLatin1String(", waiting for ") + quotedList(waiting);
        parts.append(part);
    }
    for (const StageRun& stage : run.stages) {
        if (stage.gaveUpAt >= 0 && !stage.running())
            parts.append(QStringLiteral("%1 gave up waiting for %2")
                             .arg(stage.name, stillWaitingFor(stage)));
    }
    return parts.join(QLatin1String("; "));
}

} // namespace zudhost
