/*
 * Describes the crate server type as one shared instance that is its own only modification and
 * allows up to the largest int number of child crates.
 */
#include "kvaro/vkm/VKMServiceTypeInfo.h"

#include <limits>

namespace Kvaro {

const VKMServiceTypeInfo &VKMServiceTypeInfo::defaultInfo()
{
    static const VKMServiceTypeInfo info;
    return info;
}

QString VKMServiceTypeInfo::deviceTypeName() const
{
    return QStringLiteral("vkmd");
}

int VKMServiceTypeInfo::maxChildDevicesCount() const
{
    return std::numeric_limits<int>::max();
}

QList<const DeviceTypeInfo *> VKMServiceTypeInfo::modificationList() const
{
    return {this};
}

} // namespace Kvaro
