#pragma once

#include "kvaro/core/DeviceTypeInfo.h"

namespace Kvaro {

// Type of a crate server connection: one modification, any number of crates.
class VKMServiceTypeInfo : public DeviceTypeInfo
{
public:
    static const VKMServiceTypeInfo &defaultInfo();

    QString deviceTypeName() const override;
    int maxChildDevicesCount() const override;
    QList<const DeviceTypeInfo *> modificationList() const override;

private:
    VKMServiceTypeInfo() = default;
};

} // namespace Kvaro
