// Value records the application framework hands out about its modules and
// activities.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vxappframework {

struct _ModuleInfo
{
    QString name;
    QString loadName;
    QStringList dependModules;
    QStringList dependServices;
    int flags = 0; // framework-private; the sequencer never reads it
};

struct ActivityInfo_
{
    QString name;
    QString launchName;
    QStringList dependModules;
};

} // namespace vxappframework
