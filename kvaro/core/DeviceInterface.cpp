/*
 * Out-of-line virtual destructor of the abstract connection-kind base.
 */
#include "kvaro/core/DeviceInterface.h"

namespace Kvaro {

DeviceInterface::~DeviceInterface() = default;

} // namespace Kvaro
