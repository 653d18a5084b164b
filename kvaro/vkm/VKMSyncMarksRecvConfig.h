#pragma once

#include "kvaro/vkm/DevSyncMarksRecvConfig.h"

#include <QMetaObject>
#include <QPointer>

namespace Kvaro {

class VKMCrateConfig;

// Receive part for crate modules that take marks. Which marks are available follows the crate
// configuration (the module configuration's parent); the crate configuration is not owned and is
// forgotten when it is destroyed.
class VKMSyncMarksRecvConfig : public DevSyncMarksRecvConfig
{
    Q_OBJECT

public:
    VKMSyncMarksRecvConfig() = default;
    ~VKMSyncMarksRecvConfig() override;
    // Copies the settings, not the followed crate configuration (the owner's parent sets it).
    void copyFrom(const VKMSyncMarksRecvConfig &other);

    bool syncMarksRecvStartOnMark() const override;
    bool syncMarksRecvEnabled(const DevSyncMarkType &type) const override;
    bool syncMarksRecvAvailable(const DevSyncMarkType &type) const override;
    double syncMarksRecvFreq(const DevSyncMarkType &type) const override;

    const VKMCrateConfig *crateConfig() const;
    bool waitStartMark() const { return m_waitStartMark; }
    bool startMarksRecvEnabled() const { return m_startEnabled; }
    bool secondMarksRecvEnabled() const { return m_secondEnabled; }

    void updateSyncMarksRecvFreq(double freqHz);
    void setStartMarksRecvEnabled(bool en);
    void setSecondMarksRecvEnabled(bool en);
    void syncMarksSetRecvEnabled(const DevSyncMarkType &type, bool en);
    void syncMarksSetWiatStartMark(bool en);

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;
    void protUpdateParentConfig(const DeviceConfig *parent) override;

private:
    void followCrateConfig(const VKMCrateConfig *crateCfg);

    QPointer<const VKMCrateConfig> m_crateCfg;
    QMetaObject::Connection m_crateCfgConn; // crate configuration changes -> our notification
    bool m_waitStartMark = false;
    bool m_startEnabled = false;
    bool m_secondEnabled = false;
    double m_freqHz = 0;
};

} // namespace Kvaro
