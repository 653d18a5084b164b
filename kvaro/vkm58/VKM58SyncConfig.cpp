/*
 * Converts the start mode and slave source to and from JSON texts, and copies and loads this part.
 * Both text tables are indexed by enum value, so their order must follow the enum numbers. Loading
 * goes through the setters, so a notification happens only for a value that actually changed.
 */
#include "kvaro/vkm58/VKM58SyncConfig.h"

#include "kvaro/core/EnumTexts.h"

namespace Kvaro {

namespace {

const char *const startModeTexts[] = {"int", "master", "slave"};
const char *const slaveSrcTexts[] = {"di2_rise", "di2_fall"};
const QString keyStartMode = QStringLiteral("StartMode");
const QString keySlaveSrc = QStringLiteral("SlaveSrc");

// The function-local static makes the registration happen once per process, whichever thread
// constructs the first object.
void registerMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<VKM58SyncConfig::SyncStartMode>("Kvaro::VKM58SyncConfig::SyncStartMode");
        qRegisterMetaType<VKM58SyncConfig::SyncSlaveSrc>("Kvaro::VKM58SyncConfig::SyncSlaveSrc");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

VKM58SyncConfig::VKM58SyncConfig()
{
    registerMetaTypes();
}

// The copy takes the base state and both values directly, so copying never notifies.
VKM58SyncConfig::VKM58SyncConfig(const VKM58SyncConfig &other)
    : DeviceConfigIface(other)
    , m_startMode(other.m_startMode)
    , m_slaveSrc(other.m_slaveSrc)
{}

QString VKM58SyncConfig::syncStartModeText(SyncStartMode mode)
{
    return EnumTexts::textOf(startModeTexts, int(mode));
}

QString VKM58SyncConfig::syncSlaveSrcText(SyncSlaveSrc src)
{
    return EnumTexts::textOf(slaveSrcTexts, int(src));
}

VKM58SyncConfig::SyncStartMode VKM58SyncConfig::syncStartModeFromText(const QString &text)
{
    return SyncStartMode(EnumTexts::valueOf(startModeTexts, text));
}

VKM58SyncConfig::SyncSlaveSrc VKM58SyncConfig::syncSlaveSrcFromText(const QString &text)
{
    return SyncSlaveSrc(EnumTexts::valueOf(slaveSrcTexts, text));
}

QString VKM58SyncConfig::cfgIfaceName() const
{
    return QStringLiteral("VKM58Sync");
}

void VKM58SyncConfig::setSyncStartMode(SyncStartMode mode)
{
    if (mode == m_startMode)
        return;
    m_startMode = mode;
    notifyConfigChanged();
}

void VKM58SyncConfig::setSyncSlaveSource(SyncSlaveSrc src)
{
    if (src == m_slaveSrc)
        return;
    m_slaveSrc = src;
    notifyConfigChanged();
}

void VKM58SyncConfig::protSave(QJsonObject &obj) const
{
    // Values are written as texts rather than numbers, so the saved file does not depend on the
    // enum numbering.
    obj[keyStartMode] = syncStartModeText(m_startMode);
    obj[keySlaveSrc] = syncSlaveSrcText(m_slaveSrc);
}

// Loading the two keys notifies separately. A load that changes both the mode and the source
// therefore notifies twice.
void VKM58SyncConfig::protLoad(const QJsonObject &obj)
{
    setSyncStartMode(syncStartModeFromText(obj.value(keyStartMode).toString()));
    setSyncSlaveSource(syncSlaveSrcFromText(obj.value(keySlaveSrc).toString()));
}

} // namespace Kvaro
