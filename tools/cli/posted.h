// Hands work to another thread's event loop so that ThreadSanitizer sees the
// hand-over too.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace zudhost {

// The lock of every hand-over of postTo().
inline std::mutex& handOverLock()
{
    static std::mutex lock;
    return lock;
}

// Runs f in the thread of context, through its event loop, after what was
// posted to it before. Qt hands a posted functor over under a lock inside
// its own library, which ThreadSanitizer cannot see in Debian's Qt, while the
// functor is built in this thread and read in the other by code compiled
// here: the sanitizer would take that for a race. The posting thread holds
// handOverLock() while the functor is built and posted, and the functor takes
// it before it reads what it holds, so that the hand-over is ordered for the
// sanitizer as it is for the program.
template <typename F> void postTo(QObject* context, F&& f)
{
    const std::lock_guard<std::mutex> posting(handOverLock());
    QMetaObject::invokeMethod(
        context,
        [f = std::forward<F>(f)]() mutable {
            { const std::lock_guard<std::mutex> received(handOverLock()); }
            f();
        },
        Qt::QueuedConnection);
}

} // namespace zudhost
