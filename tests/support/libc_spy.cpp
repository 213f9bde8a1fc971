/*
 * Stands in front of C library and Qt functions by defining the same symbols in the executable.
 * Each definition notes the call in the platform's record when its switch allows, then looks up
 * the next definition of the symbol and forwards to it.
 */
#include "libc_spy.h"

#include <platformsim/platformsim.h>

#include <QPixmapCache>
#include <QSemaphore>

#include <atomic>
#include <dlfcn.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_forwardSleep { true };
// Per thread, so that turning it on in one thread leaves the waits of the others out of the
// record.
thread_local bool t_recordPauses = false;
std::atomic<bool> g_recordHandOver { false };

template <typename F> F next(const char* name)
{
    // RTLD_NEXT searches the objects after this one, since an ordinary lookup could find the
    // definition here and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

void libcspy::setSleepForwarding(bool forward)
{
    g_forwardSleep = forward;
}

void libcspy::setHandOverRecording(bool record)
{
    g_recordHandOver = record;
}

void libcspy::setPauseRecording(bool record)
{
    t_recordPauses = record;
}

extern "C" int nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    if (t_recordPauses && duration) {
        // Whole milliseconds, rounded down: 1 s and 500000000 ns give 1500, and 999999 ns give 0.
        const qint64 ms = qint64(duration->tv_sec) * 1000 + duration->tv_nsec / 1000000;
        platformsim::recordCall(QStringLiteral("nanosleep"), { ms });
    }
    static const auto real = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return real ? real(duration, remaining) : 0;
}

extern "C" unsigned int sleep(unsigned int seconds)
{
    platformsim::recordCall(QStringLiteral("sleep"), { seconds });
    // The call is already recorded here; 0 tells the caller that the full time has passed.
    if (!g_forwardSleep)
        return 0;
    static const auto real = next<unsigned int (*)(unsigned int)>("sleep");
    return real ? real(seconds) : 0;
}

extern "C" int malloc_trim(size_t pad) noexcept
{
    platformsim::recordCall(QStringLiteral("malloc_trim"), { static_cast<qulonglong>(pad) });
    static const auto real = next<int (*)(size_t)>("malloc_trim");
    return real ? real(pad) : 0;
}

extern "C" int mallopt(int parameter, int value) noexcept
{
    platformsim::recordCall(QStringLiteral("mallopt"), { parameter, value });
    static const auto real = next<int (*)(int, int)>("mallopt");
    return real ? real(parameter, value) : 0;
}

// Qt's own, found past the executable's definitions below. The library calls
// them through its symbol table, so its calls land here first.
void QPixmapCache::clear()
{
    if (g_recordHandOver)
        platformsim::recordCall(QStringLiteral("QPixmapCache::clear"), {});
    // dlsym knows only the mangled name. The member is static, so the plain pointer takes no
    // object.
    static const auto real = next<void (*)()>("_ZN12QPixmapCache5clearEv");
    if (real)
        real();
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    if (g_recordHandOver)
        platformsim::recordCall(QStringLiteral("QSemaphore::tryAcquire"), { n, timeout });
    // The object goes first, as the hidden argument of a member function. The entry was recorded
    // before this call, so it marks the start of the wait and not its outcome.
    static const auto real = next<bool (*)(QSemaphore*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    return real ? real(this, n, timeout) : false;
}
