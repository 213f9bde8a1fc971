/*
 * Keeps the books for simulated platform components: which of them can be fetched, and who is told
 * of each recorded call. Availability and the observer list sit in two separate function-local
 * statics, each behind its own mutex, while sequence numbers come from one atomic counter. A fetch
 * settles its answer under the availability lock, lets go of it, then passes the answer to
 * recordCall, which numbers the call and runs the observers.
 */
#include <platformsim/platformsim.h>

#include <mutex>
#include <QThread>
#include <array>
#include <atomic>
#include <map>

namespace platformsim {
namespace {

struct Record
{
    std::mutex mutex;
    std::map<int, CallObserver> observers;
    int nextId = 1;
};

Record& record()
{
    static Record r;
    return r;
}

std::atomic<quint64> g_sequence { 1 };

struct Availability
{
    std::mutex mutex;
    // Indexed by the numeric value of Component, as is fetches, so those values must stay within 0
    // to 3.
    std::array<bool, 4> on { { true, true, true, true } };
    std::array<int, 4> fetches { { 0, 0, 0, 0 } };
    AvailabilityFilter filter;
};

Availability& availability()
{
    static Availability a;
    return a;
}

} // namespace

quint64 nextSequence()
{
    return g_sequence.fetch_add(1);
}

int addCallObserver(CallObserver observer)
{
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int id = r.nextId++;
    r.observers.emplace(id, std::move(observer));
    return id;
}

void removeCallObserver(int id)
{
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.observers.erase(id);
}

// Numbering under the lock lets observers see calls in rising seq order. They run with this
// non-recursive mutex held, so an observer must not add or remove observers or record a call
// itself.
void recordCall(const QString& api, const QVariantList& args, const QVariant& result)
{
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    Call call;
    call.seq = nextSequence();
    call.api = api;
    call.args = args;
    call.result = result;
    call.thread = QThread::currentThreadId();
    for (auto& entry : r.observers)
        entry.second(call);
}

QString componentName(Component component)
{
    switch (component) {
    case Component::ModuleManager: return QStringLiteral("ModuleManager");
    case Component::ServiceManager: return QStringLiteral("ServiceManager");
    case Component::ActivityManager: return QStringLiteral("ActivityManager");
    case Component::PlatformControl: return QStringLiteral("VXPlatformControl");
    }
    return QString();
}

// On no match, *component is left untouched; a null pointer just tests the name.
bool componentFromName(const QString& name, Component* component)
{
    for (Component c : { Component::ModuleManager, Component::ServiceManager,
             Component::ActivityManager, Component::PlatformControl }) {
        if (componentName(c) == name) {
            if (component)
                *component = c;
            return true;
        }
    }
    return false;
}

void setAvailabilityFilter(AvailabilityFilter filter)
{
    Availability& a = availability();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.filter = std::move(filter);
}

void setAvailable(Component component, bool available)
{
    Availability& a = availability();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.on[static_cast<size_t>(component)] = available;
}

// Observers and the sequence counter carry on unchanged.
void resetAvailability()
{
    Availability& a = availability();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.on.fill(true);
    a.fetches.fill(0);
    a.filter = nullptr;
}

namespace detail {

bool fetch(Component component)
{
    Availability& a = availability();
    bool available;
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        const size_t i = static_cast<size_t>(component);
        // Counts switched-off fetches too: after two of those, the filter's first index is 2.
        const int index = a.fetches[i]++;
        // The filter runs under the lock, so it must not call the availability setters.
        available = a.on[i] && (!a.filter || a.filter(component, index));
    }
    const QString api = component == Component::PlatformControl
        ? QStringLiteral("VXPlatformControl::GetInstance")
        : componentName(component) + QStringLiteral("::self");
    recordCall(api, {}, available);
    return available;
}

} // namespace detail
} // namespace platformsim
