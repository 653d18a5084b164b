/*
 * Holds a device configuration built from its own fields and from part objects collected in
 * m_ifaces. init() gathers the standard parts from the typed accessors, each only if its class
 * registered a cast, and wires every part to this object; a part added later by
 * addManualConfigIface is wired at once. save and load handle the type name, then the object's own
 * fields through protSave and protLoad, then one nested object per part under its cfgIfaceName.
 * update, updateDevTypeInfo, updateDevice and setParentConfig pass each change to the object's
 * hook and to every part.
 */
#include "kvaro/core/DeviceConfig.h"

#include "kvaro/core/DeviceConfigIface.h"
#include "kvaro/core/Error.h"
#include "kvaro/log/Log.h"

#include <QCoreApplication>
#include <QJsonValue>

namespace Kvaro {

namespace {
// Key of the type name that load() checks before it reads anything else.
const QLatin1String keyDevTypeName("DevTypeName");

// Restores the loading flag on every way out, so a nested load cannot leave it cleared early.
class LoadingScope
{
public:
    explicit LoadingScope(bool &flag)
        : m_flag(flag)
        , m_saved(flag)
    {
        m_flag = true;
    }
    ~LoadingScope() { m_flag = m_saved; }
    LoadingScope(const LoadingScope &) = delete;
    LoadingScope &operator=(const LoadingScope &) = delete;

private:
    bool &m_flag;
    const bool m_saved;
};
} // namespace

DeviceConfig::DeviceConfig() = default;

// Nothing of other is copied here, not even its parts, and QObject itself is default-constructed.
DeviceConfig::DeviceConfig(const DeviceConfig &other)
    : QObject()
{
    Q_UNUSED(other)
}

DeviceConfig::~DeviceConfig() = default;

const DevAdcConfig *DeviceConfig::adcConfig() const
{
    return nullptr;
}

const DevAdcICPConfig *DeviceConfig::adcICPConfig() const
{
    return nullptr;
}

const DevInDigConfig *DeviceConfig::inDigConfig() const
{
    return nullptr;
}

const DevOutConfig *DeviceConfig::outConfig() const
{
    return nullptr;
}

const DevOutSyncConfig *DeviceConfig::outSyncConfig() const
{
    return nullptr;
}

const DevSyncMarksGenConfig *DeviceConfig::syncMarksGenConfig() const
{
    return nullptr;
}

const DevSyncMarksRecvConfig *DeviceConfig::syncMarksRecvConfig() const
{
    return nullptr;
}

void DeviceConfig::save(QJsonObject &obj) const
{
    // The type name goes first, then the object's own fields, then one nested object per part; a
    // part whose name equals a key written by protSave replaces that key.
    obj.insert(QString(keyDevTypeName), configDevTypeName());
    protSave(obj);
    for (const DeviceConfigIface *part : m_ifaces) {
        QJsonObject partObj;
        part->save(partObj);
        obj.insert(part->cfgIfaceName(), partObj);
    }
}

void DeviceConfig::load(const QJsonObject &obj)
{
    {
        // While the scope lives, changes raised by the parts do not emit configChanged; a single
        // signal follows after it ends, whatever the type check gave.
        LoadingScope loading(m_loading);
        const QString typeName = obj.value(keyDevTypeName).toString();
        // A document for another type is not read at all, so the current values stay; it is only
        // logged.
        if (typeName == configDevTypeName()) {
            protLoad(obj);
            for (DeviceConfigIface *part : qAsConst(m_ifaces))
                part->load(obj.value(part->cfgIfaceName()).toObject());
            // Derived values are recomputed once, after all parts are loaded.
            update();
        } else {
            Log::instance().report(
                LogLevel::Warning,
                QCoreApplication::translate(
                    "Kvaro::Device",
                    "Found configuration for invalid device type: expected %1, found %2")
                    .arg(configDevTypeName(), typeName));
        }
    }
    emit configChanged();
}

void DeviceConfig::updateDevTypeInfo(const DeviceTypeInfo *info)
{
    // The object's own hook also sees a null type; the parts are told only about a non-null one.
    protUpdateInfo(info);
    if (!info)
        return;
    for (DeviceConfigIface *part : qAsConst(m_ifaces))
        part->protUpdateInfo(info);
}

void DeviceConfig::updateDevice(const Device *dev)
{
    protUpdateDevice(dev);
    for (DeviceConfigIface *part : qAsConst(m_ifaces))
        part->protUpdateDevice(dev);
}

void DeviceConfig::setParentConfig(const DeviceConfig *parent)
{
    protUpdateParentConfig(parent);
    // The hook runs before m_parentCfg is replaced, so it can still compare against the old
    // parent.
    m_parentCfg = parent;
    for (DeviceConfigIface *part : qAsConst(m_ifaces))
        part->protUpdateParentConfig(parent);
}

void DeviceConfig::reportLoadWarning(const QString &msg) const
{
    Log::instance().report(LogLevel::Warning,
                           QCoreApplication::translate("Kvaro::Device", "Load config (device %1)")
                                   .arg(configDevTypeName())
                               + QStringLiteral(": ") + msg);
}

void DeviceConfig::update()
{
    // Parts are updated before the object's own protUpdate, so the hook sees their derived values.
    for (DeviceConfigIface *part : qAsConst(m_ifaces))
        part->update();
    protUpdate();
}

void DeviceConfig::protUpdate() {}

void DeviceConfig::protUpdateInfo(const DeviceTypeInfo *info)
{
    Q_UNUSED(info)
}

void DeviceConfig::protUpdateDevice(const Device *dev)
{
    Q_UNUSED(dev)
}

void DeviceConfig::protUpdateParentConfig(const DeviceConfig *parent)
{
    Q_UNUSED(parent)
}

void DeviceConfig::protSave(QJsonObject &obj) const
{
    Q_UNUSED(obj)
}

void DeviceConfig::protLoad(const QJsonObject &obj)
{
    Q_UNUSED(obj)
}

int DeviceConfig::addManualConfigIface(DeviceConfigIface *part)
{
    if (!part) {
        qWarning("Kvaro::DeviceConfig::addManualConfigIface: null part ignored");
        return -1;
    }
    // Adding the same part twice returns its first index instead of adding it again.
    const int existing = m_ifaces.indexOf(part);
    if (existing >= 0)
        return existing;
    m_ifaces.append(part);
    // Before init() the part is only stored; init() then wires it together with the standard
    // parts.
    if (m_initDone)
        wirePart(part);
    return m_ifaces.size() - 1;
}

void DeviceConfig::init()
{
    // A second call would connect each part again, so each change would be reported twice.
    if (m_initDone) {
        qWarning("Kvaro::DeviceConfig::init: called twice for %s; ignored",
                 qUtf8Printable(configDevTypeName()));
        return;
    }
    m_initDone = true;
    // Standard parts follow any parts added by hand before init, in this accessor order, which is
    // also their order in save().
    appendStdPart(adcConfig(), "adcConfig");
    appendStdPart(adcICPConfig(), "adcICPConfig");
    appendStdPart(outConfig(), "outConfig");
    appendStdPart(inDigConfig(), "inDigConfig");
    appendStdPart(syncMarksGenConfig(), "syncMarksGenConfig");
    appendStdPart(syncMarksRecvConfig(), "syncMarksRecvConfig");
    for (DeviceConfigIface *part : qAsConst(m_ifaces))
        wirePart(part);
}

void DeviceConfig::notifyConfigChanged()
{
    // Suppressed during load(), which emits a single signal at its end.
    if (!m_loading)
        emit configChanged();
}

void DeviceConfig::onModuleIfaceChanged()
{
    if (!m_loading)
        emit configChanged();
}

template<typename Part>
void DeviceConfig::appendStdPart(const Part *part, const char *accessor)
{
    if (!part)
        return;
    // Each part type has its own cast slot, read here with load(); an empty slot leaves the part
    // out.
    const StdPartCast cast = stdPartCast<Part>().load();
    if (!cast) {
        // The part's class did not link itself (see linkStdPart); leaving it out is safer than
        // guessing where its DeviceConfigIface base lies.
        qWarning("Kvaro::DeviceConfig::init: the part returned by %s() of %s is not linked; "
                 "it is left out of the document",
                 accessor, qUtf8Printable(configDevTypeName()));
        return;
    }
    DeviceConfigIface *iface = cast(part);
    // Two accessors may return the same object; contains() keeps it in the list only once.
    if (!m_ifaces.contains(iface))
        m_ifaces.append(iface);
}

void DeviceConfig::wirePart(DeviceConfigIface *part)
{
    // The part gets this configuration before its signal is connected.
    part->init(this);
    // Direct: a document copied on another thread still reports every change at once.
    connect(part, &DeviceConfigIface::configChanged, this, &DeviceConfig::onModuleIfaceChanged,
            Qt::DirectConnection);
}

} // namespace Kvaro
