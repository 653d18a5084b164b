/*
 * Builds the crate server configuration around its module buffer part; a copy first copies the
 * part's values, then registers its own member with the base.
 */
#include "kvaro/vkm/VKMServiceConfig.h"

namespace Kvaro {

VKMServiceConfig::VKMServiceConfig()
{
    addManualConfigIface(&m_bufs);
    init();
}

VKMServiceConfig::VKMServiceConfig(const VKMServiceConfig &other)
    : DeviceConfig(other)
{
    m_bufs.copyFrom(other.m_bufs);
    addManualConfigIface(&m_bufs);
    init();
}

QString VKMServiceConfig::configDevTypeName() const
{
    return QStringLiteral("VKMService");
}

DeviceConfig *VKMServiceConfig::clone() const
{
    return new VKMServiceConfig(*this);
}

} // namespace Kvaro
