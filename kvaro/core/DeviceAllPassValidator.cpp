/*
 * A device validator whose check passes for every device given.
 */
#include "kvaro/core/DeviceAllPassValidator.h"

#include <QtGlobal>

namespace Kvaro {

bool DeviceAllPassValidator::deviceValid(const Device &dev) const
{
    Q_UNUSED(dev)
    return true;
}

} // namespace Kvaro
