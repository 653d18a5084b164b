/*
 * Fixed catalogue of crate types held as function-local statics, built on first use and alive for
 * the whole process. Lookups by code scan types() in order and fall back to an Unknown entry. Each
 * type serves as its own sync-marks description when its controller supports sync.
 */
#include "kvaro/vkm/VKMCrateTypeInfo.h"

#include "kvaro/vkm/VKMSyncMarkTypes.h"

namespace Kvaro {

VKMCrateTypeInfo::VKMCrateTypeInfo(int code, const char *name, int slotCount, bool sync)
    : m_code(code)
    , m_name(QString::fromLatin1(name))
    , m_slots(slotCount)
    , m_sync(sync)
{}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfoN16()
{
    static const VKMCrateTypeInfo info(30, "VKM-N16", 16, true);
    return info;
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfoN2()
{
    static const VKMCrateTypeInfo info(31, "VKM-N2", 2, true);
    return info;
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfoPN1()
{
    static const VKMCrateTypeInfo info(41, "VKM-PN1", 1, true);
    return info;
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfoP1()
{
    static const VKMCrateTypeInfo info(40, "VKM-P1", 1, true);
    return info;
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfoB16()
{
    static const VKMCrateTypeInfo info(10, "VKM-B16", 16, false);
    return info;
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfoB1()
{
    static const VKMCrateTypeInfo info(21, "VKM-B1", 1, false);
    return info;
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfoK15()
{
    static const VKMCrateTypeInfo info(32, "VKM-K15", 16, true);
    return info;
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::defaultInfo()
{
    // Not listed in types(), so typeInfo(0) also returns this entry through the fallback rather
    // than through a match.
    static const VKMCrateTypeInfo info(0, "Unknown", 16, true);
    return info;
}

QList<const VKMCrateTypeInfo *> VKMCrateTypeInfo::types()
{
    return {&typeInfoN16(), &typeInfoN2(), &typeInfoPN1(), &typeInfoP1(),
            &typeInfoB16(), &typeInfoB1(), &typeInfoK15()};
}

const VKMCrateTypeInfo &VKMCrateTypeInfo::typeInfo(int code)
{
    // typeInfo(31) returns VKM-N2; typeInfo(99) matches nothing and gets Unknown, with 16 slots
    // and sync.
    for (const VKMCrateTypeInfo *type : types()) {
        if (type->m_code == code)
            return *type;
    }
    return defaultInfo();
}

QString VKMCrateTypeInfo::deviceTypeName() const
{
    return m_name;
}

int VKMCrateTypeInfo::maxChildDevicesCount() const
{
    return m_slots;
}

const DevSyncMarksGenInfo *VKMCrateTypeInfo::syncMarkGen() const
{
    // Only B16 and B1 are built without sync, so only they return null here.
    return m_sync ? this : nullptr;
}

QList<const DeviceTypeInfo *> VKMCrateTypeInfo::modificationList() const
{
    QList<const DeviceTypeInfo *> list;
    // Every type reports the same list: the whole catalogue without the Unknown entry.
    for (const VKMCrateTypeInfo *type : types())
        list.append(type);
    return list;
}

QList<const DevSyncMarkType *> VKMCrateTypeInfo::syncMarkGenTypes() const
{
    // Every entry returns the same two mark types; syncMarkGen() hands out this interface only for
    // types with sync.
    return {&VKMSyncMarkTypes::start(), &VKMSyncMarkTypes::second()};
}

} // namespace Kvaro
