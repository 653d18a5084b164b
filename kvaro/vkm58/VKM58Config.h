#pragma once

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/vkm58/VKM58InConfig.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58SyncConfig.h"

namespace Kvaro {

// The configuration document of a VKM58 module: outputs ("Out"), digital inputs ("InDig") and
// start synchronisation ("VKM58Sync"). Copied with clone(); the copy's parts belong to the copy.
// Threads: lives on one thread at a time (the GUI thread in the application).
class VKM58Config : public DeviceConfig
{
    Q_OBJECT

public:
    VKM58Config();
    VKM58Config(const VKM58Config &other);
    ~VKM58Config() override;

    // "VKM58".
    static QString typeConfigName();

    QString configDevTypeName() const override;
    DeviceConfig *clone() const override;
    const DevOutConfig *outConfig() const override;
    const DevOutSyncConfig *outSyncConfig() const override;
    const DevInDigConfig *inDigConfig() const override;

    VKM58OutConfig &out() { return m_out; }
    const VKM58OutConfig &out() const { return m_out; }
    VKM58InConfig &in() { return m_in; }
    const VKM58InConfig &in() const { return m_in; }
    VKM58SyncConfig &sync() { return m_sync; }
    const VKM58SyncConfig &sync() const { return m_sync; }

private:
    VKM58OutConfig m_out;
    VKM58InConfig m_in;
    VKM58SyncConfig m_sync;
};

} // namespace Kvaro
