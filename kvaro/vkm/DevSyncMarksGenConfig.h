#pragma once

#include "kvaro/core/DeviceConfigIface.h"

namespace Kvaro {

class DevSyncMarkType;

// Configuration part of a device that generates synchronization marks.
class DevSyncMarksGenConfig : public DeviceConfigIface
{
    Q_OBJECT

public:
    DevSyncMarksGenConfig();

    QString cfgIfaceName() const override;

    virtual bool syncMarksGenEnabled(const DevSyncMarkType &type) const = 0;
};

} // namespace Kvaro
