#pragma once

#include "kvaro/core/DeviceRef.h"

namespace Kvaro {

class VKMServiceRef;

// Names a crate by its identity (serial) on a server; the server reference is the parent. The
// link (USB, Ethernet) is not compared: a crate is the same whatever link it uses.
class VKMCrateRef : public DeviceRef
{
public:
    VKMCrateRef(const DeviceInfo &info, const DeviceInterface &iface,
                const VKMServiceRef *svc = nullptr);
    VKMCrateRef(const VKMCrateRef &other) = default;

    // Null without a parent (or with a parent of another kind).
    const VKMServiceRef *serviceRef() const;
    void setServiceRef(const VKMServiceRef &ref);
    void clearServiceRef();

    DeviceRef *clone() const override;
    bool checkDevIface() const override { return false; }

protected:
    QString protKey() const override;
};

} // namespace Kvaro
