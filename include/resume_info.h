// Resume records: the activity to bring back first and, per module that it
// needs, what to load and which services to start before it.
#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

struct _DependModuleInfo
{
    QString loadName;
    QStringList dependServices;
};

struct _ResumeActivityInfo
{
    QString name;
    QString launchName;
    // Load order: every module stands before the modules that name it as a
    // dependency, except inside a dependency cycle.
    QStringList modules;
    // Modules found in the framework's list, keyed by name. Names of
    // `modules` without an entry were missing from that list.
    QMap<QString, QSharedPointer<_DependModuleInfo>> dModuleInfos;
};
