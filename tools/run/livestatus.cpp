#include "run/livestatus.h"

#include "cli/message.h"
#include "run/summary.h"

#include <boot_wait_p.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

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
    if (!m_live)
        return;
    QString shown = printable(text); // one line: a line end in it is escaped too
    // Kept to one line of the terminal: a line that wraps would not be
    // cleared by the next status, which rewrites only the line it is on.
    winsize size = {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1
        && shown.size() >= int(size.ws_col))
        shown = shown.left(int(size.ws_col) - 2) + QChar(0x2026);
    if (shown == m_status)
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

double longestBootWaitMs()
{
    return double(bootwait::kAttempts) * double(bootwait::kPollMs);
}

namespace {

// "12 s", "850 ms": how long the log has been quiet.
QString quietText(double ms)
{
    return ms < 1000 ? formatMs(ms) : QStringLiteral("%1 s").arg(qRound64(ms / 1000));
}

// What a running boot stage waits for: "waiting for audio, vehicle (storage
// running)". A log names only the services seen running; the start-up before
// may tell the rest.
QString waitingText(const RunModel& run, const StageRun& stage, const RunModel* before)
{
    QStringList running, waiting = stage.stillWaiting();
    for (const StageWait& wait : stage.waits) {
        if (wait.seenRunningAt >= 0)
            running.append(wait.service);
    }
    QString text;
    if (!waiting.isEmpty() || run.knows.calls) {
        text = QStringLiteral("waiting for ") + waiting.join(QLatin1String(", "));
    } else {
        QStringList likely;
        int index = 0;
        while (index < run.stages.size() && &run.stages.at(index) != &stage)
            ++index;
        const QString label = run.stageLabels().value(index);
        if (before) {
            const QStringList labels = before->stageLabels();
            const int same = labels.indexOf(label);
            for (const StageWait& wait : same >= 0 ? before->stages.at(same).waits
                                                   : QList<StageWait>()) {
                if (!running.contains(wait.service))
                    likely.append(wait.service);
            }
        }
        text = likely.isEmpty()
            ? QStringLiteral("waiting for services the log has not named yet")
            : QStringLiteral("waiting, likely for %1")
                  .arg(likely.join(QLatin1String(", ")));
    }
    if (!running.isEmpty())
        text += QStringLiteral(" (%1 running)").arg(running.join(QLatin1String(", ")));
    return text;
}

} // namespace

QString liveStatus(const RunModel& run, double quietMs, const RunModel* before)
{
    QStringList parts;
    bool stalls = false;
    if (const StageRun* stage = run.runningStage()) {
        QString part = stage->name;
        if (stage->gaveUpAt >= 0) {
            part += QLatin1String(" gave up waiting for ") + stillWaitingFor(*stage);
        } else if (stage->isBootStage()) {
            // Past its longest wait with no line, the stage would have
            // written one: it gave up or ready. Quiet beyond that, it stalls.
            stalls = quietMs > longestBootWaitMs();
            if (stalls)
                part += QStringLiteral(" stalls: no line for %1, its wait lasts about %2 s;")
                            .arg(quietText(quietMs))
                            .arg(bootwait::kAboutSeconds);
            part += QLatin1Char(' ') + waitingText(run, *stage, before);
        } else {
            part += QLatin1String(" running");
        }
        parts.append(part);
    }
    for (const StageRun& stage : run.stages) {
        if (stage.gaveUpAt >= 0 && !stage.running())
            parts.append(QStringLiteral("%1 gave up waiting for %2")
                             .arg(stage.name, stillWaitingFor(stage)));
    }
    QString text = parts.join(QLatin1String("; "));
    if (!stalls && quietMs >= 1000 && !text.isEmpty())
        text += QStringLiteral(" · last line %1 ago").arg(quietText(quietMs));
    return text;
}

} // namespace zudhost
