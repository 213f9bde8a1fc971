// zudurered-host: runs a device's start-up on a desk. The device comes from
// a JSON description (the built-in default device without one); the real
// SvcControl drives the stand-in platform configured from it.
#include "cli/exitstatus.h"
#include "cli/interrupt.h"
#include "cli/message.h"
#include "cli/terminaloutput.h"
#include "description/description.h"
#include "host/check.h"
#include "host/follow.h"
#include "host/options.h"
#include "host/readback.h"
#include "host/run.h"
#include "host/statistics.h"
#include "host/warnings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <unistd.h>

// Whether a leak checker runs in this build: GCC says so with
// __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZUD_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZUD_LEAK_CHECKED 1
#endif
#endif
#ifndef ZUD_LEAK_CHECKED
#define ZUD_LEAK_CHECKED 0
#endif

namespace {

const char kDefaultResource[] = ":/zudurered-host/default.json";
const char kDebugOffRule[] = "default.debug=false";

int badInput(const QString& text)
{
    zudhost::printMessage("zudurered-host: ", text);
    return zudhost::kExitBadInput;
}

// A private runtime directory for the GUI application when the session has
// none, so that Qt neither warns nor falls back to a shared one. Its name
// carries the process id: a run that was killed cannot remove its own, and
// the next run removes those whose process is gone.
class RuntimeDir
{
public:
    RuntimeDir()
    {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return;
        removeStale();
        QByteArray path = QDir::tempPath().toLocal8Bit() + '/' + kPrefix
            + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
        if (!::mkdtemp(path.data()))
            return;
        m_path = QString::fromLocal8Bit(path);
        qputenv("XDG_RUNTIME_DIR", path);
    }
    ~RuntimeDir() { remove(); }
    void remove() const
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }

private:
    static constexpr char kPrefix[] = "zudurered-host-";

    // Ours (this user's), named "<prefix><pid>-XXXXXX", of a process that
    // no longer exists.
    static void removeStale()
    {
        const QDir tmp(QDir::tempPath());
        const QFileInfoList found = tmp.entryInfoList(
            { QLatin1String(kPrefix) + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& dir : found) {
            const QStringList parts = dir.fileName().mid(int(sizeof kPrefix) - 1).split(QLatin1Char('-'));
            bool number = false;
            const qint64 pid = parts.size() == 2 && parts.last().size() == 6 ? parts.first().toLongLong(&number) : 0;
            if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || dir.ownerId() != ::geteuid())
                continue;
            if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                QDir(dir.filePath()).removeRecursively();
        }
    }

    QString m_path;
};

bool wantsGui(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--chart") == 0 || std::strncmp(argv[i], "--chart=", 8) == 0)
            return true;
    }
    return false;
}

// Drawing text needs a GUI application object; everything else runs on a
// plain one, which needs no display and says nothing about one.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[])
{
    if (wantsGui(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Standard output took everything written to it, or the status says not.
int withOutputWritten(int code)
{
    // A write that failed before (in a stream's own flush) left its error.
    const int earlier = errno;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return code;
    const int error = errno ? errno : earlier ? earlier : EIO;
    std::fprintf(stderr, "zudurered-host: standard output: cannot write: %s\n",
        std::strerror(error));
    return code == zudhost::kExitDone || code == zudhost::kExitFailed
            || code == zudhost::kExitStageGaveUp
        ? zudhost::kExitUnwritten
        : code;
}

// ---- The modes -----------------------------------------------------------

int stats(const zudhost::Command& command)
{
    int code = 0;
    {
        zudhost::TerminalOutput terminal;
        QTextStream out;
        zudhost::TerminalOutput::attach(&out, &terminal);
        code = zudhost::runStats(command.stats, out);
    }
    return withOutputWritten(code);
}

int readBack(const zudhost::Command& command)
{
    int code = 0;
    {
        zudhost::TerminalOutput terminal;
        QTextStream out;
        zudhost::TerminalOutput::attach(&out, &terminal);
        code = zudhost::readBack(command.log, out);
    }
    return withOutputWritten(code);
}

int follow(const zudhost::Command& command)
{
    zudhost::LogFollower follower(command.log);
    // Before the signals are taken: a pipe's first bytes are waited for.
    if (const int status = follower.open())
        return status;
    zudhost::Interrupts interrupts;
    QObject::connect(&interrupts, &zudhost::Interrupts::received, [&follower](int signal) {
        follower.interrupt(zudhost::exitCodeForSignal(signal),
            QStringLiteral("interrupted by %1").arg(zudhost::signalName(signal)));
    });
    return withOutputWritten(follower.run());
}

// The description named, or the built-in default device; false with the
// message of exit status 2 in *error.
bool loadDescription(const zudhost::Command& command, zudhost::Description* description, QString* error)
{
    QString fileName;
    QByteArray json;
    if (command.files.isEmpty()) {
        fileName = QStringLiteral("default device (examples/default.json)");
        QFile resource { QString::fromLatin1(kDefaultResource) };
        if (!resource.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the built-in default device is missing");
            return false;
        }
        json = resource.readAll();
    } else {
        fileName = command.files.first();
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly))
            json = file.readAll();
        if (file.error() != QFileDevice::NoError) { // the open's or the read's
            *error = QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString());
            return false;
        }
    }
    return zudhost::readDescription(std::move(json), fileName, description, error);
}

