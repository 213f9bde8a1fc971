// Holding a thread at a stand-in call, so that a test can act while the
// thread is known to be at that point, without timing.
#pragma once

#include <platformsim/platformsim.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

// Holds the thread that reaches it until the host lets it go. Built on the
// standard library's mutex so that the sanitizers see the hand-over.
class Gate
{
public:
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_released; });
    }
    bool waitReached()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_reached; });
    }
    // For a thread that must keep its event loop running while it waits.
    bool isReached()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_reached = false;
    bool m_released = false;
};

// Runs `onExpiry` in a thread of its own when it is still armed after
// `limit`: turns a hang into a failure that says what hung. Nothing waits
// for it otherwise; a test that passes never meets it.
class Watchdog
{
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> onExpiry)
        : m_thread([this, limit, onExpiry = std::move(onExpiry)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, limit, [this] { return m_disarmed; }))
                  onExpiry();
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_disarmed = true;
            m_cv.notify_all();
        }
        m_thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_disarmed = false;
    std::thread m_thread; // last: it uses the members above
};

// A call observer for the life of one scope: holds `gate` at the `nth` call
// (counted from 1) that `match` accepts.
class HoldAt
{
public:
    HoldAt(Gate& gate, std::function<bool(const platformsim::Call&)> match, int nth)
        : m_gate(gate),
          m_match(std::move(match)),
          m_nth(nth)
    {
        m_id = platformsim::addCallObserver([this](const platformsim::Call& call) {
            if (m_match(call) && ++m_seen == m_nth)
                m_gate.hold();
        });
    }
    ~HoldAt() { platformsim::removeCallObserver(m_id); }

    HoldAt(const HoldAt&) = delete;
    HoldAt& operator=(const HoldAt&) = delete;

private:
    Gate& m_gate;
    std::function<bool(const platformsim::Call&)> m_match;
    int m_nth;
    std::atomic<int> m_seen { 0 };
    int m_id = 0;
};

// A HoldAt match: every call of the operation `api`.
inline std::function<bool(const platformsim::Call&)> callOf(const char* api)
{
    return [api](const platformsim::Call& call) { return call.api == QLatin1String(api); };
}

// A message handler for the life of one scope, one at a time: releases
// `gate` when a line is logged that `match` accepts; every line still reaches
// the handler that was installed before.
// Another thread may log while the handler is being swapped: it takes the
// handler before under the lock that the swap holds, so it never sees the
// pointer before it is stored.
class ReleaseOnLine
{
public:
    using Match = bool (*)(const QString& text);

    ReleaseOnLine(Gate& gate, Match match)
    {
        s_match.store(match);
        s_gate.store(&gate);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_previous = qInstallMessageHandler(handler);
    }
    ~ReleaseOnLine()
    {
        s_gate.store(nullptr);
        std::lock_guard<std::mutex> lock(s_mutex);
        qInstallMessageHandler(s_previous);
    }

    ReleaseOnLine(const ReleaseOnLine&) = delete;
    ReleaseOnLine& operator=(const ReleaseOnLine&) = delete;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QtMessageHandler previous;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            previous = s_previous;
        }
        previous(type, context, text);
        Gate* gate = s_gate.load();
        if (gate && s_match.load()(text))
            gate->release();
    }

    static inline std::atomic<Gate*> s_gate { nullptr };
    static inline std::atomic<Match> s_match { nullptr };
    static inline std::mutex s_mutex;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace testsupport
