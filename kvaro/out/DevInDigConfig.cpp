/*
 * Digital-input part of a device configuration. It keeps a pointer to the device type's
 * digital-input description, taken at construction, on copy, or when the type changes, and answers
 * channel questions from it.
 */
#include "kvaro/out/DevInDigConfig.h"

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/out/DevInDigInfo.h"

namespace Kvaro {

DevInDigConfig::DevInDigConfig(const DevInDigInfo *info)
    : m_info(info)
{
    DeviceConfig::linkStdPart<DevInDigConfig>();
}

DevInDigConfig::DevInDigConfig(const DevInDigConfig &other)
    : DeviceConfigIface(other)
    , m_info(other.m_info)
{
    DeviceConfig::linkStdPart<DevInDigConfig>();
}

DevInDigConfig::~DevInDigConfig() = default;

QString DevInDigConfig::cfgIfaceName() const
{
    return QStringLiteral("InDig");
}

bool DevInDigConfig::inDigChAvailable(int ch) const
{
    // Without a description, every channel counts as available.
    return m_info ? m_info->inDigChAviable(ch) : true;
}

void DevInDigConfig::inDigUpdateDevInfo(const DeviceTypeInfo *typeInfo)
{
    // A null type clears the description, so inDigInfo() then returns null.
    m_info = typeInfo ? typeInfo->digin() : nullptr;
    protUpdateInfo(typeInfo);
}

void DevInDigConfig::protUpdateInfo(const DeviceTypeInfo *info)
{
    m_info = info ? info->digin() : nullptr;
}

} // namespace Kvaro
