// Linked into the executables of the ThreadSanitizer build only (see
// scripts/sanitizers.sh): tells ThreadSanitizer the ordering that QMutex gives.
//
// Debian's Qt is not built for ThreadSanitizer and QMutex locks with futexes
// inside libQt5Core, so the sanitizer never sees the lock: every access that
// a QMutex orders between two threads (the test journal, the stand-in
// platform's call record and device) would show as a race. The executable
// exports these three members, so every call from the project's own modules
// comes here; each forwards to Qt's own and marks the acquire or the release.
// Qt's calls inside its own library keep going straight to Qt's code.
#include <QMutex>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {

template <typename F> F qtMember(const char* symbol)
{
    void* address = dlsym(RTLD_NEXT, symbol);
    if (!address) {
        std::fprintf(stderr, "qt_tsan_sync: %s not found\n", symbol);
        std::abort();
    }
    return reinterpret_cast<F>(address);
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtLock = qtMember<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    qtLock(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtTryLock = qtMember<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = qtTryLock(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto qtUnlock = qtMember<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    qtUnlock(this);
}
