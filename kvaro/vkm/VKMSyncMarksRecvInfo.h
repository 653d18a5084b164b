#pragma once

#include "kvaro/vkm/DevSyncMarksRecvInfo.h"

namespace Kvaro {

// Crate modules that take marks receive both kinds the crate makes (start, second).
class VKMSyncMarksRecvInfo : public DevSyncMarksRecvInfo
{
public:
    static const VKMSyncMarksRecvInfo &instance();

    QList<const DevSyncMarkType *> syncMarkRecvTypes() const override;
};

} // namespace Kvaro
