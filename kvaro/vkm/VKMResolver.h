#pragma once

#include "kvaro/core/DevicesResolver.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

namespace Kvaro {

class DeviceValidator;
class Error;
class VKMCrate;
class VKMModule;
class VKMService;
class VKMServiceRef;

// Discovery of crate servers, their crates and the modules in their slots. Knows the local
// server on the standard port from the start and any server added by reference; keeps one object
// per server, crate and module and refreshes them in place.
//
// Threads: the application (GUI) thread only, like the devices it creates.
class VKMResolver : public DevicesResolver
{
public:
    // Makes the device object for a module of one kind in a crate slot.
    using ModuleFactory = std::function<QSharedPointer<VKMModule>(VKMCrate *crate, int slot)>;

    static VKMResolver *resolver();

    QSharedPointer<VKMService> defaultService() const { return m_defaultService; }
    QList<QSharedPointer<VKMService>> services() const { return m_services; }
    QSharedPointer<VKMService> service(const VKMServiceRef &ref) const;
    QSharedPointer<VKMService> addService(const VKMServiceRef &ref);
    // Forgets every server but the local default one.
    void clearServices();
    QSharedPointer<VKMCrate> crate(const DeviceRef &ref) const;

    // The server reference of ref's chain (ref itself or its nearest such parent), or null.
    static const VKMServiceRef *getSvcRef(const DeviceRef &ref);
    // The device object for the module with moduleId in a slot; null for a kind this program does
    // not drive.
    static QSharedPointer<VKMModule> createModule(VKMCrate *crate, int slot, quint16 moduleId);
    // Registers the driver of a module kind (replacing an earlier one; an empty factory removes
    // it). Drivers register before the first discovery.
    static void setModuleFactory(quint16 moduleId, ModuleFactory factory);

    // Asks every service in order; an error of one server does not stop the others, the first
    // one is reported.
    QList<QSharedPointer<VKMCrate>> getCratesList(const QList<QSharedPointer<VKMService>> &services,
                                                  Error &err);
    QList<QSharedPointer<VKMCrate>> getCratesList(Error &err);
    QList<QSharedPointer<VKMModule>> getModuleList(const DeviceValidator &validator, Error &err);
    QList<QSharedPointer<VKMModule>> getModuleList(const QStringList &names, Error &err);
    // The modules of the servers that answered now: a server that cannot be reached lists
    // nothing (getModuleList would give its crates as last seen). err: the first failure.
    QList<QSharedPointer<VKMModule>> reachableModuleList(const DeviceValidator &validator,
                                                         Error &err);
    // The same; unanswered receives the servers no connection could be made to (nobody listens,
    // or nothing answers the connection), in order.
    QList<QSharedPointer<VKMModule>>
    reachableModuleList(const DeviceValidator &validator,
                        QList<QSharedPointer<VKMService>> &unanswered, Error &err);

protected:
    QList<QSharedPointer<Device>> protGetDevList(const QList<const DeviceRef *> &refs,
                                                 DevicesResolver::ResolveFlags flags) override;

private:
    VKMResolver();

    QSharedPointer<VKMService> m_defaultService;
    QList<QSharedPointer<VKMService>> m_services; // the default service first
};

} // namespace Kvaro
