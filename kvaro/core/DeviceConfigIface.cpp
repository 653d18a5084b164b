/*
 * Gives a configuration part its default behaviour: the public operations forward to protected
 * hooks that do nothing here, load() and update() follow the hook with the part's configChanged()
 * or updated() signal, and init() records the owning document before its hook runs.
 */
#include "kvaro/core/DeviceConfigIface.h"

namespace Kvaro {

DeviceConfigIface::DeviceConfigIface() = default;

DeviceConfigIface::DeviceConfigIface(const DeviceConfigIface &other)
    : QObject()
{
    Q_UNUSED(other)
}

DeviceConfigIface::~DeviceConfigIface() = default;

void DeviceConfigIface::init(DeviceConfig *cfg)
{
    // Stored first so protInit() can already reach the owner through devConfig().
    m_cfg = cfg;
    protInit(cfg);
}

void DeviceConfigIface::save(QJsonObject &obj) const
{
    protSave(obj);
}

void DeviceConfigIface::load(const QJsonObject &obj)
{
    protLoad(obj);
    emit configChanged();
}

void DeviceConfigIface::notifyConfigChanged()
{
    emit configChanged();
}

void DeviceConfigIface::update()
{
    protUpdate();
    emit updated();
}

void DeviceConfigIface::protInit(DeviceConfig *cfg)
{
    Q_UNUSED(cfg)
}

void DeviceConfigIface::protSave(QJsonObject &obj) const
{
    Q_UNUSED(obj)
}

void DeviceConfigIface::protLoad(const QJsonObject &obj)
{
    Q_UNUSED(obj)
}

void DeviceConfigIface::protUpdate() {}

void DeviceConfigIface::protUpdateInfo(const DeviceTypeInfo *info)
{
    Q_UNUSED(info)
}

void DeviceConfigIface::protUpdateDevice(const Device *dev)
{
    Q_UNUSED(dev)
}

void DeviceConfigIface::protUpdateParentConfig(const DeviceConfig *parent)
{
    Q_UNUSED(parent)
}

} // namespace Kvaro
