// Simulation control of the stand-in platform: lets tests and the desk host
// shape the in-memory device and watch every call the sequencer makes.
// The sequencer itself never includes this header.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include <appframework/moduleinfo.h>

namespace platformsim {

// ---- call record (libplatformsim_core) ------------------------------------

struct Call
{
    quint64 seq = 0; // global order of the call
    QString api; // "ModuleManager::loadModule", "property_set", ...
    QVariantList args; // the arguments as passed
    QVariant result; // invalid when the operation returns nothing
    Qt::HANDLE thread = nullptr;
};

using CallObserver = std::function<void(const Call&)>;

// Observers run in the calling thread, under the record's lock, in call
// order; they must not call back into the stand-in platform.
int addCallObserver(CallObserver observer);
void removeCallObserver(int id);
void recordCall(const QString& api, const QVariantList& args, const QVariant& result = QVariant());
quint64 nextSequence(); // shared with other recorders that interleave

// ---- availability of the singletons (libplatformsim_core) -----------------

enum class Component { ModuleManager, ServiceManager, ActivityManager, PlatformControl };

// "ModuleManager", "ServiceManager", "ActivityManager", "VXPlatformControl"
QString componentName(Component component);
bool componentFromName(const QString& name, Component* component);

// Decides, per fetch, whether self()/GetInstance() answers with an object.
// fetchIndex counts the earlier fetches of that component since the last
// reset. The filter is asked only for components that setAvailable left on.
using AvailabilityFilter = std::function<bool(Component, int fetchIndex)>;
void setAvailabilityFilter(AvailabilityFilter filter);
void setAvailable(Component component, bool available);
void resetAvailability();

namespace detail {
// Called by the stand-ins on every fetch; records "<Component>::self" (or
// "VXPlatformControl::GetInstance") with whether an object was handed out.
bool fetch(Component component);
} // namespace detail

// ---- application framework (libappframework) -----------------------------

void setModules(const QList<vxappframework::_ModuleInfo>& modules);
void setActivities(const QList<vxappframework::ActivityInfo_>& activities);
void setResumeActivity(const QString& name);
QString resumeActivity();
void setDependentModules(const QString& service, const QStringList& modules);
void setNeedRestart(const QString& service, bool restart);
void setHibernateModulesResult(int result);
void setHibernateResumeModulesResult(int result);
void setAppReadyResult(int result);

// Emits ServiceManager::serviceStateChanged in the calling thread.
void emitServiceStateChanged(const QString& name, const QString& value);

// ---- property store (libcutils) ------------------------------------------

void presetProperty(const QString& key, const QString& value); // bypasses the rules
bool hasProperty(const QString& key);
QString propertyValue(const QString& key);
// The next `count` property_set calls fail (-1), whatever their key and
// value; a new count replaces the old one, 0 ends it. Reads are not counted.
void failNextPropertySets(int count);
// Every property_set of `key` fails until called again with fail = false.
void failPropertySets(const QString& key, bool fail = true);
using PropertyWatcher = std::function<void(const QString& key, const QString& value)>;
// Runs after each accepted set, in the setting thread, outside the store's
// lock; watchers stay across resets until removed.
int addPropertyWatcher(PropertyWatcher watcher);
void removePropertyWatcher(int id);

// ---- resets ---------------------------------------------------------------

void resetFramework();
void resetPlatformControl();
void resetProperties();

// Back to an empty device with every component available. Observers stay.
inline void reset()
{
    resetAvailability();
    resetFramework();
    resetPlatformControl();
    resetProperties();
}

} // namespace platformsim
