#pragma once

#include <QList>

namespace Kvaro {

class DevSyncMarkType;

// The mark kinds a device type can generate (DeviceTypeInfo::syncMarkGen()).
class DevSyncMarksGenInfo
{
public:
    virtual ~DevSyncMarksGenInfo() = default;

    virtual QList<const DevSyncMarkType *> syncMarkGenTypes() const = 0;
};

} // namespace Kvaro
