/*
 * Keeps timed actions in a heap, with one single-shot timer set for the item at the front. Adding
 * an item or running one sets the timer anew, and a timeout runs at most one action. Stopping
 * empties the heap and turns later adds into no-ops.
 */
#include "host/agenda.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zudhost {

namespace {

// The heap's order: the item that runs last compares greatest.
bool later(double atA, quint64 orderA, double atB, quint64 orderB)
{
    return atA != atB ? atA > atB : orderA > orderB;
}

} // namespace

Agenda::Agenda(std::function<double()> clock, QObject* parent)
    : QObject(parent),
      m_clock(std::move(clock))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Agenda::runNext);
}

void Agenda::add(double atMs, std::function<void()> action)
{
    if (m_stopped)
        return;
    m_items.push_back({ atMs, m_added++, std::move(action) });
    // With later() as the heap's less-than, the earliest item stands in front: of times 5, 3 and
    // 3, the 3 added first.
    std::push_heap(m_items.begin(), m_items.end(),
        [](const Item& a, const Item& b) { return later(a.at, a.order, b.at, b.order); });
    arm();
}

void Agenda::stop()
{
    m_stopped = true;
    m_timer.stop();
    m_items.clear();
}

void Agenda::arm()
{
    if (m_stopped || m_items.empty()) {
        m_timer.stop();
        return;
    }
    const double wait = m_items.front().at - m_clock();
    // Rounded up so as not to wake early (2.3 waits 3 ms), and capped to fit an int.
    m_timer.start(wait > 0 ? int(std::min(std::ceil(wait), 2e9)) : 0);
}

void Agenda::runNext()
{
    if (m_stopped || m_items.empty())
        return;
    if (m_items.front().at > m_clock()) {
        arm(); // woken before its time
        return;
    }
    std::pop_heap(m_items.begin(), m_items.end(),
        [](const Item& a, const Item& b) { return later(a.at, a.order, b.at, b.order); });
    // Taken off the heap first, since the action may itself call add() or stop().
    const std::function<void()> action = std::move(m_items.back().action);
    m_items.pop_back();
    action();
    arm();
}

} // namespace zudhost
