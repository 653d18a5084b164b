/*
 * Crate identity built either from a type and serial or from the server's description and
 * statistics records, with four controller version texts that are saved to and loaded from JSON.
 */
#include "kvaro/vkm/VKMCrateInfo.h"

#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/vkm/VKMCrateTypeInfo.h"
#include "platform/vkmapi/vkmapi.h"

#include <QJsonObject>

namespace Kvaro {

namespace {

const QString keyFirmwareVer = QStringLiteral("FirmwareVer");
const QString keyBootldrVer = QStringLiteral("BootldrVer");

// A text field of a server record; never read past the field, even when the server left out
// the terminating NUL.
template<size_t N>
QString recordText(const char (&field)[N])
{
    // qstrnlen stops at N, so an 8-byte field with no NUL yields all 8 characters rather than
    // running into the next field.
    return QString::fromLocal8Bit(field, int(qstrnlen(field, N)));
}

} // namespace

VKMCrateInfo::VKMCrateInfo(const DeviceTypeInfo &type, const QString &serial)
    : DeviceInfo(type, serial)
{}

VKMCrateInfo::VKMCrateInfo(const TVKM_CRATE_DESCR &descr, const TVKM_CRATE_STATISTIC &stat)
    : DeviceInfo(VKMCrateTypeInfo::typeInfo(stat.crate_type), recordText(descr.serial))
    , m_firmwareVer(recordText(descr.firmware_ver))
    , m_fpgaVer(recordText(descr.fpga_ver))
    , m_bootldrVer(recordText(descr.bootloader_ver))
    , m_boardRev(recordText(descr.board_rev))
{}

bool VKMCrateInfo::supportSync() const
{
    // A null type means no sync; otherwise the result is true only for types whose syncMarkGen()
    // is non-null, so B16 and B1 report false.
    return type() && type()->syncMarkGen() != nullptr;
}

DeviceInfo *VKMCrateInfo::clone() const
{
    return new VKMCrateInfo(*this);
}

void VKMCrateInfo::protSave(QJsonObject &obj) const
{
    obj.insert(keyFirmwareVer, m_firmwareVer);
    obj.insert(StdConfigKeys::fpgaVer(), m_fpgaVer);
    obj.insert(keyBootldrVer, m_bootldrVer);
    obj.insert(StdConfigKeys::boardRev(), m_boardRev);
}

void VKMCrateInfo::protLoad(const QJsonObject &obj)
{
    // A missing key loads as an empty text.
    m_firmwareVer = obj.value(keyFirmwareVer).toString();
    m_fpgaVer = obj.value(StdConfigKeys::fpgaVer()).toString();
    m_bootldrVer = obj.value(keyBootldrVer).toString();
    m_boardRev = obj.value(StdConfigKeys::boardRev()).toString();
}

} // namespace Kvaro
