#pragma once

#include "kvaro/core/DeviceRef.h"

namespace Kvaro {

class VKMCrateRef;

// Names a module by its crate (the parent reference) and slot. The module's own identity is kept
// for display; whether the same module still sits there is checkDevice's question.
class VKMModuleRef : public DeviceRef
{
public:
    VKMModuleRef(const DeviceInfo &info, const VKMCrateRef &crateRef, int slot);
    VKMModuleRef(const VKMModuleRef &other) = default;

    static QString typeRefTypeID();
    // "Slot" of a saved reference, 0 when missing.
    static int loadSlot(const QJsonObject &obj);

    int slot() const { return m_slot; }

    DeviceRef *clone() const override;
    int checkDevice(const Device &dev) const override;
    bool sameDevice(const DeviceRef &other) const override;
    bool sameDeviceLocation(const DeviceRef &other) const override;
    bool serialUsed() const override { return false; }
    QString refTypeID() const override { return typeRefTypeID(); }
    int parentPos() const override { return m_slot - 1; }
    void save(QJsonObject &obj) const override;
    void load(const QJsonObject &obj) override;
    QString displayName() const override;

protected:
    QString protKey() const override;

private:
    int m_slot;
};

} // namespace Kvaro
