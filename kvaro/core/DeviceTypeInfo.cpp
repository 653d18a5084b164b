/*
 * Default answers for a device type description, which subclasses override: the modification is
 * named after the type, and it has no child devices and no capabilities. It is treated as a shared
 * static object, so clone() hands back the object itself rather than a copy.
 */
#include "kvaro/core/DeviceTypeInfo.h"

namespace Kvaro {

QString DeviceTypeInfo::deviceModificationName() const
{
    return deviceTypeName();
}

int DeviceTypeInfo::maxChildDevicesCount() const
{
    return 0;
}

const DevAdcInfo *DeviceTypeInfo::adc() const
{
    return nullptr;
}

const DevAdcTareInfo *DeviceTypeInfo::adcTare() const
{
    return nullptr;
}

const DevOutInfo *DeviceTypeInfo::out() const
{
    return nullptr;
}

const DevInDigInfo *DeviceTypeInfo::digin() const
{
    return nullptr;
}

const DevSyncMarksGenInfo *DeviceTypeInfo::syncMarkGen() const
{
    return nullptr;
}

const DevSyncMarksRecvInfo *DeviceTypeInfo::syncMarkRecv() const
{
    return nullptr;
}

const DeviceTypeInfo *DeviceTypeInfo::clone() const
{
    return this;
}

DeviceTypeInfo::~DeviceTypeInfo() = default;

bool DeviceTypeInfo::isDynamicAllocated() const
{
    return false;
}

} // namespace Kvaro
