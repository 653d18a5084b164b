/*
 * Keeps the list of crate-server services, always starting with a default one for the local
 * address, and reaches crates and modules through them. Module device objects come from
 * per-module-id factories held in a process-wide table that setModuleFactory fills and
 * createModule reads. Listing calls ask each service to refresh its crates. reachableModuleList
 * asks them one at a time, to tell servers that did not accept a connection from ones that
 * answered with an error. protGetDevList makes services for the server references named in a
 * device list and can descend into them.
 */
#include "kvaro/vkm/VKMResolver.h"

#include "kvaro/core/DeviceNameValidator.h"
#include "kvaro/log/Log.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm/VKMServiceRef.h"

#include "platform/vkmapi/vkmapi.h"

#include <QHash>

#include <algorithm>

namespace Kvaro {

namespace {

// Module drivers by module id. Written at start-up (and by tests) on the application thread.
QHash<quint16, VKMResolver::ModuleFactory> &moduleFactories()
{
    // A function-local static built on first use, so registration works before any resolver
    // exists.
    static QHash<quint16, VKMResolver::ModuleFactory> factories;
    return factories;
}

} // namespace

VKMResolver *VKMResolver::resolver()
{
    // One resolver per process, built on the first call.
    static VKMResolver instance;
    return &instance;
}

VKMResolver::VKMResolver()
{
    // The log must outlive the resolver: services log their close when they go at exit.
    Log::instance();
    // The default service exists from construction on and clearServices keeps it, so m_services is
    // never empty.
    m_defaultService
        = QSharedPointer<VKMService>::create(VKMServiceRef(VKMServiceRef::defaultIPv4Addr()));
    m_services.append(m_defaultService);
}

QSharedPointer<VKMService> VKMResolver::service(const VKMServiceRef &ref) const
{
    // Linear search by equal server reference; null when none matches.
    for (const QSharedPointer<VKMService> &svc : m_services) {
        if (svc->serviceRef() == ref)
            return svc;
    }
    return {};
}

QSharedPointer<VKMService> VKMResolver::addService(const VKMServiceRef &ref)
{
    // One service object per server reference: an existing one is returned instead of making a
    // second.
    QSharedPointer<VKMService> svc = service(ref);
    if (!svc) {
        svc = QSharedPointer<VKMService>::create(ref);
        m_services.append(svc);
    }
    return svc;
}

void VKMResolver::clearServices()
{
    m_services = {m_defaultService};
}

QSharedPointer<VKMCrate> VKMResolver::crate(const DeviceRef &ref) const
{
    for (const QSharedPointer<VKMService> &svc : m_services) {
        // The first service holding a matching crate wins; services check only crates they already
        // listed, so nothing is found before a listing.
        if (QSharedPointer<VKMCrate> c = svc->crate(ref))
            return c;
    }
    return {};
}

const VKMServiceRef *VKMResolver::getSvcRef(const DeviceRef &ref)
{
    // Walks from ref up through its parents; a reference of the server type that is not a
    // VKMServiceRef gives null.
    for (const DeviceRef *r = &ref; r; r = r->parentRef()) {
        if (r->refTypeID() == VKMServiceRef::typeRefTypeID())
            return dynamic_cast<const VKMServiceRef *>(r);
    }
    return nullptr;
}

QSharedPointer<VKMModule> VKMResolver::createModule(VKMCrate *crate, int slot, quint16 moduleId)
{
    if (!crate)
        return {};
    // value() gives an empty function for an unregistered id, which yields a null module.
    const ModuleFactory factory = moduleFactories().value(moduleId);
    // A kind without a registered driver (the VKM58 too, before the program's start-up has
    // registered its driver) is listed as an empty slot.
    return factory ? factory(crate, slot) : QSharedPointer<VKMModule>();
}

void VKMResolver::setModuleFactory(quint16 moduleId, ModuleFactory factory)
{
    // An empty factory removes the entry, so later lookups of that id give null modules.
    if (factory)
        moduleFactories().insert(moduleId, std::move(factory));
    else
        moduleFactories().remove(moduleId);
}

QList<QSharedPointer<VKMCrate>>
VKMResolver::getCratesList(const QList<QSharedPointer<VKMService>> &services, Error &err)
{
    QList<QSharedPointer<VKMCrate>> crates;
    for (const QSharedPointer<VKMService> &svc : services) {
        if (!svc)
            continue;
        // Each service gets a fresh Error, because updateDevicesList skips its work when handed a
        // failed one; err.update collects the results.
        Error svcErr;
        crates += svc->updateDevicesList(svcErr);
        err.update(svcErr);
    }
    return crates;
}

QList<QSharedPointer<VKMCrate>> VKMResolver::getCratesList(Error &err)
{
    return getCratesList(m_services, err);
}

QList<QSharedPointer<VKMModule>> VKMResolver::getModuleList(const DeviceValidator &validator,
                                                            Error &err)
{
    QList<QSharedPointer<VKMModule>> modules;
    // Crates come from a refresh of every service; a failed server contributes its crates as last
    // listed.
    for (const QSharedPointer<VKMCrate> &c : getCratesList(err))
        modules += c->moduleList(validator);
    return modules;
}

QList<QSharedPointer<VKMModule>> VKMResolver::reachableModuleList(const DeviceValidator &validator,
                                                                  Error &err)
{
    QList<QSharedPointer<VKMService>> unanswered;
    return reachableModuleList(validator, unanswered, err);
}

QList<QSharedPointer<VKMModule>>
VKMResolver::reachableModuleList(const DeviceValidator &validator,
                                 QList<QSharedPointer<VKMService>> &unanswered, Error &err)
{
    // Cleared first, so it reports this call only.
    unanswered.clear();
    QList<QSharedPointer<VKMModule>> modules;
    for (const QSharedPointer<VKMService> &svc : qAsConst(m_services)) {
        Error svcErr;
        // Asked one at a time so the error belongs to this server alone.
        const QList<QSharedPointer<VKMCrate>> crates = getCratesList({svc}, svcErr);
        err.update(svcErr);
        // Any failure drops this server's modules here; only the crate API's connect failure or
        // connect timeout also puts it in unanswered.
        if (!svcErr.isSuccess()) {
            // Nobody listening, or no answer to the connection: a server that is not up. One that
            // took the connection and then failed is up and says what is wrong.
            if (svcErr.type() == Error::Type::DeviceApi
                && (svcErr.code() == VKM_ERR_CONNECT || svcErr.code() == VKM_ERR_CONNECT_TIMEOUT))
                unanswered.append(svc);
            continue;
        }
        for (const QSharedPointer<VKMCrate> &c : crates)
            modules += c->moduleList(validator);
    }
    return modules;
}

QList<QSharedPointer<VKMModule>> VKMResolver::getModuleList(const QStringList &names, Error &err)
{
    return getModuleList(DeviceNameValidator(names), err);
}

QList<QSharedPointer<Device>> VKMResolver::protGetDevList(const QList<const DeviceRef *> &refs,
                                                          DevicesResolver::ResolveFlags flags)
{
    // Collects each distinct server reference named in the chains of refs, skipping the default
    // one, which is always present.
    QList<const VKMServiceRef *> svcRefs;
    for (const DeviceRef *ref : refs) {
        const VKMServiceRef *svcRef = ref ? getSvcRef(*ref) : nullptr;
        if (!svcRef || svcRef->isDefualt())
            continue;
        const bool known
            = std::any_of(svcRefs.cbegin(), svcRefs.cend(),
                          [svcRef](const VKMServiceRef *r) { return r->sameDevice(*svcRef); });
        if (!known)
            svcRefs.append(svcRef);
    }

    // The default service comes first; addService reuses a service already known for a reference.
    QList<QSharedPointer<VKMService>> services{m_defaultService};
    for (const VKMServiceRef *svcRef : qAsConst(svcRefs))
        services.append(addService(*svcRef));

    QList<QSharedPointer<Device>> devices;
    for (const QSharedPointer<VKMService> &svc : qAsConst(services))
        devices.append(svc);
    // Recursive asks each service's own resolver, with the same refs, for its crates and what lies
    // below them.
    if (flags.testFlag(DevicesResolver::ResolveFlag::Recursive)) {
        for (const QSharedPointer<VKMService> &svc : qAsConst(services))
            devices += svc->childResolver()->getDevList(refs, flags);
    }
    return devices;
}

} // namespace Kvaro
