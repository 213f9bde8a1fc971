/*
 * Declares starting services by name and a signal for their state changes; being a QObject, the
 * manager can reach receivers in other threads through queued connections.
 */
#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

namespace vxappframework {

class ServiceManager : public QObject
{
    Q_OBJECT
public:
    static QSharedPointer<ServiceManager> self();

    virtual int startService(const char* name);
    virtual QStringList dependentModules(QString name);
    virtual bool needRestart(QString name);
    ~ServiceManager() override;

signals:
    void serviceStateChanged(QString name, QString value);

protected:
    ServiceManager() = default;
};

} // namespace vxappframework