int check(const zudhost::Command& command, const zudhost::Description& description)
{
    QStringList warnings = zudhost::deviceWarnings(description);
    // The report needs no debug line; the user may still ask for them.
    if (!command.debug)
        QLoggingCategory::setFilterRules(QLatin1String(kDebugOffRule));
    int code = 0;
    {
        zudhost::TerminalOutput terminal;
        QTextStream out;
        zudhost::TerminalOutput::attach(&out, &terminal);
        zudhost::CheckOptions checkOptions;
        checkOptions.printLines = command.debug;
        checkOptions.warnings = &warnings;
        code = zudhost::runCheck(description, out, checkOptions);
        zudhost::printWarnings(warnings);
    }
    if (code == 0 && command.strict && !warnings.isEmpty())
        code = zudhost::kExitFailed;
    return withOutputWritten(code);
}

int run(const zudhost::Command& command, const zudhost::Description& description,
    const RuntimeDir& runtimeDir)
{
    if (command.noDebug)
        QLoggingCategory::setFilterRules(QLatin1String(kDebugOffRule));

    QFile eventsFile;
    zudhost::HostOptions hostOptions;
    hostOptions.quiet = command.quiet;
    hostOptions.timeoutSeconds = command.timeoutSeconds;
    hostOptions.chart = command.chart;
    hostOptions.trace = command.trace;
    hostOptions.warnings = zudhost::deviceWarnings(description);
    hostOptions.atQuickExit = [&runtimeDir] { runtimeDir.remove(); };
    if (command.events) {
        eventsFile.setFileName(command.eventsFile);
        if (!eventsFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return badInput(QStringLiteral("--events %1: cannot write: %2")
                                .arg(eventsFile.fileName(), eventsFile.errorString()));
        hostOptions.events = &eventsFile;
    }

    zudhost::Host host(description, hostOptions);
    zudhost::Interrupts interrupts;
    QObject::connect(&interrupts, &zudhost::Interrupts::received, &host, [&host](int signal) {
        host.interrupt(zudhost::exitCodeForSignal(signal),
            QStringLiteral("interrupted by %1").arg(zudhost::signalName(signal)));
    });
    return host.run();
}

} // namespace

int main(int argc, char* argv[])
{
    const RuntimeDir runtimeDir;
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zudurered-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZUD_VERSION));

    zudhost::Command command;
    QString error;
    if (!zudhost::readCommandLine(QCoreApplication::arguments(), &command, &error))
        return badInput(error);
    switch (command.mode) {
    case zudhost::Mode::Help:
        std::fputs(command.helpText.toLocal8Bit().constData(), stdout);
        return 0;
    case zudhost::Mode::Version: std::printf("zudurered-host %s\n", ZUD_VERSION); return 0;
    case zudhost::Mode::Stats: return stats(command);
    case zudhost::Mode::ReadBack: return readBack(command);
    case zudhost::Mode::Follow: return follow(command);
    case zudhost::Mode::Check:
    case zudhost::Mode::Run: break;
    }
    zudhost::Description description;
    if (!loadDescription(command, &description, &error))
        return badInput(error);
    if (command.mode == zudhost::Mode::Check) {
        const int code = check(command, description);
#if !ZUD_LEAK_CHECKED
        // All is said: what is left is freeing what the process holds (the
        // description, the stand-in platform's copy of its lists), which
        // ending the process does at once. Built for the leak checker, it
        // frees it all, so that a leak on this path is still found.
        std::fflush(nullptr);
        runtimeDir.remove();
        std::_Exit(code);
#endif
        return code;
    }
    return run(command, description, runtimeDir);
}
