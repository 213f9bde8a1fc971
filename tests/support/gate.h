// Holding a thread at a stand-in call, so that a test can act while the
// thread is known to be at that point, without timing.
#pragma once

#include <platformsim/platformsim.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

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

} // namespace testsupport
