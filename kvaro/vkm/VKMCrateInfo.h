#pragma once

#include "kvaro/core/DeviceInfo.h"

struct TVKM_CRATE_DESCR;
struct TVKM_CRATE_STATISTIC;

namespace Kvaro {

// Identity of a crate: type, serial and the version texts of its controller.
class VKMCrateInfo : public DeviceInfo
{
public:
    VKMCrateInfo(const DeviceTypeInfo &type, const QString &serial);
    // From the records the server reports for a crate: type from the statistics, the rest from
    // the description.
    VKMCrateInfo(const TVKM_CRATE_DESCR &descr, const TVKM_CRATE_STATISTIC &stat);

    const QString &firmwareVer() const { return m_firmwareVer; }
    const QString &fpgaVer() const { return m_fpgaVer; }
    const QString &bootldrVer() const { return m_bootldrVer; }
    const QString &boardRev() const { return m_boardRev; }
    bool supportSync() const;

    DeviceInfo *clone() const override;

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;

private:
    QString m_firmwareVer;
    QString m_fpgaVer;
    QString m_bootldrVer;
    QString m_boardRev;
};

} // namespace Kvaro
