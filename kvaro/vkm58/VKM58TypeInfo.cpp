/*
 * Creates the seven immutable type-info objects as function-local statics on their first call. It
 * also picks the object that matches a reported modification and DAC channel count, and holds the
 * shared table of standard rates. The subclasses supply the range data; this base supplies the
 * channel count and names.
 */
#include "kvaro/vkm58/VKM58TypeInfo.h"

#include "kvaro/vkm58/VKM58TypeInfoM1.h"
#include "kvaro/vkm58/VKM58TypeInfoM2.h"
#include "kvaro/vkm58/VKM58TypeInfoM3.h"

namespace Kvaro {

namespace {

// The index order matches OutStdGenFreq: 0 is 192000 Hz, 1 is 96000 Hz and 2 is 48000 Hz.
const double stdGenFreqs[] = {192000., 96000., 48000.};

} // namespace

VKM58TypeInfo::VKM58TypeInfo(int dacChannels)
    : m_dacChCnt(dacChannels)
{}

QString VKM58TypeInfo::name()
{
    return QStringLiteral("VKM58");
}

const VKM58TypeInfo *VKM58TypeInfo::typeInfoMod1()
{
    // A 0-channel object reports no DAC sync or async support.
    static const VKM58TypeInfoM1 info(0);
    return &info;
}

const VKM58TypeInfo *VKM58TypeInfo::typeInfoMod1_4()
{
    static const VKM58TypeInfoM1 info(4);
    return &info;
}

const VKM58TypeInfo *VKM58TypeInfo::typeInfoMod1_8()
{
    static const VKM58TypeInfoM1 info(8);
    return &info;
}

const VKM58TypeInfo *VKM58TypeInfo::typeInfoMod2()
{
    static const VKM58TypeInfoM2 info(0);
    return &info;
}

const VKM58TypeInfo *VKM58TypeInfo::typeInfoMod2_4()
{
    static const VKM58TypeInfoM2 info(4);
    return &info;
}

const VKM58TypeInfo *VKM58TypeInfo::typeInfoMod2_8()
{
    static const VKM58TypeInfoM2 info(8);
    return &info;
}

const VKM58TypeInfo *VKM58TypeInfo::typeInfoMod3()
{
    static const VKM58TypeInfoM3 info(0);
    return &info;
}

const VKM58TypeInfo *VKM58TypeInfo::defaultInfo()
{
    return typeInfoMod1_8();
}

// For example, (2, 6) gives the 0-channel modification-2 object, (3, 8) gives the single 0-channel
// modification-3 object, and (5, 8) gives the default Mod1_8 object.
const VKM58TypeInfo *VKM58TypeInfo::typeInfo(int modification, int dacChannels)
{
    switch (modification) {
    case 1:
        return dacChannels == 8   ? typeInfoMod1_8()
               : dacChannels == 4 ? typeInfoMod1_4()
                                  : typeInfoMod1();
    case 2:
        return dacChannels == 8   ? typeInfoMod2_8()
               : dacChannels == 4 ? typeInfoMod2_4()
                                  : typeInfoMod2();
    case 3:
        return typeInfoMod3();
    default:
        return defaultInfo();
    }
}

int VKM58TypeInfo::typeStdGenFreqsCnt()
{
    return int(sizeof stdGenFreqs / sizeof stdGenFreqs[0]);
}

// Negative indexes and indexes past the table end both give 0 instead of reading outside the
// array.
double VKM58TypeInfo::typeStdGenFreqVal(int i)
{
    return i >= 0 && i < typeStdGenFreqsCnt() ? stdGenFreqs[i] : 0.;
}

QString VKM58TypeInfo::deviceTypeName() const
{
    return name();
}

// For example, Mod2_4 gives "VKM58-2-4", and Mod3 with 0 channels gives "VKM58-3".
QString VKM58TypeInfo::deviceModificationName() const
{
    if (m_dacChCnt < 1)
        return QStringLiteral("%1-%2").arg(deviceTypeName()).arg(modificationNum());
    return QStringLiteral("%1-%2-%3").arg(deviceTypeName()).arg(modificationNum()).arg(m_dacChCnt);
}

// The 0-channel objects of modifications 1 and 2 and the Mod2_4 object are left out. They are
// reached only through typeInfo().
QList<const DeviceTypeInfo *> VKM58TypeInfo::modificationList() const
{
    return {typeInfoMod1_8(), typeInfoMod1_4(), typeInfoMod2_8(), typeInfoMod3()};
}

} // namespace Kvaro
