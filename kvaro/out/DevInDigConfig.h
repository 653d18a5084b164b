#pragma once

#include "kvaro/core/DeviceConfigIface.h"

namespace Kvaro {

class DevInDigInfo;

// The digital-input part ("InDig") of a device configuration document. It stores nothing in JSON
// of its own; device configurations derive from it for their input settings. Threads: lives on
// the GUI thread with its document.
class DevInDigConfig : public DeviceConfigIface
{
    Q_OBJECT

public:
    explicit DevInDigConfig(const DevInDigInfo *info);
    DevInDigConfig(const DevInDigConfig &other);
    ~DevInDigConfig() override;

    QString cfgIfaceName() const override;
    // Null when the device type has no digital inputs.
    const DevInDigInfo *inDigInfo() const { return m_info; }
    virtual bool inDigChAvailable(int ch) const;
    // Takes the type's digital-input description (null when it has none), then lets a subclass
    // react through protUpdateInfo.
    void inDigUpdateDevInfo(const DeviceTypeInfo *typeInfo);

protected:
    void protUpdateInfo(const DeviceTypeInfo *info) override;

private:
    const DevInDigInfo *m_info; // not owned; the type information outlives its documents
};

} // namespace Kvaro
