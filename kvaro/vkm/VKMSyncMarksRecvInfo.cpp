/*
 * Serves one lazily built, shared instance that reports the crate's start and second mark types as
 * the marks a module receives.
 */
#include "kvaro/vkm/VKMSyncMarksRecvInfo.h"

#include "kvaro/vkm/VKMSyncMarkTypes.h"

namespace Kvaro {

const VKMSyncMarksRecvInfo &VKMSyncMarksRecvInfo::instance()
{
    static const VKMSyncMarksRecvInfo info;
    return info;
}

QList<const DevSyncMarkType *> VKMSyncMarksRecvInfo::syncMarkRecvTypes() const
{
    return {&VKMSyncMarkTypes::start(), &VKMSyncMarkTypes::second()};
}

} // namespace Kvaro
