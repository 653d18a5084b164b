#pragma once

#include "kvaro/core/DeviceValidator.h"

#include <QStringList>

namespace Kvaro {

// Accepts a device whose type name (Device::name()) is in the list, compared case-sensitively;
// an empty list accepts every device.
class DeviceNameValidator : public DeviceValidator
{
public:
    explicit DeviceNameValidator(const QStringList &names);

    bool deviceValid(const Device &dev) const override;
    const QStringList &names() const { return m_names; }

private:
    QStringList m_names;
};

} // namespace Kvaro
