/*
 * Output part of a device configuration. Channel questions are answered from the device type's
 * output description, which is replaced when the type changes. The notify methods emit the
 * specific change signal followed by the general per-channel one. Subclasses supply the chosen
 * range number and may enable synchronous mode per channel.
 */
#include "kvaro/out/DevOutConfig.h"

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/units/Voltage.h"
#include "kvaro/units/VoltageUnit.h"

namespace Kvaro {

DevOutConfig::DevOutConfig(const DevOutInfo *info)
    : m_info(info)
{
    DeviceConfig::linkStdPart<DevOutConfig>();
}

DevOutConfig::DevOutConfig(const DevOutConfig &other)
    : DeviceConfigIface(other)
    , m_info(other.m_info)
{
    DeviceConfig::linkStdPart<DevOutConfig>();
}

DevOutConfig::~DevOutConfig() = default;

QString DevOutConfig::cfgIfaceName() const
{
    return QStringLiteral("Out");
}

double DevOutConfig::outDacChRangeMaxVal(int ch) const
{
    // The limits come from the description for the range the subclass reports as selected; without
    // a description both limits are 0.
    return m_info ? m_info->outDacChRangeMaxVal(ch, outDacChRangeNum(ch)) : 0;
}

double DevOutConfig::outDacChRangeMinVal(int ch) const
{
    return m_info ? m_info->outDacChRangeMinVal(ch, outDacChRangeNum(ch)) : 0;
}

const Unit *DevOutConfig::outDacChValUnit(int ch) const
{
    // Without a description, values are taken as volts.
    return m_info ? m_info->outDacChUnit(ch) : Units::Voltage::V();
}

bool DevOutConfig::outDacChAvailable(int ch) const
{
    // Unlike the digital-input part, a missing description makes every channel unavailable.
    return m_info && m_info->outDacChAvailable(ch);
}

bool DevOutConfig::outDigChAvailable(int ch) const
{
    return m_info && m_info->outDigChAvailable(ch);
}

bool DevOutConfig::outDacChSyncModeEnabled(int ch) const
{
    // Synchronous mode is off unless a subclass overrides this check.
    Q_UNUSED(ch)
    return false;
}

bool DevOutConfig::outDigChSyncModeEnabled(int ch) const
{
    Q_UNUSED(ch)
    return false;
}

void DevOutConfig::notifyDacChConfigChanged(int ch)
{
    emit outDacChConfigChanged(ch);
}

void DevOutConfig::notifyDigChConfigChanged(int ch)
{
    emit outDigChConfigChanged(ch);
}

void DevOutConfig::notifyDacChRangeChanged(int ch)
{
    // The new limits go out first, then the general signal, so listeners that only follow
    // outDacChConfigChanged still hear of the range change.
    emit outDacChRangeChanged(ch, outDacChRangeMinVal(ch), outDacChRangeMaxVal(ch));
    emit outDacChConfigChanged(ch);
}

void DevOutConfig::notifyDacChSyncEnableStateChanged(int ch)
{
    // The state sent is read back through the virtual getter, so it is the subclass's current
    // answer.
    emit outDacChSyncEnableStateChanged(ch, outDacChSyncModeEnabled(ch));
    emit outDacChConfigChanged(ch);
}

void DevOutConfig::notifyDigChSyncEnableStateChanged(int ch)
{
    emit outDigChSyncEnableStateChanged(ch, outDigChSyncModeEnabled(ch));
    emit outDigChConfigChanged(ch);
}

void DevOutConfig::protUpdateInfo(const DeviceTypeInfo *info)
{
    m_info = info ? info->out() : nullptr;
}

} // namespace Kvaro
