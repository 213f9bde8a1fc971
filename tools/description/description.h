// The device description of the desk host: what the simulated device holds
// (activities, modules, services, properties, environment) and what happens
// to it while it starts (timed events). Read from JSON by readDescription(),
// which only parses and validates: it touches neither the process nor the
// stand-in platform.
#pragma once

#include <exesvc_svc.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace zudhost {

struct ActivityDescription
{
    QString name;
    QString launchName;
    QStringList dependModules;
};

struct ModuleDescription
{
    QString name;
    QString loadName;
    QStringList dependModules;
    QStringList dependServices;
};

struct ServiceDescription
{
    QString name;
    qint64 startDelayMs = 0; // from a start request to "running"
    qint64 runningAtMs = -1; // runs by itself at this time; -1: never
    bool hasDependentModules = false;
    QStringList dependentModules;
    bool hasNeedRestart = false;
    bool needRestart = false;
};

struct TimedEvent
{
    enum Kind { Stop, Stage };
    qint64 atMs = 0;
    Kind kind = Stop;
    QString service; // Stop
    SvcControl::ExeStage stage = SvcControl::ResumeStage; // Stage
};

struct Description
{
    QString fileName;
    bool hasResumeActivity = false;
    QString resumeActivity;
    bool hasHighPriorityActivity = false;
    QString highPriorityActivity;
    QList<QPair<QString, QString>> environment; // in the file's key order
    QList<QPair<QString, QString>> properties;
    QList<ActivityDescription> activities;
    QList<ModuleDescription> modules;
    QList<ServiceDescription> services;
    QStringList unavailable; // "ModuleManager", "ServiceManager", ...
    int appReadyResult = 0;
    int hibernateModulesResult = 0;
    int hibernateResumeModulesResult = 0;
    QList<TimedEvent> events; // in the file's order

    // The first service object of that name, or null.
    const ServiceDescription* service(const QString& name) const;
    // The value the description gives an environment variable: the
    // highPriorityActivity key wins over environment.SDK_HIGH_PRIORITY_ACTIVITY.
    bool environmentValue(const QString& name, QString* value) const;
};

// Names of SvcControl::ExeStage, indexed by value.
QStringList stageNames();
std::optional<SvcControl::ExeStage> stageFromName(const QString& name); // none when unknown

// Parses and validates one description. On failure returns false and sets
// *error to one line that names the file and the fault ("FILE:LINE:COLUMN:
// ..." for invalid JSON, "FILE: PATH: ..." for a bad value).
bool readDescription(QByteArray json, const QString& fileName, Description* out, QString* error);

} // namespace zudhost
