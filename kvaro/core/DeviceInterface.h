#pragma once

#include <QString>

namespace Kvaro {

// A physical connection kind a device is reached through (USB, Ethernet, a crate slot, ...).
// Instances are process-lifetime singletons of DeviceInterfaces; they are compared by id, so a
// kind read back from a document equals the one it was saved from.
class DeviceInterface
{
public:
    virtual ~DeviceInterface();

    // Stable key stored in documents; never translated.
    virtual QString id() const = 0;
    // Translated in the context "Kvaro::DeviceInterfaces" at the time of the call.
    virtual QString displayName() const = 0;

    bool operator==(const DeviceInterface &other) const { return id() == other.id(); }
    bool operator!=(const DeviceInterface &other) const { return !(*this == other); }

protected:
    DeviceInterface() = default;
    DeviceInterface(const DeviceInterface &) = default;
    DeviceInterface &operator=(const DeviceInterface &) = default;
};

} // namespace Kvaro
