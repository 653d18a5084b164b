#pragma once

#include <QFlags>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

namespace Kvaro {

class Device;
class DeviceRef;
class DeviceValidator;
// Network discovery of devices; none exists in this program.
class DeviceNetBrowser;

// Turns references into live device objects. Implemented by the crate system: the process-wide
// resolver, each crate server connection and each crate.
class DevicesResolver
{
public:
    enum class ResolveFlag : int {
        // The resolver's own devices first, then, for each of them in order, what its
        // childResolver() gives for the same references and flags (see appendChildDevices).
        Recursive = 0x1
    };
    Q_DECLARE_FLAGS(ResolveFlags, ResolveFlag)

    virtual ~DevicesResolver();

    virtual DeviceNetBrowser *netBrowser();

    QList<QSharedPointer<Device>> getDevList(const QList<const DeviceRef *> &refs,
                                             ResolveFlags flags = ResolveFlags());
    // Without flags; keeps, in order, the non-null devices the validator accepts.
    QList<QSharedPointer<Device>> getDevList(const DeviceValidator &validator,
                                             const QList<const DeviceRef *> &refs = {});
    // The same with a DeviceNameValidator over names (an empty list keeps every device).
    QList<QSharedPointer<Device>> getDevList(const QStringList &names,
                                             const QList<const DeviceRef *> &refs = {});

protected:
    DevicesResolver() = default;
    DevicesResolver(const DevicesResolver &) = default;
    DevicesResolver &operator=(const DevicesResolver &) = default;

    // The devices this resolver can reach, using the references as the implementation decides;
    // null entries are allowed (the filtering forms skip them).
    virtual QList<QSharedPointer<Device>> protGetDevList(const QList<const DeviceRef *> &refs,
                                                         ResolveFlags flags)
        = 0;

    // For implementations honouring Recursive: appends to list, for each device of devs in
    // order, its childResolver()'s getDevList(refs, flags). Null devices and devices without a
    // child resolver add nothing.
    static void appendChildDevices(QList<QSharedPointer<Device>> &list,
                                   const QList<QSharedPointer<Device>> &devs,
                                   const QList<const DeviceRef *> &refs, ResolveFlags flags);
};

} // namespace Kvaro

Q_DECLARE_OPERATORS_FOR_FLAGS(Kvaro::DevicesResolver::ResolveFlags)
