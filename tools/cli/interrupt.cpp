#include "cli/interrupt.h"

#include "cli/exitstatus.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zudhost {

namespace {

// A closed terminal (SIGHUP) ends a run as Ctrl-C does: the events record,
// the chart and the trace are still written, and the host's runtime
// directory removed.
constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP };

int g_pipe[2] = { -1, -1 };

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

Interrupts::Interrupts(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            emit received(byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Once: a second Ctrl-C while the run winds down ends the process at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

Interrupts::~Interrupts()
{
    if (!m_notifier)
        return;
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int exitCodeForSignal(int signal)
{
    return kExitSignalBase + signal;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: break;
    }
    return QStringLiteral("signal %1").arg(signal);
}

} // namespace zudhost
