#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace Kvaro {

class Device;
class DeviceConfig;
class DeviceTypeInfo;

// One interface part of a configuration document (outputs, digital inputs, synchronisation
// marks, ...), saved under its own key, cfgIfaceName(). Parts are members of the concrete
// DeviceConfig and owned by it; the document calls the protected hooks through the public
// operations and DeviceConfig's update chain.
//
// Change rule for subclasses: a setter that changes a value calls notifyConfigChanged() (once
// per call); the owning document turns that into exactly one configChanged() of its own, and none
// while it loads. Threads: like the document, a part lives on one thread at a time.
class DeviceConfigIface : public QObject
{
    Q_OBJECT

public:
    ~DeviceConfigIface() override;

    // Key of this part in the configuration document.
    virtual QString cfgIfaceName() const = 0;

    // Called by the owning document's init(); stores the owner, then protInit(cfg).
    void init(DeviceConfig *cfg);
    // The owning document; null before init().
    DeviceConfig *devConfig() const { return m_cfg; }

    void save(QJsonObject &obj) const;
    // protLoad(obj), then configChanged().
    void load(const QJsonObject &obj);
    void notifyConfigChanged();

signals:
    void configChanged();
    void updated();

public slots:
    // protUpdate(), then updated().
    void update();

protected:
    DeviceConfigIface();
    // The copy belongs to no document until the copying document's init() adopts it.
    DeviceConfigIface(const DeviceConfigIface &other);

    virtual void protInit(DeviceConfig *cfg);
    virtual void protSave(QJsonObject &obj) const;
    virtual void protLoad(const QJsonObject &obj);
    virtual void protUpdate();
    virtual void protUpdateInfo(const DeviceTypeInfo *info);
    virtual void protUpdateDevice(const Device *dev);
    virtual void protUpdateParentConfig(const DeviceConfig *parent);

private:
    friend class DeviceConfig;

    DeviceConfig *m_cfg = nullptr;
};

} // namespace Kvaro
