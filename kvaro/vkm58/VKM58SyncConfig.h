#pragma once

#include "kvaro/core/DeviceConfigIface.h"

namespace Kvaro {

// The start synchronisation part ("VKM58Sync") of a VKM58 configuration: internal start, master,
// or slave started by an edge on digital input DI2. JSON: "StartMode" and "SlaveSrc" as texts.
// Threads: lives on the thread of its document.
class VKM58SyncConfig : public DeviceConfigIface
{
    Q_OBJECT

public:
    enum class SyncStartMode {
        Int = 0,    // "int"
        Master = 1, // "master"
        Slave = 2   // "slave"
    };
    Q_ENUM(SyncStartMode)
    enum class SyncSlaveSrc {
        Di2Rise = 0, // "di2_rise"
        Di2Fall = 1  // "di2_fall"
    };
    Q_ENUM(SyncSlaveSrc)

    VKM58SyncConfig();
    VKM58SyncConfig(const VKM58SyncConfig &other);

    static QString syncStartModeText(SyncStartMode mode);
    static QString syncSlaveSrcText(SyncSlaveSrc src);
    static SyncStartMode syncStartModeFromText(const QString &text);
    static SyncSlaveSrc syncSlaveSrcFromText(const QString &text);

    QString cfgIfaceName() const override;
    SyncStartMode syncStartMode() const { return m_startMode; }
    SyncSlaveSrc syncSlaveSource() const { return m_slaveSrc; }
    // Each does nothing for an unchanged value; otherwise stores it and notifies.
    void setSyncStartMode(SyncStartMode mode);
    void setSyncSlaveSource(SyncSlaveSrc src);

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;

private:
    SyncStartMode m_startMode = SyncStartMode::Int;
    SyncSlaveSrc m_slaveSrc = SyncSlaveSrc::Di2Rise;
};

} // namespace Kvaro
