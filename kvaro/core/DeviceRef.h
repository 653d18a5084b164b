#pragma once

#include <QFlags>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace Kvaro {

class Device;
class DeviceInfo;
class DeviceInterface;

// A persistent reference to a device: its identity, the interface it is reached through (the
// unknown interface stands for any), and the chain of parent references (module -> crate ->
// crate server). It can be saved as JSON and tells whether a live device is the referenced one.
// A plain value owned by whoever made it; it owns its identity and its whole parent chain.
// Subclasses override clone() and, for their own keys, save() and load() (calling the base).
class DeviceRef
{
public:
    // No flag is defined yet; the value is kept, saved and loaded as an integer.
    enum class Flag : int {};
    Q_DECLARE_FLAGS(Flags, Flag)

    // Results of checkDevice().
    enum CheckResult : int {
        CheckOther = 0,  // not the referenced device
        CheckSame = 1,   // the referenced device
        CheckUnknown = 2 // cannot tell while the device is closed: serial or interface not known
    };

    DeviceRef(const DeviceInfo &info, const DeviceInterface &iface, Flags flags = Flags(),
              const DeviceRef *parent = nullptr);
    DeviceRef(const DeviceRef &other);
    // Assignment would slice a subclass; use clone().
    DeviceRef &operator=(const DeviceRef &) = delete;
    virtual ~DeviceRef();

    virtual DeviceRef *clone() const;
    // One of CheckResult.
    virtual int checkDevice(const Device &dev) const;
    virtual bool sameDevice(const DeviceRef &other) const;
    virtual bool sameDeviceLocation(const DeviceRef &other) const;
    virtual bool serialUsed() const;
    virtual bool isAutoResolved() const;
    // Selects the reference class when a saved reference is rebuilt.
    virtual QString refTypeID() const;
    virtual int parentPos() const;
    // Writes "RefType", "DevIface", "Flags", "DevInfo" (merged into an existing "DevInfo" object)
    // and "Parent" (recursively; removed when there is no parent). Other keys of obj are kept.
    virtual void save(QJsonObject &obj) const;
    // Reads "DevIface" (unknown when missing or not recognised), "Flags" (0 when missing) and the
    // identity from "DevInfo". "RefType" and "Parent" are read by whoever rebuilds the reference
    // (loadRefTypeID, loadParentRef).
    virtual void load(const QJsonObject &obj);
    // The modification name, then " (serial)" when the serial is known.
    virtual QString displayName() const;

protected:
    // "modification_ifaceId[_serial]"; a subclass builds its own from its parent's key().
    virtual QString protKey() const;

public:
    // Whether the interface takes part in checkDevice() and sameDevice().
    virtual bool checkDevIface() const;

    const DeviceInfo &devInfo() const { return *m_info; }
    const DeviceInterface &iface() const { return *m_iface; }
    Flags flags() const { return m_flags; }
    // Null when none.
    const DeviceRef *parentRef() const { return m_parent.get(); }

    void setSerial(const QString &serial);
    void setInfo(const DeviceInfo &info);
    void setIface(const DeviceInterface &iface);
    void setParentRef(const DeviceRef &ref);
    void clearParentRef();

    // protKey() with every "/" replaced by "-", usable as a settings or file key.
    QString key() const;

    static QString loadRefTypeID(const QJsonObject &obj);
    static QJsonObject loadParentRef(const QJsonObject &obj);
    static QString loadDeviceModification(const QJsonObject &obj);
    static void saveBaseInfo(QJsonObject &obj, const QString &typeName,
                             const QString &modificationName, const QString &serial);

private:
    std::unique_ptr<DeviceInfo> m_info; // never null
    const DeviceInterface *m_iface;     // a singleton, never null
    Flags m_flags;
    std::unique_ptr<DeviceRef> m_parent; // may be null
};

} // namespace Kvaro

Q_DECLARE_OPERATORS_FOR_FLAGS(Kvaro::DeviceRef::Flags)
