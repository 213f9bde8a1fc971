// The timed items of a run on one clock: services that come up by
// themselves, the delays of started services, the description's events.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace zudhost {

// Runs each item at its time on the clock, in time order, items of equal
// time in the order they were added. Items that are overdue when the event
// loop gets to them (its thread was busy) still run in that order, one per
// turn of the loop, so that what each one sets off is handled before the
// next.
class Agenda : public QObject
{
public:
    // `clock` gives the time in milliseconds.
    explicit Agenda(std::function<double()> clock, QObject* parent = nullptr);

    void add(double atMs, std::function<void()> action);
    // Nothing more runs.
    void stop();
    int pending() const { return int(m_items.size()); }

private:
    struct Item
    {
        double at;
        quint64 order;
        std::function<void()> action;
    };
    void arm();
    void runNext();

    std::function<double()> m_clock;
    std::vector<Item> m_items; // a heap, the next item on top
    QTimer m_timer;
    quint64 m_added = 0;
    bool m_stopped = false;
};

} // namespace zudhost
