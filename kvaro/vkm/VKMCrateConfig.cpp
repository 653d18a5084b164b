/*
 * Crate configuration holding the controller's sync section; clone() goes through the copy
 * constructor, and both constructors register their own member before init().
 */
#include "kvaro/vkm/VKMCrateConfig.h"

namespace Kvaro {

VKMCrateConfig::VKMCrateConfig()
{
    addManualConfigIface(&m_sync);
    init();
}

VKMCrateConfig::VKMCrateConfig(const VKMCrateConfig &other)
    : DeviceConfig(other)
{
    // The sync part is a QObject and cannot be copied, so its fields are copied one by one
    // instead.
    m_sync.copyFrom(other.m_sync);
    addManualConfigIface(&m_sync);
    init();
}

QString VKMCrateConfig::configDevTypeName() const
{
    return QStringLiteral("VKMCrate");
}

DeviceConfig *VKMCrateConfig::clone() const
{
    return new VKMCrateConfig(*this);
}

const DevSyncMarksGenConfig *VKMCrateConfig::syncMarksGenConfig() const
{
    return &m_sync;
}

} // namespace Kvaro
