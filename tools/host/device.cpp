/*
 * Copies a description into the process environment and the simulated platform's global state. The
 * reset comes first, so that the settings after it are not undone. Nothing is reported back:
 * repeated services and unknown component names are passed over silently.
 */
#include "host/device.h"

#include <appframework/moduleinfo.h>
#include <platformsim/platformsim.h>

#include <QSet>

namespace zudhost {

void applyDescription(const Description& d)
{
    platformsim::reset();

    for (const auto& variable : d.environment)
        qputenv(variable.first.toLocal8Bit().constData(), variable.second.toLocal8Bit());
    // Comes after the listed variables, so this value wins over one of the same name among them.
    if (d.hasHighPriorityActivity)
        qputenv("SDK_HIGH_PRIORITY_ACTIVITY", d.highPriorityActivity.toLocal8Bit());

    for (const auto& property : d.properties)
        platformsim::presetProperty(property.first, property.second);

    QList<vxappframework::ActivityInfo_> activities;
    for (const ActivityDescription& a : d.activities) {
        vxappframework::ActivityInfo_ info;
        info.name = a.name;
        info.launchName = a.launchName;
        info.dependModules = a.dependModules;
        activities.append(info);
    }
    platformsim::setActivities(activities);

    QList<vxappframework::_ModuleInfo> modules;
    for (const ModuleDescription& m : d.modules) {
        vxappframework::_ModuleInfo info;
        info.name = m.name;
        info.loadName = m.loadName;
        info.dependModules = m.dependModules;
        info.dependServices = m.dependServices;
        modules.append(info);
    }
    platformsim::setModules(modules);

    // A null string stands for no resume activity, whatever the field holds.
    platformsim::setResumeActivity(d.hasResumeActivity ? d.resumeActivity : QString());

    // The service manager answers from the first record of each name.
    QSet<QString> seen;
    for (const ServiceDescription& s : d.services) {
        // A repeated name is dropped whole, not merged: if the first record gives only needRestart
        // and the second dependentModules, those modules are never set.
        if (seen.contains(s.name))
            continue;
        seen.insert(s.name);
        // Passed on only when given, which keeps an absent setting apart from an empty list or
        // false.
        if (s.hasDependentModules)
            platformsim::setDependentModules(s.name, s.dependentModules);
        if (s.hasNeedRestart)
            platformsim::setNeedRestart(s.name, s.needRestart);
    }

    for (const QString& name : d.unavailable) {
        platformsim::Component component;
        // The component has no value until the lookup succeeds, so it is used only then.
        if (platformsim::componentFromName(name, &component))
            platformsim::setAvailable(component, false);
    }
    platformsim::setAppReadyResult(d.appReadyResult);
    platformsim::setHibernateModulesResult(d.hibernateModulesResult);
    platformsim::setHibernateResumeModulesResult(d.hibernateResumeModulesResult);
}

} // namespace zudhost
