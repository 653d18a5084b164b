#pragma once

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/vkm/VKMServiceModuleBufConfig.h"

namespace Kvaro {

// Configuration of a crate server connection: the module buffer sizes.
class VKMServiceConfig : public DeviceConfig
{
    Q_OBJECT

public:
    VKMServiceConfig();
    VKMServiceConfig(const VKMServiceConfig &other);

    QString configDevTypeName() const override;
    DeviceConfig *clone() const override;

    VKMServiceModuleBufConfig &modulesBufConfig() { return m_bufs; }
    const VKMServiceModuleBufConfig &modulesBufConfig() const { return m_bufs; }

private:
    VKMServiceModuleBufConfig m_bufs;
};

} // namespace Kvaro
