/*
 * Holds the identity of one VKM58 module. When no type is given, the default VKM58 type info is
 * used, so a module always has a type. The FPGA and PLD versions are kept as plain integers, shown
 * as decimal text and saved as JSON integers next to the base class's data.
 */
#include "kvaro/vkm58/VKM58Info.h"

#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/vkm58/VKM58TypeInfo.h"

namespace Kvaro {

// A null type pointer is replaced by the default type before the base is built.
VKM58Info::VKM58Info(const VKM58TypeInfo *type, const QString &serial, int fpgaVer, int pldVer)
    : DeviceInfo(type ? *type : *VKM58TypeInfo::defaultInfo(), serial)
    , m_fpgaVer(fpgaVer)
    , m_pldVer(pldVer)
{}

DeviceInfo *VKM58Info::clone() const
{
    return new VKM58Info(*this);
}

QString VKM58Info::fpgaVerStr() const
{
    return QString::number(m_fpgaVer);
}

QString VKM58Info::pldVerStr() const
{
    return QString::number(m_pldVer);
}

const VKM58TypeInfo *VKM58Info::vkm58Type() const
{
    // type() comes from the base class; if it is not a VKM58 type, the default VKM58 type is
    // returned instead of null.
    const auto *t = dynamic_cast<const VKM58TypeInfo *>(type());
    return t ? t : VKM58TypeInfo::defaultInfo();
}

void VKM58Info::protSave(QJsonObject &obj) const
{
    obj[StdConfigKeys::pldVer()] = m_pldVer;
    obj[StdConfigKeys::fpgaVer()] = m_fpgaVer;
}

void VKM58Info::protLoad(const QJsonObject &obj)
{
    // A missing or non-integer value reads as 0.
    m_pldVer = obj.value(StdConfigKeys::pldVer()).toInt(0);
    m_fpgaVer = obj.value(StdConfigKeys::fpgaVer()).toInt(0);
}

} // namespace Kvaro
