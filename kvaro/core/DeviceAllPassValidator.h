#pragma once

#include "kvaro/core/DeviceValidator.h"

namespace Kvaro {

// Accepts every device.
class DeviceAllPassValidator : public DeviceValidator
{
public:
    bool deviceValid(const Device &dev) const override;
};

} // namespace Kvaro
