#pragma once

#include "kvaro/core/DeviceInfo.h"

namespace Kvaro {

// Identity of a crate server: no serial, only the version it reports.
class VKMServiceInfo : public DeviceInfo
{
public:
    // version: one byte per part, major in bits 31..24; 0 = not known.
    explicit VKMServiceInfo(quint32 version = 0);

    quint32 version() const { return m_version; }
    // "major.minor.x.y", empty when the version is not known.
    QString versionStr() const;

    DeviceInfo *clone() const override;

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;

private:
    quint32 m_version = 0;
};

} // namespace Kvaro
