/*
 * Turns each record into at most one fact for a RunBuilder, chosen by the record's kind and then
 * by its phase, name, state or API. Every record but a log line first gives the builder its time
 * and the kinds of knowledge it carries, and only then its fact. Log lines go through a LogLines
 * on the same builder instead. Records whose text matches no case add no fact, and neither does a
 * stage request or ready signal without a stage.
 */
#include "run/hostrecords.h"

#include "run/runmodel.h"
#include "run/record.h"

namespace zudhost {

void HostRecords::add(const Record& r)
{
    if (r.kind == Record::Log) {
        m_lines.add(r);
        return;
    }
    m_builder.at(r.t);
    RunModel::Knowledge knows;
    knows.requests = r.kind == Record::Stage || r.kind == Record::Signal;
    knows.calls = r.kind == Record::Call;
    knows.serviceStates = r.kind == Record::Service;
    m_builder.carries(knows);
    // Service states and calls alone do not switch the lines over; a stage mark or a signal does.
    if (knows.requests)
        m_lines.leaveToRecords();
    switch (r.kind) {
    case Record::Log: break;
    case Record::Stage: addStage(r); break;
    case Record::Signal: addSignal(r); break;
    case Record::Service: addService(r); break;
    case Record::Call: addCall(r); break;
    }
}

void HostRecords::addStage(const Record& r)
{
    if (r.phase == QLatin1String("requested")) {
        if (r.stage) // a stage mark always has one (fromJson() requires it)
            m_builder.stageRequested(r.request, *r.stage, r.name, r.t);
    } else if (r.phase == QLatin1String("started"))
        m_builder.stageStarted(r.request, r.t);
    else if (r.phase == QLatin1String("finished"))
        m_builder.stageFinished(r.request, r.t);
}

void HostRecords::addSignal(const Record& r)
{
    if (r.name == QLatin1String("stageReady")) {
        if (r.stage)
            m_builder.stageReady(*r.stage, r.t);
    } else if (r.name == QLatin1String("stopped"))
        m_builder.stageStopped(r.t);
    else if (r.name == QLatin1String("finished"))
        m_builder.workerFinished(r.t);
}

void HostRecords::addService(const Record& r)
{
    // A state other than these two still makes the service's name known, without a time.
    if (r.state == QLatin1String("running"))
        m_builder.serviceRunning(r.name, r.t);
    else if (r.state == QLatin1String("stopped"))
        m_builder.serviceStopped(r.name, r.t);
    else
        m_builder.serviceNamed(r.name);
}

void HostRecords::addCall(const Record& r)
{
    // A call without arguments gives an empty name and is still told.
    const QString first = r.args.isEmpty() ? QString() : r.args.first().toString();
    // A check that found any state but running is told as well, with false.
    if (r.api == QLatin1String("property_get")) {
        // The readiness check runs in the worker thread.
        if (r.thread == ThreadLabel::Worker)
            m_builder.readinessChecked(first, r.result.toString() == QLatin1String("running"), r.t);
    } else if (r.api == QLatin1String("ServiceManager::startService")) {
        m_builder.serviceStartRequested(first, r.t);
    } else if (r.api == QLatin1String("ServiceManager::dependentModules")) {
        // An empty list means that no dependents were found, so there is nothing to tell.
        if (!r.result.toStringList().isEmpty())
            m_builder.dependentsFound(first, r.t);
    } else if (r.api == QLatin1String("ModuleManager::disableModule")) {
        m_builder.moduleDisabled(first, r.t);
    } else if (r.api == QLatin1String("ModuleManager::enableModule")) {
        m_builder.moduleEnabled(first, r.t);
    } else if (r.api == QLatin1String("ModuleManager::loadModule")) {
        // A result that is no number counts as 0.
        m_builder.moduleLoaded(first, r.result.toInt(), r.t);
    } else if (r.api == QLatin1String("ActivityManager::launchActivity")) {
        m_builder.activityLaunched(first, r.t);
    } else if (r.api == QLatin1String("ModuleManager::loadPlugins")) {
        m_builder.pluginsLoaded(first, QStringLiteral("modules"), r.t);
    } else if (r.api == QLatin1String("ActivityManager::loadPlugins")) {
        m_builder.pluginsLoaded(first, QStringLiteral("activities"), r.t);
    } else if (r.api == QLatin1String("ModuleManager::hibernateModules")) {
        m_builder.modulesHibernated(true);
    }
}

} // namespace zudhost
