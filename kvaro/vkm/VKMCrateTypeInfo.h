#pragma once

#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/vkm/DevSyncMarksGenInfo.h"

namespace Kvaro {

// One crate type of the catalogue: crate API type code, name, slots and whether its controller
// makes synchronization marks. Process-lifetime singletons.
class VKMCrateTypeInfo : public DeviceTypeInfo, public DevSyncMarksGenInfo
{
public:
    static const VKMCrateTypeInfo &typeInfoN16();
    static const VKMCrateTypeInfo &typeInfoN2();
    static const VKMCrateTypeInfo &typeInfoPN1();
    static const VKMCrateTypeInfo &typeInfoP1();
    static const VKMCrateTypeInfo &typeInfoB16();
    static const VKMCrateTypeInfo &typeInfoB1();
    static const VKMCrateTypeInfo &typeInfoK15();
    // A crate of a code the catalogue does not know: "Unknown", 16 slots, with sync support.
    static const VKMCrateTypeInfo &defaultInfo();
    // The catalogue in its fixed order (defaultInfo() is not in it).
    static QList<const VKMCrateTypeInfo *> types();
    // First catalogue entry with the code, else defaultInfo().
    static const VKMCrateTypeInfo &typeInfo(int code);

    int typeCode() const { return m_code; } // en_VKM_CrateTypes
    int slotCount() const { return m_slots; }
    bool syncSupport() const { return m_sync; }

    QString deviceTypeName() const override;
    int maxChildDevicesCount() const override;
    const DevSyncMarksGenInfo *syncMarkGen() const override;
    QList<const DeviceTypeInfo *> modificationList() const override;
    QList<const DevSyncMarkType *> syncMarkGenTypes() const override;

private:
    VKMCrateTypeInfo(int code, const char *name, int slotCount, bool sync);

    int m_code;
    QString m_name;
    int m_slots;
    bool m_sync;
};

} // namespace Kvaro
