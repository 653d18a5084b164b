/*
 * Holds a module's mark-receive settings and answers availability from the crate configuration it
 * follows, which protUpdateParentConfig supplies. followCrateConfig forwards each change of that
 * crate configuration as a change of this one, so listeners re-read availability. Without a crate
 * configuration every mark is unavailable and start-on-mark is off, while the stored flags stay.
 */
#include "kvaro/vkm/VKMSyncMarksRecvConfig.h"

#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/vkm/VKMCrateConfig.h"
#include "kvaro/vkm/VKMSyncMarkTypes.h"

#include <QJsonObject>

namespace Kvaro {

namespace {
const QString keyStartMarkWait = QStringLiteral("StartMarkWait");
const QString keyEn = QStringLiteral("En");
const QString keyRecvEn = QStringLiteral("RecvEn");
} // namespace

VKMSyncMarksRecvConfig::~VKMSyncMarksRecvConfig()
{
    // Cuts the forwarding from the followed crate configuration before this object goes away.
    disconnect(m_crateCfgConn);
}

void VKMSyncMarksRecvConfig::copyFrom(const VKMSyncMarksRecvConfig &other)
{
    m_waitStartMark = other.m_waitStartMark;
    m_startEnabled = other.m_startEnabled;
    m_secondEnabled = other.m_secondEnabled;
    m_freqHz = other.m_freqHz;
}

const VKMCrateConfig *VKMSyncMarksRecvConfig::crateConfig() const
{
    return m_crateCfg.data();
}

bool VKMSyncMarksRecvConfig::syncMarksRecvStartOnMark() const
{
    const VKMCrateConfig *crate = m_crateCfg.data();
    if (!crate)
        return false;
    const VKMCrateSyncConfig &sync = crate->syncConfig();
    // Start on mark needs the crate to offer a synchronous start to its children; then either this
    // module's own wait flag or the crate-wide start enable turns it on.
    return sync.childrenSyncStartAvailable()
           && (m_waitStartMark || sync.childrenSyncStartEnabled());
}

bool VKMSyncMarksRecvConfig::syncMarksRecvEnabled(const DevSyncMarkType &type) const
{
    // Kinds are matched by object identity with the singletons, so any other mark type reports
    // disabled.
    if (&type == &VKMSyncMarkTypes::start())
        return m_startEnabled;
    if (&type == &VKMSyncMarkTypes::second())
        return m_secondEnabled;
    return false;
}

bool VKMSyncMarksRecvConfig::syncMarksRecvAvailable(const DevSyncMarkType &type) const
{
    const VKMCrateConfig *crate = m_crateCfg.data();
    if (!crate)
        return false;
    // A mark is available only when the followed crate has its generation enabled.
    if (&type == &VKMSyncMarkTypes::start())
        return crate->syncConfig().startMarkGenEnabled();
    if (&type == &VKMSyncMarkTypes::second())
        return crate->syncConfig().secondMarkGenEnabled();
    return false;
}

double VKMSyncMarksRecvConfig::syncMarksRecvFreq(const DevSyncMarkType &) const
{
    return m_freqHz;
}

void VKMSyncMarksRecvConfig::updateSyncMarksRecvFreq(double freqHz)
{
    // Near-equal rates count as no change, so rounding noise raises no notification; starting from
    // 0, any nonzero rate is a change.
    if (qFuzzyCompare(m_freqHz, freqHz))
        return;
    m_freqHz = freqHz;
    notifyConfigChanged();
}

void VKMSyncMarksRecvConfig::setStartMarksRecvEnabled(bool en)
{
    if (m_startEnabled == en)
        return;
    m_startEnabled = en;
    notifyConfigChanged();
}

void VKMSyncMarksRecvConfig::setSecondMarksRecvEnabled(bool en)
{
    if (m_secondEnabled == en)
        return;
    m_secondEnabled = en;
    notifyConfigChanged();
}

void VKMSyncMarksRecvConfig::syncMarksSetRecvEnabled(const DevSyncMarkType &type, bool en)
{
    if (&type == &VKMSyncMarkTypes::start())
        setStartMarksRecvEnabled(en);
    else if (&type == &VKMSyncMarkTypes::second())
        setSecondMarksRecvEnabled(en);
}

void VKMSyncMarksRecvConfig::syncMarksSetWiatStartMark(bool en)
{
    if (m_waitStartMark == en)
        return;
    m_waitStartMark = en;
    notifyConfigChanged();
}

void VKMSyncMarksRecvConfig::protSave(QJsonObject &obj) const
{
    // Saved as nested objects: StartMarkWait holding En, and one RecvEn flag per mark under the
    // marks key.
    obj.insert(keyStartMarkWait, QJsonObject{{keyEn, m_waitStartMark}});
    obj.insert(
        StdConfigKeys::marks(),
        QJsonObject{{StdConfigKeys::markStart(), QJsonObject{{keyRecvEn, m_startEnabled}}},
                    {StdConfigKeys::markSecond(), QJsonObject{{keyRecvEn, m_secondEnabled}}}});
}

void VKMSyncMarksRecvConfig::protLoad(const QJsonObject &obj)
{
    // Absent or wrongly typed entries load as false; the followed crate and the frequency are
    // untouched.
    m_waitStartMark = obj.value(keyStartMarkWait).toObject().value(keyEn).toBool(false);
    const QJsonObject marks = obj.value(StdConfigKeys::marks()).toObject();
    m_startEnabled
        = marks.value(StdConfigKeys::markStart()).toObject().value(keyRecvEn).toBool(false);
    m_secondEnabled
        = marks.value(StdConfigKeys::markSecond()).toObject().value(keyRecvEn).toBool(false);
}

void VKMSyncMarksRecvConfig::protUpdateParentConfig(const DeviceConfig *parent)
{
    // A parent that is not a crate configuration, or null, makes this stop following any crate.
    followCrateConfig(qobject_cast<const VKMCrateConfig *>(parent));
}

void VKMSyncMarksRecvConfig::followCrateConfig(const VKMCrateConfig *crateCfg)
{
    if (m_crateCfg.data() == crateCfg)
        return;
    disconnect(m_crateCfgConn);
    m_crateCfg = crateCfg;
    if (crateCfg) {
        m_crateCfgConn = connect(crateCfg, &DeviceConfig::configChanged, this,
                                 &VKMSyncMarksRecvConfig::notifyConfigChanged);
    }
    // Notifies even when switching to no crate, because the availability answers change with the
    // target.
    notifyConfigChanged();
}

} // namespace Kvaro
