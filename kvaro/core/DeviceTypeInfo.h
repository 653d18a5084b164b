#pragma once

#include <QList>
#include <QString>

namespace Kvaro {

// Capability descriptions of a type; they are defined by the libraries that use them.
class DevAdcInfo;
class DevAdcTareInfo;
class DevOutInfo;
class DevInDigInfo;
class DevSyncMarksGenInfo;
class DevSyncMarksRecvInfo;

// Describes a device type and, by subclass, one modification of it, with its static
// capabilities. Descriptions are normally process-lifetime singletons shared by pointer (clone()
// returns the object itself); one whose isDynamicAllocated() is true belongs to its holder, is
// cloned on copy and deleted with the holder (see DeviceInfo). Descriptions are immutable, so any
// thread may read them.
class DeviceTypeInfo
{
public:
    // Shared by all modifications of the type.
    virtual QString deviceTypeName() const = 0;
    virtual QString deviceModificationName() const;
    virtual int maxChildDevicesCount() const;

    // The capability descriptions of the type; null when the type lacks the capability.
    virtual const DevAdcInfo *adc() const;
    virtual const DevAdcTareInfo *adcTare() const;
    virtual const DevOutInfo *out() const;
    virtual const DevInDigInfo *digin() const;
    virtual const DevSyncMarksGenInfo *syncMarkGen() const;
    virtual const DevSyncMarksRecvInfo *syncMarkRecv() const;

    virtual const DeviceTypeInfo *clone() const;
    virtual ~DeviceTypeInfo();
    // One description per modification of this type.
    virtual QList<const DeviceTypeInfo *> modificationList() const = 0;
    virtual bool isDynamicAllocated() const;

protected:
    DeviceTypeInfo() = default;
    DeviceTypeInfo(const DeviceTypeInfo &) = default;
    DeviceTypeInfo &operator=(const DeviceTypeInfo &) = default;
};

} // namespace Kvaro
