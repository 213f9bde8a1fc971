// In-memory stand-in of the application framework: a device described by
// the simulation API, and a record of every operation called on it.
#include <appframework/activitymanager.h>
#include <appframework/modulemanager.h>
#include <appframework/servicemanager.h>
#include <platformsim/platformsim.h>

#include <QHash>
#include <mutex>

using namespace vxappframework;

namespace {

// One mutex guards all the fields. The framework's methods copy what they need while holding it
// and let go before they record the call, so a caller never works on the device's own data.
struct Device
{
    // Not recursive: code that holds it must not call a function of this file that locks it again.
    std::mutex mutex;
    QList<_ModuleInfo> modules;
    QList<ActivityInfo_> activities;
    QString resumeActivity;
    // Keyed by service name; a service without an entry has no dependent modules.
    QHash<QString, QStringList> dependents;
    QHash<QString, bool> restart;
    int hibernateModulesResult = 0;
    int hibernateResumeModulesResult = 0;
};

// Built on first use, which the language makes safe between threads, so it does not depend on the
// order of static initialisers in other sources.
Device& device()
{
    static Device d;
    return d;
}

// Adds no behaviour: the base class has a protected constructor, and deriving from it is what lets
// object() create an instance.
class ModuleManagerImpl : public ModuleManager
{
};
class ActivityManagerImpl : public ActivityManager
{
};
class ServiceManagerImpl : public ServiceManager
{
};

// The static exists once per pair of T and Impl. self() and emitServiceStateChanged() therefore
// reach the same service manager, and a connection made through one sees the signals emitted
// through the other.
template <typename T, typename Impl> const QSharedPointer<T>& object()
{
    // Deliberately immortal: the service manager is a QObject that must not
    // die during static destruction after the application object is gone.
    static QSharedPointer<T>* o = new QSharedPointer<T>(new Impl);
    return *o;
}

// Asks the simulation on each call whether the component may be handed out. A refusal gives a null
// pointer, so callers of self() must test the result.
template <typename T, typename Impl> QSharedPointer<T> instance(platformsim::Component component)
{
    // Runs before the question to fetch(), so the object exists even when the caller gets null.
    const QSharedPointer<T>& o = object<T, Impl>();
    if (!platformsim::detail::fetch(component))
        return QSharedPointer<T>();
    return o;
}

// Makes the whole list one value: two module names become a single QVariant that holds a
// QStringList of two.
QVariant listVariant(const QStringList& list)
{
    return QVariant(list);
}

} // namespace

// ---- ModuleManager ----------------------------------------------------------

QSharedPointer<ModuleManager> ModuleManager::self()
{
    return instance<ModuleManager, ModuleManagerImpl>(platformsim::Component::ModuleManager);
}

ModuleManager::~ModuleManager() = default;

// The name is not looked up in the device's modules, so an unknown one also gives 0.
int ModuleManager::loadModule(const QString& loadName, bool flag)
{
    platformsim::recordCall(QStringLiteral("ModuleManager::loadModule"), { loadName, flag }, 0);
    return 0;
}

int ModuleManager::loadPlugins(const QString& dir)
{
    platformsim::recordCall(QStringLiteral("ModuleManager::loadPlugins"), { dir }, 0);
    return 0;
}

int ModuleManager::earlyStageDone(bool flag)
{
    platformsim::recordCall(QStringLiteral("ModuleManager::earlyStageDone"), { flag }, 0);
    return 0;
}

// The result is copied once under the lock, so the recorded value and the returned one agree even
// if another thread sets a new result in between.
int ModuleManager::hibernateModules()
{
    int result;
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        result = device().hibernateModulesResult;
    }
    // Recorded after the lock's scope has ended, so nothing that recordCall() does can block on
    // the device's mutex.
    platformsim::recordCall(QStringLiteral("ModuleManager::hibernateModules"), {}, result);
    return result;
}

int ModuleManager::hibernateResumeModules()
{
    int result;
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        result = device().hibernateResumeModulesResult;
    }
    platformsim::recordCall(QStringLiteral("ModuleManager::hibernateResumeModules"), {}, result);
    return result;
}

// The module list stays as it was: readModuleList() returns the same records after this call as
// before it.
int ModuleManager::enableModule(const QString& name, int flag)
{
    platformsim::recordCall(QStringLiteral("ModuleManager::enableModule"), { name, flag }, 0);
    return 0;
}

int ModuleManager::disableModule(const QString& name, int flag)
{
    platformsim::recordCall(QStringLiteral("ModuleManager::disableModule"), { name, flag }, 0);
    return 0;
}

// Replaces the contents of the caller's list instead of appending to them, and returns the count:
// 3 for three modules, 0 for an empty device. Order and duplicate names are kept as set.
int ModuleManager::readModuleList(QList<_ModuleInfo>& list)
{
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        list = device().modules;
    }
    platformsim::recordCall(QStringLiteral("ModuleManager::readModuleList"), {}, list.size());
    return list.size();
}

// ---- ActivityManager --------------------------------------------------------

QSharedPointer<ActivityManager> ActivityManager::self()
{
    return instance<ActivityManager, ActivityManagerImpl>(platformsim::Component::ActivityManager);
}

ActivityManager::~ActivityManager() = default;

int ActivityManager::hibernateActivities(bool flag)
{
    platformsim::recordCall(QStringLiteral("ActivityManager::hibernateActivities"), { flag }, 0);
    return 0;
}

