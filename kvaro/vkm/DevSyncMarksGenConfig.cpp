/*
 * Configuration part for mark generation: each construction calls DeviceConfig::linkStdPart for
 * this type, and the part's interface name is SyncMarksGen.
 */
#include "kvaro/vkm/DevSyncMarksGenConfig.h"

#include "kvaro/core/DeviceConfig.h"

namespace Kvaro {

DevSyncMarksGenConfig::DevSyncMarksGenConfig()
{
    DeviceConfig::linkStdPart<DevSyncMarksGenConfig>();
}

QString DevSyncMarksGenConfig::cfgIfaceName() const
{
    return QStringLiteral("SyncMarksGen");
}

} // namespace Kvaro
