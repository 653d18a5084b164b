/*
 * Accepts devices by name against a list copied at construction and not changed afterwards.
 */
#include "kvaro/core/DeviceNameValidator.h"

#include "kvaro/core/Device.h"

namespace Kvaro {

DeviceNameValidator::DeviceNameValidator(const QStringList &names)
    : m_names(names)
{}

bool DeviceNameValidator::deviceValid(const Device &dev) const
{
    return m_names.isEmpty() || m_names.contains(dev.name(), Qt::CaseSensitive);
}

} // namespace Kvaro
