#pragma once

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/vkm/VKMCrateSyncConfig.h"

namespace Kvaro {

// Configuration of a crate: its controller's synchronization part. Module configurations see it
// as their parent configuration.
class VKMCrateConfig : public DeviceConfig
{
    Q_OBJECT

public:
    VKMCrateConfig();
    VKMCrateConfig(const VKMCrateConfig &other);

    QString configDevTypeName() const override;
    DeviceConfig *clone() const override;
    const DevSyncMarksGenConfig *syncMarksGenConfig() const override;

    VKMCrateSyncConfig &syncConfig() { return m_sync; }
    const VKMCrateSyncConfig &syncConfig() const { return m_sync; }

private:
    VKMCrateSyncConfig m_sync;
};

} // namespace Kvaro
