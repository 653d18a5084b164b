#pragma once

#include "kvaro/core/DeviceConfigIface.h"

namespace Kvaro {

class DevSyncMarkType;

// Configuration part of a device that receives synchronization marks with its data.
class DevSyncMarksRecvConfig : public DeviceConfigIface
{
    Q_OBJECT

public:
    DevSyncMarksRecvConfig();

    QString cfgIfaceName() const override;

    // Data is delivered only from the first start mark on.
    virtual bool syncMarksRecvStartOnMark() const = 0;
    virtual bool syncMarksRecvEnabled(const DevSyncMarkType &type) const = 0;
    // The device that makes the marks is set up to make this kind.
    virtual bool syncMarksRecvAvailable(const DevSyncMarkType &type) const = 0;
    virtual double syncMarksRecvFreq(const DevSyncMarkType &type) const = 0; // Hz

    void syncMarksRecvFreqChangedNotify() { emit syncMarksRecvFreqChanged(); }

signals:
    void syncMarksRecvFreqChanged();
};

} // namespace Kvaro
