/*
 * Declares access to the framework's activities through the object from self(), which can be null;
 * the read methods fill the caller's argument, and the protected constructor leaves creation to
 * derived classes.
 */
#pragma once

#include <QSharedPointer>
#include <appframework/moduleinfo.h>

namespace vxappframework {

class ActivityManager
{
public:
    static QSharedPointer<ActivityManager> self();

    virtual int hibernateActivities(bool flag);
    virtual int loadPlugins(const QString& dir);
    virtual int launchActivity(const QString& launchName);
    virtual int resumeStageDone(bool flag);
    virtual int readActivityList(QList<ActivityInfo_>& list);
    virtual int readResumeActivity(QString& name);
    virtual int clearResumeActivity();
    virtual ~ActivityManager();

protected:
    ActivityManager() = default;
};

} // namespace vxappframework
