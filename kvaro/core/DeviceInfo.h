#pragma once

#include <QJsonObject>
#include <QString>

namespace Kvaro {

class DeviceTypeInfo;

// The identity of one physical device: its type and modification plus its serial number.
// Subclasses add firmware versions and the like and must override clone(). A plain value: the
// holder owns it; it owns its type description only when that one is dynamically allocated.
class DeviceInfo
{
public:
    DeviceInfo(const DeviceTypeInfo &type, const QString &serial = QString());
    DeviceInfo(const DeviceInfo &other);
    DeviceInfo &operator=(const DeviceInfo &other);
    virtual ~DeviceInfo();

    // Same modification, and the same serial unless one of the two is not known.
    virtual bool sameDevice(const DeviceInfo &other) const;
    virtual DeviceInfo *clone() const;

    // Never null.
    const DeviceTypeInfo *type() const { return m_type; }
    const QString &serial() const { return m_serial; }
    // Empty when not known.
    void setSerial(const QString &serial) { m_serial = serial; }
    // Deletes the previous description when it was dynamically allocated; a null type is
    // refused, since an identity always has a type.
    void setType(const DeviceTypeInfo *type);

    // Writes "Serial", "Type", "Mod" and the subclass keys; other keys of obj are kept.
    void save(QJsonObject &obj) const;
    // Picks the modification named by "Mod" among the type's modifications (keeps the type when
    // none matches), then reads "Serial" (empty when missing) and the subclass keys.
    void load(const QJsonObject &obj);

    static void saveBaseInfo(QJsonObject &obj, const QString &typeName,
                             const QString &modificationName, const QString &serial);
    static QString loadDeviceModification(const QJsonObject &obj);

protected:
    virtual void protSave(QJsonObject &obj) const;
    virtual void protLoad(const QJsonObject &obj);

private:
    void releaseType();

    const DeviceTypeInfo *m_type;
    QString m_serial;
};

} // namespace Kvaro
