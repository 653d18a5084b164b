/*
 * Configuration part for mark reception: each construction calls DeviceConfig::linkStdPart for
 * this type, and the part's interface name is SyncMarksRecv.
 */
#include "kvaro/vkm/DevSyncMarksRecvConfig.h"

#include "kvaro/core/DeviceConfig.h"

namespace Kvaro {

DevSyncMarksRecvConfig::DevSyncMarksRecvConfig()
{
    DeviceConfig::linkStdPart<DevSyncMarksRecvConfig>();
}

QString DevSyncMarksRecvConfig::cfgIfaceName() const
{
    return QStringLiteral("SyncMarksRecv");
}

} // namespace Kvaro