int ActivityManager::loadPlugins(const QString& dir)
{
    platformsim::recordCall(QStringLiteral("ActivityManager::loadPlugins"), { dir }, 0);
    return 0;
}

// The launch name is not compared with the device's activities, so an unknown or empty one is
// recorded and gives 0 too.
int ActivityManager::launchActivity(const QString& launchName)
{
    platformsim::recordCall(QStringLiteral("ActivityManager::launchActivity"), { launchName }, 0);
    return 0;
}

int ActivityManager::resumeStageDone(bool flag)
{
    platformsim::recordCall(QStringLiteral("ActivityManager::resumeStageDone"), { flag }, 0);
    return 0;
}

int ActivityManager::readActivityList(QList<ActivityInfo_>& list)
{
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        list = device().activities;
    }
    platformsim::recordCall(QStringLiteral("ActivityManager::readActivityList"), {}, list.size());
    return list.size();
}

// Overwrites the argument in either case. With no resume activity set, the name comes back empty
// and the result is -1.
int ActivityManager::readResumeActivity(QString& name)
{
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        name = device().resumeActivity;
    }
    platformsim::recordCall(QStringLiteral("ActivityManager::readResumeActivity"), {}, name);
    return name.isEmpty() ? -1 : 0;
}

// Succeeds also when nothing was set. Afterwards readResumeActivity() gives -1 until
// setResumeActivity() stores a new name.
int ActivityManager::clearResumeActivity()
{
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        device().resumeActivity.clear();
    }
    platformsim::recordCall(QStringLiteral("ActivityManager::clearResumeActivity"), {}, 0);
    return 0;
}

// ---- ServiceManager ---------------------------------------------------------

QSharedPointer<ServiceManager> ServiceManager::self()
{
    return instance<ServiceManager, ServiceManagerImpl>(platformsim::Component::ServiceManager);
}

ServiceManager::~ServiceManager() = default;

// Emits no state change itself; that takes a separate emitServiceStateChanged(). A null name is
// recorded as an empty string.
int ServiceManager::startService(const char* name)
{
    platformsim::recordCall(
        QStringLiteral("ServiceManager::startService"), { QString::fromUtf8(name ? name : "") }, 0);
    return 0;
}

QStringList ServiceManager::dependentModules(QString name)
{
    QStringList modules;
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        // value() returns an empty list for an unknown service without inserting it, so a query
        // leaves the device unchanged.
        modules = device().dependents.value(name);
    }
    platformsim::recordCall(
        QStringLiteral("ServiceManager::dependentModules"), { name }, listVariant(modules));
    return modules;
}

bool ServiceManager::needRestart(QString name)
{
    bool restart;
    {
        std::lock_guard<std::mutex> lock(device().mutex);
        // A service that was never configured needs no restart.
        restart = device().restart.value(name, false);
    }
    platformsim::recordCall(QStringLiteral("ServiceManager::needRestart"), { name }, restart);
    return restart;
}

// ---- simulation control -----------------------------------------------------

namespace platformsim {

// Replaces the whole list. Lists that readModuleList() returned earlier are copies and keep their
// old contents.
void setModules(const QList<_ModuleInfo>& modules)
{
    std::lock_guard<std::mutex> lock(device().mutex);
    device().modules = modules;
}

void setActivities(const QList<ActivityInfo_>& activities)
{
    std::lock_guard<std::mutex> lock(device().mutex);
    device().activities = activities;
}

// An empty name means that there is no activity to resume.
void setResumeActivity(const QString& name)
{
    std::lock_guard<std::mutex> lock(device().mutex);
    device().resumeActivity = name;
}

// Reads the name without recording a call, unlike readResumeActivity(), so looking at the device
// leaves the call record alone.
QString resumeActivity()
{
    std::lock_guard<std::mutex> lock(device().mutex);
    return device().resumeActivity;
}

// A second call for the same service replaces its earlier list.
void setDependentModules(const QString& service, const QStringList& modules)
{
    std::lock_guard<std::mutex> lock(device().mutex);
    device().dependents.insert(service, modules);
}

void setNeedRestart(const QString& service, bool restart)
{
    std::lock_guard<std::mutex> lock(device().mutex);
    device().restart.insert(service, restart);
}

void setHibernateModulesResult(int result)
{
    std::lock_guard<std::mutex> lock(device().mutex);
    device().hibernateModulesResult = result;
}

void setHibernateResumeModulesResult(int result)
{
    std::lock_guard<std::mutex> lock(device().mutex);
    device().hibernateResumeModulesResult = result;
}

// Runs without the device's mutex, so slots called directly from the signal can use the
// framework's methods without a deadlock.
void emitServiceStateChanged(const QString& name, const QString& value)
{
    // The framework itself emits, whatever the sequencer may get from self().
    emit object<ServiceManager, ServiceManagerImpl>()->serviceStateChanged(name, value);
}

// Empties the device under a single lock, so another thread finds either the old state or the
// empty one within one locked read. The manager objects are kept, and connections to
// serviceStateChanged() outlive the reset.
void resetFramework()
{
    std::lock_guard<std::mutex> lock(device().mutex);
    Device& d = device();
    d.modules.clear();
    d.activities.clear();
    d.resumeActivity.clear();
    d.dependents.clear();
    d.restart.clear();
    d.hibernateModulesResult = 0;
    d.hibernateResumeModulesResult = 0;
}

} // namespace platformsim
