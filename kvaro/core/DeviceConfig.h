#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <type_traits>

namespace Kvaro {

class Device;
class DeviceConfigIface;
class DeviceTypeInfo;

// The standard interface parts; they are defined by the libraries that use them.
class DevAdcConfig;
class DevAdcICPConfig;
class DevInDigConfig;
class DevOutConfig;
class DevOutSyncConfig;
class DevSyncMarksGenConfig;
class DevSyncMarksRecvConfig;

// A device's configuration document: device-level settings of the concrete class plus a list of
// interface parts (DeviceConfigIface), in document order. Devices apply a configuration by
// copying it (clone()), so a document given to a device is never changed or kept by it.
//
// A concrete class, in every constructor including the copy constructor (which clone() uses):
// builds its parts, registers the parts that no standard accessor returns with
// addManualConfigIface(), then calls init() once. init() appends the standard parts in the order
// adcConfig, adcICPConfig, outConfig, inDigConfig, syncMarksGenConfig, syncMarksRecvConfig
// (outSyncConfig is the output part seen through its synchronous interface and is not appended
// again); a part already in the list is not added twice.
//
// Change propagation: a part's configChanged() becomes exactly one configChanged() of the
// document; load() emits exactly one, at its end, whatever the parts announce meanwhile.
//
// Threads: a document lives on one thread at a time (the GUI thread in the application). A device
// replaces its current document as a whole under its lock; other threads only read a document
// through a shared pointer that keeps it alive. The wiring between parts and the document is
// direct, so a copy made on a worker thread behaves the same.
class DeviceConfig : public QObject
{
    Q_OBJECT

public:
    ~DeviceConfig() override;

    // The standard parts of this document; null when the device has no such interface.
    virtual const DevAdcConfig *adcConfig() const;
    virtual const DevAdcICPConfig *adcICPConfig() const;
    virtual const DevInDigConfig *inDigConfig() const;
    virtual const DevOutConfig *outConfig() const;
    virtual const DevOutSyncConfig *outSyncConfig() const;
    virtual const DevSyncMarksGenConfig *syncMarksGenConfig() const;
    virtual const DevSyncMarksRecvConfig *syncMarksRecvConfig() const;

    // The device type this document is for, stored under "DevTypeName".
    virtual QString configDevTypeName() const = 0;
    // A deep copy of the same class with equal settings, owned by the caller; no parent config.
    virtual DeviceConfig *clone() const = 0;

    // Writes "DevTypeName", the device-level keys and one object per part; keys of obj that are
    // not written are kept.
    void save(QJsonObject &obj) const;
    // Reads a document written by save(). A document of another device type (or without a
    // readable type) changes nothing and logs a warning. Never fails; values a part rejects are
    // the part's concern. Emits configChanged() exactly once.
    void load(const QJsonObject &obj);

    void updateDevTypeInfo(const DeviceTypeInfo *info);
    void updateDevice(const Device *dev);
    // Held weakly: parentConfig() becomes null by itself when that document is destroyed.
    void setParentConfig(const DeviceConfig *parent);
    const DeviceConfig *parentConfig() const { return m_parentCfg.data(); }

    // The interface parts in document order.
    const QList<DeviceConfigIface *> &configIfaces() const { return m_ifaces; }

    // For concrete protLoad() implementations: logs, as a warning, a value they reject.
    void reportLoadWarning(const QString &msg) const;

    // The standard part classes live in libraries built on this one, where alone they are known
    // to be DeviceConfigIface objects. Each of them makes itself known here from its
    // constructors, before any accessor can return one, e.g. in DevOutConfig's constructors:
    //     DeviceConfig::linkStdPart<DevOutConfig>();
    // Idempotent and safe from any thread.
    template<typename Part>
    static void linkStdPart()
    {
        static_assert(std::is_base_of<DeviceConfigIface, Part>::value,
                      "a standard part is a DeviceConfigIface");
        static_assert(isStdPart<Part>(), "only the classes of the standard accessors link here");
        stdPartCast<Part>().store(&castStdPart<Part>);
    }

signals:
    void configChanged();

public slots:
    // Each part's update() in list order, then protUpdate(); no signal of its own.
    void update();

protected:
    DeviceConfig();
    // Copies nothing: the copy's parts are registered by the concrete copy constructor.
    DeviceConfig(const DeviceConfig &other);

    virtual void protUpdate();
    virtual void protUpdateInfo(const DeviceTypeInfo *info);
    virtual void protUpdateDevice(const Device *dev);
    // Runs before the new parent is stored, so parentConfig() still gives the old one.
    virtual void protUpdateParentConfig(const DeviceConfig *parent);
    virtual void protSave(QJsonObject &obj) const;
    virtual void protLoad(const QJsonObject &obj);

    // Appends a part that no standard accessor returns; returns its index in the list. A part
    // added after init() is initialised and wired at once.
    int addManualConfigIface(DeviceConfigIface *part);
    // Completes and wires the part list; runs once per object.
    void init();
    // Emits configChanged(), except while load() runs (load emits once at its end).
    void notifyConfigChanged();

private slots:
    void onModuleIfaceChanged();

private:
    using StdPartCast = DeviceConfigIface *(*)(const void *part);

    template<typename Part>
    static constexpr bool isStdPart()
    {
        return std::is_same<Part, DevAdcConfig>::value || std::is_same<Part, DevAdcICPConfig>::value
               || std::is_same<Part, DevOutConfig>::value
               || std::is_same<Part, DevInDigConfig>::value
               || std::is_same<Part, DevSyncMarksGenConfig>::value
               || std::is_same<Part, DevSyncMarksRecvConfig>::value;
    }
    template<typename Part>
    static DeviceConfigIface *castStdPart(const void *part)
    {
        return const_cast<Part *>(static_cast<const Part *>(part));
    }
    // One slot per standard part class, shared by every translation unit.
    template<typename Part>
    static std::atomic<StdPartCast> &stdPartCast()
    {
        static std::atomic<StdPartCast> cast{nullptr};
        return cast;
    }
    template<typename Part>
    void appendStdPart(const Part *part, const char *accessor);
    void wirePart(DeviceConfigIface *part);

    QList<DeviceConfigIface *> m_ifaces; // not owned: the parts are members of the concrete class
    QPointer<const DeviceConfig> m_parentCfg;
    bool m_loading = false;
    bool m_initDone = false;
};

} // namespace Kvaro
