#pragma once

namespace Kvaro {

class Device;

// Decides whether a resolved device is wanted (DevicesResolver::getDevList).
class DeviceValidator
{
public:
    virtual ~DeviceValidator() = default;
    virtual bool deviceValid(const Device &dev) const = 0;

protected:
    DeviceValidator() = default;
    DeviceValidator(const DeviceValidator &) = default;
    DeviceValidator &operator=(const DeviceValidator &) = default;
};

} // namespace Kvaro
