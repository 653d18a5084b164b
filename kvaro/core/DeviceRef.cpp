/*
 * Implements device references: construction and copying deep-clone the identity and the parent
 * chain, while the interface is kept as a pointer to its singleton. checkDevice() compares a live
 * device step by step (type name, serial, then interface) and returns CheckUnknown where a closed
 * device has not reported what is needed. save() writes the reference and its parent chain
 * recursively, while load() restores only the interface, flags and identity; the reference type
 * and parent are read by the static helpers so the caller can pick the class and rebuild the
 * chain. key() derives a path-safe key from protKey().
 */
#include "kvaro/core/DeviceRef.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/DeviceTypeInfo.h"

#include <QJsonValue>

namespace Kvaro {

namespace {
const QLatin1String keyRefType("RefType");
const QLatin1String keyDevIface("DevIface");
const QLatin1String keyFlags("Flags");
const QLatin1String keyDevInfo("DevInfo");
const QLatin1String keyParent("Parent");
} // namespace

DeviceRef::DeviceRef(const DeviceInfo &info, const DeviceInterface &iface, Flags flags,
                     const DeviceRef *parent)
    : m_info(info.clone())
    , m_iface(&iface)
    , m_flags(flags)
    , m_parent(parent ? parent->clone() : nullptr)
{}

// Deep copy: the identity and the whole parent chain are cloned; only the interface singleton is
// shared.
DeviceRef::DeviceRef(const DeviceRef &other)
    : m_info(other.m_info->clone())
    , m_iface(other.m_iface)
    , m_flags(other.m_flags)
    , m_parent(other.m_parent ? other.m_parent->clone() : nullptr)
{}

DeviceRef::~DeviceRef() = default;

DeviceRef *DeviceRef::clone() const
{
    return new DeviceRef(*this);
}

int DeviceRef::checkDevice(const Device &dev) const
{
    // Only the type name is compared here, not the modification name of the identity.
    if (m_info->type()->deviceTypeName() != dev.devTypeInfo()->deviceTypeName())
        return CheckOther;
    if (!m_info->serial().isEmpty()) {
        const QString devSerial = dev.serial();
        // A closed device may not have read its serial yet: reference serial "A1" against a closed
        // device with an empty serial gives CheckUnknown, against an opened one CheckOther.
        if (devSerial.isEmpty() && !dev.isOpened())
            return CheckUnknown;
        if (devSerial != m_info->serial())
            return CheckOther;
    }
    if (!checkDevIface())
        return CheckSame;
    // A reference to the unknown interface accepts whatever interface the device reports.
    if (*m_iface != DeviceInterfaces::unknown()) {
        const DeviceInterface &devIface = dev.iface();
        if (devIface == DeviceInterfaces::unknown() && !dev.isOpened())
            return CheckUnknown;
        return devIface == *m_iface ? CheckSame : CheckOther;
    }
    return CheckSame;
}

bool DeviceRef::sameDevice(const DeviceRef &other) const
{
    if (refTypeID() != other.refTypeID())
        return false;
    // Interfaces make a difference only when both sides name a known one.
    if (checkDevIface() && *m_iface != *other.m_iface && *m_iface != DeviceInterfaces::unknown()
        && *other.m_iface != DeviceInterfaces::unknown())
        return false;
    if (!m_info->sameDevice(*other.m_info))
        return false;
    // A parent missing on either side does not make the references differ.
    if (m_parent && other.m_parent)
        return m_parent->sameDevice(*other.m_parent);
    return true;
}

bool DeviceRef::sameDeviceLocation(const DeviceRef &other) const
{
    return sameDevice(other);
}

bool DeviceRef::serialUsed() const
{
    return true;
}

bool DeviceRef::isAutoResolved() const
{
    return true;
}

QString DeviceRef::refTypeID() const
{
    return QStringLiteral("default");
}

int DeviceRef::parentPos() const
{
    return 0;
}

void DeviceRef::save(QJsonObject &obj) const
{
    obj.insert(QString(keyRefType), refTypeID());
    obj.insert(QString(keyDevIface), m_iface->id());
    obj.insert(QString(keyFlags), static_cast<int>(m_flags));
    // Starts from an existing "DevInfo" object so keys others wrote there survive.
    QJsonObject infoObj = obj.value(keyDevInfo).toObject();
    m_info->save(infoObj);
    obj.insert(QString(keyDevInfo), infoObj);
    if (m_parent) {
        QJsonObject parentObj;
        m_parent->save(parentObj);
        obj.insert(QString(keyParent), parentObj);
    } else {
        // A parent left from an earlier save would be rebuilt as this reference's parent.
        obj.remove(QString(keyParent));
    }
}

void DeviceRef::load(const QJsonObject &obj)
{
    m_iface = &DeviceInterfaces::getByID(obj.value(keyDevIface).toString());
    // QFlag keeps the raw integer, including bits that no Flag names.
    m_flags = Flags(QFlag(obj.value(keyFlags).toInt(0)));
    m_info->load(obj.value(keyDevInfo).toObject());
}

QString DeviceRef::displayName() const
{
    const QString name = m_info->type()->deviceModificationName();
    const QString &sn = m_info->serial();
    // E.g. serial "123" gives the modification name followed by " (123)".
    return sn.isEmpty() ? name : name + QStringLiteral(" (%1)").arg(sn);
}

QString DeviceRef::protKey() const
{
    QString key
        = QStringLiteral("%1_%2").arg(m_info->type()->deviceModificationName(), m_iface->id());
    const QString &sn = m_info->serial();
    if (!sn.isEmpty())
        key += QStringLiteral("_%1").arg(sn);
    return key;
}

bool DeviceRef::checkDevIface() const
{
    return true;
}

void DeviceRef::setSerial(const QString &serial)
{
    m_info->setSerial(serial);
}

void DeviceRef::setInfo(const DeviceInfo &info)
{
    m_info.reset(info.clone());
}

void DeviceRef::setIface(const DeviceInterface &iface)
{
    m_iface = &iface;
}

void DeviceRef::setParentRef(const DeviceRef &ref)
{
    // Cloned first: ref may be this reference's own parent or a part of its chain.
    std::unique_ptr<DeviceRef> copy(ref.clone());
    m_parent = std::move(copy);
}

void DeviceRef::clearParentRef()
{
    m_parent.reset();
}

QString DeviceRef::key() const
{
    // E.g. "A/B_usb" becomes "A-B_usb".
    return protKey().replace(QLatin1Char('/'), QLatin1Char('-'));
}

QString DeviceRef::loadRefTypeID(const QJsonObject &obj)
{
    const QJsonValue type = obj.value(keyRefType);
    // A missing or non-string value gives "default", the id refTypeID() returns here.
    return type.isString() ? type.toString() : QStringLiteral("default");
}

QJsonObject DeviceRef::loadParentRef(const QJsonObject &obj)
{
    // An empty object when no parent was saved.
    return obj.value(keyParent).toObject();
}

QString DeviceRef::loadDeviceModification(const QJsonObject &obj)
{
    // "Mod" lives in the nested identity object that DeviceInfo::save() filled.
    return DeviceInfo::loadDeviceModification(obj.value(keyDevInfo).toObject());
}

void DeviceRef::saveBaseInfo(QJsonObject &obj, const QString &typeName,
                             const QString &modificationName, const QString &serial)
{
    // Merged as in save(), so other keys of an existing identity object are kept.
    QJsonObject infoObj = obj.value(keyDevInfo).toObject();
    DeviceInfo::saveBaseInfo(infoObj, typeName, modificationName, serial);
    obj.insert(QString(keyDevInfo), infoObj);
}

} // namespace Kvaro
