#pragma once

#include "kvaro/core/Device.h"
#include "kvaro/core/DevicesResolver.h"
#include "kvaro/vkm/DevSyncMarksGen.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "platform/vkmapi/vkmapi.h"

#include <QSharedPointer>
#include <QStringList>
#include <QVector>

namespace Kvaro {

class DeviceValidator;
class VKMCrateConfig;
class VKMCrateInfo;
class VKMModule;
class VKMServiceInfo;

// One crate on a crate server: its identity, a control connection (opened only while needed),
// the crate configuration with the controller's marks, and one module object per slot that
// holds a module this program drives (null elsewhere). Module objects survive refreshes as long
// as their slot keeps reporting the same module id.
//
// Threads: the application (GUI) thread only.
class VKMCrate : public Device, public DevicesResolver, public DevSyncMarksGen
{
    Q_OBJECT

public:
    VKMCrate(const VKMServiceRef &svc, const QString &serial, const TVKM_CRATE_INFO &ci,
             QObject *parent = nullptr);
    ~VKMCrate() override;

    static const DeviceInterface &getCrateIface(quint8 code);
    static const DeviceTypeInfo &getCrateType(quint16 code);
    static void getError(int code, Error &err);

    const VKMServiceRef &serviceRef() const { return m_svcRef; }
    const VKMCrateInfo &devspecInfo() const;
    QSharedPointer<const VKMCrateConfig> devspecConfig() const;
    int slotCount() const;

    bool isOpened() const override;
    DeviceRef *createRef() const override;
    DevicesResolver *childResolver() override { return this; }
    DevSyncMarksGen *devSyncMarksGen() override { return this; }

    void syncMarksGenStartMaster(Error &err) override;
    void syncMarksGenStartSlave(Error &err) override;
    void syncMarksGenStop(Error &err) override;
    void syncMarksGenManual(Error &err) override;

    // Module in slot 1..16, null for an empty or unsupported slot (or one beyond the crate).
    QSharedPointer<VKMModule> module(int slot) const;
    QList<QSharedPointer<VKMModule>> moduleList() const;
    QList<QSharedPointer<VKMModule>> moduleList(const DeviceValidator &validator) const;
    QList<QSharedPointer<VKMModule>> moduleList(const QStringList &names) const;
    // The crate left its server's list: its modules are dropped (holders keep theirs).
    void clear();

    // Refresh from the records a server of version 2.0.0.0 or later reports.
    void updateInfo(const TVKM_CRATE_DESCR &descr, const TVKM_CRATE_STATISTIC &stat,
                    const VKMServiceInfo &svcInfo);
    // records: 16 module statistics, index = slot - 1.
    void updateModulesInfo(const TVKM_MODULE_STATISTIC *records);
    // Refresh of the slots over the crate's own connection (servers before 2.0.0.0).
    void updateModules(Error &err);

protected:
    void protOpen(Device::OpenFlags flags, Error &err) override;
    void protClose(Error &err) override;
    void protConfigure(const DeviceConfig &cfg, Error &err) override;
    QList<QSharedPointer<Device>> protGetDevList(const QList<const DeviceRef *> &refs,
                                                 DevicesResolver::ResolveFlags flags) override;

private:
    VKMServiceRef m_svcRef;
    quint8 m_openIface = VKM_IFACE_ANY;         // link asked for when opening: any
    QVector<QSharedPointer<VKMModule>> m_slots; // index = slot - 1
    mutable TVKM m_rec;
};

} // namespace Kvaro
