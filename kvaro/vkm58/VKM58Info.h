#pragma once

#include "kvaro/core/DeviceInfo.h"

namespace Kvaro {

class VKM58TypeInfo;

// The identity of one VKM58 module: type and modification, serial number, FPGA and PLD versions
// as the module reports them. A plain value.
class VKM58Info : public DeviceInfo
{
public:
    VKM58Info(const VKM58TypeInfo *type, const QString &serial = QString(), int fpgaVer = 0,
              int pldVer = 0);
    VKM58Info(const VKM58Info &other) = default;

    DeviceInfo *clone() const override;

    int fpgaVer() const { return m_fpgaVer; }
    int pldVer() const { return m_pldVer; }
    // Decimal numbers.
    QString fpgaVerStr() const;
    QString pldVerStr() const;
    const VKM58TypeInfo *vkm58Type() const;

protected:
    // "PldVer", then "FpgaVer", as integers; missing keys read as 0.
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;

private:
    int m_fpgaVer;
    int m_pldVer;
};

} // namespace Kvaro
