/*
 * Holds a device identity as a type description plus a serial number, and reads or writes it as
 * flat JSON keys. The constructors and assignment clone the type description, and releaseType()
 * deletes it only when the description reports dynamic allocation. load() may swap the description
 * for another modification of the current type, then reads the serial and hands the rest to
 * protLoad().
 */
#include "kvaro/core/DeviceInfo.h"

#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/StdConfigKeys.h"

#include <QtGlobal>

namespace Kvaro {

namespace {
// Not a standard key: only identities carry a modification name.
const QLatin1String keyMod("Mod");
} // namespace

DeviceInfo::DeviceInfo(const DeviceTypeInfo &type, const QString &serial)
    : m_type(type.clone())
    , m_serial(serial)
{}

DeviceInfo::DeviceInfo(const DeviceInfo &other)
    : m_type(other.m_type->clone())
    , m_serial(other.m_serial)
{}

DeviceInfo &DeviceInfo::operator=(const DeviceInfo &other)
{
    if (this != &other) {
        // The new copy is made before the old one is released, so the object never stands without
        // a type.
        const DeviceTypeInfo *type = other.m_type->clone();
        releaseType();
        m_type = type;
        m_serial = other.m_serial;
    }
    return *this;
}

DeviceInfo::~DeviceInfo()
{
    releaseType();
}

bool DeviceInfo::sameDevice(const DeviceInfo &other) const
{
    if (m_type->deviceModificationName() != other.m_type->deviceModificationName())
        return false;
    // An empty serial on either side matches: "123" against an empty serial is the same device,
    // "123" against "456" is not.
    return m_serial == other.m_serial || m_serial.isEmpty() || other.m_serial.isEmpty();
}

DeviceInfo *DeviceInfo::clone() const
{
    return new DeviceInfo(*this);
}

void DeviceInfo::setType(const DeviceTypeInfo *type)
{
    if (!type) {
        qWarning("Kvaro::DeviceInfo::setType: null type refused");
        return;
    }
    // Releasing the current pointer here would delete the very type being set.
    if (type == m_type)
        return;
    releaseType();
    m_type = type;
}

void DeviceInfo::save(QJsonObject &obj) const
{
    saveBaseInfo(obj, m_type->deviceTypeName(), m_type->deviceModificationName(), m_serial);
    protSave(obj);
}

void DeviceInfo::load(const QJsonObject &obj)
{
    const QString mod = loadDeviceModification(obj);
    // The search runs only when the loaded name differs from the current modification.
    if (mod != m_type->deviceModificationName()) {
        const QList<const DeviceTypeInfo *> mods = m_type->modificationList();
        for (const DeviceTypeInfo *candidate : mods) {
            if (candidate && candidate->deviceModificationName() == mod) {
                // The list belongs to the current type, which may go away with releaseType().
                setType(candidate->clone());
                break;
            }
        }
    }
    m_serial = obj.value(StdConfigKeys::serialNumber()).toString();
    protLoad(obj);
}

void DeviceInfo::saveBaseInfo(QJsonObject &obj, const QString &typeName,
                              const QString &modificationName, const QString &serial)
{
    obj.insert(StdConfigKeys::serialNumber(), serial);
    obj.insert(StdConfigKeys::type(), typeName);
    obj.insert(QString(keyMod), modificationName);
}

QString DeviceInfo::loadDeviceModification(const QJsonObject &obj)
{
    return obj.value(keyMod).toString();
}

void DeviceInfo::protSave(QJsonObject &obj) const
{
    Q_UNUSED(obj)
}

void DeviceInfo::protLoad(const QJsonObject &obj)
{
    Q_UNUSED(obj)
}

void DeviceInfo::releaseType()
{
    // Descriptions not dynamically allocated are left alone; the pointer is cleared in either
    // case.
    if (m_type && m_type->isDynamicAllocated())
        delete m_type;
    m_type = nullptr;
}

} // namespace Kvaro
