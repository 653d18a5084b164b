/*
 * Implements the lookups shared by every mode implementation. The configuration is reached through
 * the device's DevOutSync, and each missing link yields null, or a rate of 0.
 */
#include "kvaro/out/DevOutSyncModeImpl.h"

#include "kvaro/core/Device.h"
#include "kvaro/out/DevOutSync.h"

namespace Kvaro {

DevOutSyncModeImpl::DevOutSyncModeImpl(Device *device)
    : m_device(device)
{}

DevOutSyncModeImpl::~DevOutSyncModeImpl() = default;

const DevOutSyncConfig *DevOutSyncModeImpl::outSyncConfig() const
{
    const DevOutSync *sync = m_device ? m_device->devOutSync() : nullptr;
    return sync ? sync->outSyncConfig() : nullptr;
}

double DevOutSyncModeImpl::outSyncGenFreq() const
{
    const DevOutSyncConfig *cfg = outSyncConfig();
    return cfg ? cfg->outSyncGenFreq() : 0;
}

} // namespace Kvaro
