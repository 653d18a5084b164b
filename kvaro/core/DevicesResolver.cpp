/*
 * Public entry points of a resolver, all leading into the implementation's protGetDevList, plus
 * the filtering forms and the helper that gathers child devices for Recursive resolution.
 */
#include "kvaro/core/DevicesResolver.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/DeviceNameValidator.h"
#include "kvaro/core/DeviceValidator.h"

namespace Kvaro {

DevicesResolver::~DevicesResolver() = default;

DeviceNetBrowser *DevicesResolver::netBrowser()
{
    return nullptr;
}

QList<QSharedPointer<Device>> DevicesResolver::getDevList(const QList<const DeviceRef *> &refs,
                                                          ResolveFlags flags)
{
    return protGetDevList(refs, flags);
}

QList<QSharedPointer<Device>> DevicesResolver::getDevList(const DeviceValidator &validator,
                                                          const QList<const DeviceRef *> &refs)
{
    // This form passes no flags, so Recursive is not requested and the validator only sees what a
    // flagless resolution yields.
    const QList<QSharedPointer<Device>> all = protGetDevList(refs, ResolveFlags());
    QList<QSharedPointer<Device>> list;
    for (const QSharedPointer<Device> &dev : all) {
        if (dev && validator.deviceValid(*dev))
            list.append(dev);
    }
    return list;
}

QList<QSharedPointer<Device>> DevicesResolver::getDevList(const QStringList &names,
                                                          const QList<const DeviceRef *> &refs)
{
    // The validator is a temporary that lives until getDevList returns, which is all the call
    // needs.
    return getDevList(DeviceNameValidator(names), refs);
}

void DevicesResolver::appendChildDevices(QList<QSharedPointer<Device>> &list,
                                         const QList<QSharedPointer<Device>> &devs,
                                         const QList<const DeviceRef *> &refs, ResolveFlags flags)
{
    for (const QSharedPointer<Device> &dev : devs) {
        if (!dev)
            continue;
        // The same flags are passed down, so a child resolver that honours Recursive repeats this
        // for its own children, level after level.
        if (DevicesResolver *children = dev->childResolver())
            list += children->getDevList(refs, flags);
    }
}

} // namespace Kvaro
