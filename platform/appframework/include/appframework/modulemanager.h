/*
 * Declares loading, enabling and hibernating of modules through the object from self(), which can
 * be null; readModuleList() returns the number of modules it read, so a positive result there is
 * no error.
 */
#pragma once

#include <QSharedPointer>
#include <appframework/moduleinfo.h>

namespace vxappframework {

class ModuleManager
{
public:
    static QSharedPointer<ModuleManager> self();

    virtual int loadModule(const QString& loadName, bool flag);
    virtual int loadPlugins(const QString& dir);
    virtual int earlyStageDone(bool flag);
    virtual int hibernateModules();
    virtual int hibernateResumeModules();
    virtual int enableModule(const QString& name, int flag);
    virtual int disableModule(const QString& name, int flag);
    virtual int readModuleList(QList<_ModuleInfo>& list);
    virtual ~ModuleManager();

protected:
    ModuleManager() = default;
};

} // namespace vxappframework
