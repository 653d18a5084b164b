#pragma once

#include "kvaro/core/Device.h"
#include "kvaro/core/DevicesResolver.h"
#include "kvaro/vkm/VKMServiceRef.h"
#include "platform/vkmapi/vkmapi.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>

namespace Kvaro {

class DeviceValidator;
class VKMCrate;
class VKMModule;
class VKMServiceInfo;

// One connection to a crate server, the root of the device tree server -> crates -> modules.
// The server control connection is opened only while it is needed: an enumeration opens it and
// closes it again when it opened it.
//
// Threads: the application (GUI) thread only; the crate list is not guarded.
class VKMService : public Device, public DevicesResolver
{
    Q_OBJECT

public:
    explicit VKMService(const VKMServiceRef &ref, QObject *parent = nullptr);
    ~VKMService() override;

    const VKMServiceRef &serviceRef() const { return m_ref; }
    const VKMServiceInfo &serviceInfo() const;

    bool isOpened() const override;
    // Open, and the server still answers a version request.
    bool checkConnection() const override;
    DeviceRef *createRef() const override;
    DevicesResolver *childResolver() override { return this; }

    // Sets a server parameter (512 send, 513 receive buffer size of every module, in words).
    void setParam(quint32 id, int value, Error &err);

    static void getError(int code, Error &err);

    // Lookup among the crates found so far; no refresh.
    QSharedPointer<VKMCrate> crate(const DeviceRef &ref);
    QSharedPointer<VKMCrate> getCrate(const VKMCrate *crate) const;
    // Any interface when iface is the unknown one.
    QSharedPointer<VKMCrate> getCrate(const QString &serial, const DeviceInterface &iface) const;
    QList<QSharedPointer<VKMCrate>> crates() const { return m_crates; }

    // Asks the server which crates it has and refreshes their slots. Known crates and modules
    // keep their objects; crates no longer reported are cleared and dropped from the list. On an
    // error the previous list stays and is returned.
    QList<QSharedPointer<VKMCrate>> updateDevicesList(Error &err);
    QList<QSharedPointer<VKMModule>> getModuleList(const DeviceValidator &validator, Error &err);
    QList<QSharedPointer<VKMModule>> getModuleList(const QStringList &names, Error &err);

protected:
    void protOpen(Device::OpenFlags flags, Error &err) override;
    void protClose(Error &err) override;
    void protConfigure(const DeviceConfig &cfg, Error &err) override;
    QList<QSharedPointer<Device>> protGetDevList(const QList<const DeviceRef *> &refs,
                                                 DevicesResolver::ResolveFlags flags) override;

private:
    // Status of a version request on the open connection (VKM_ERR_NOT_OPENED when closed).
    int connectionStatus() const;
    void enumerateV1(const VKMServiceInfo &svcInfo, QList<QSharedPointer<VKMCrate>> &found,
                     Error &err);
    void enumerateV2(const VKMServiceInfo &svcInfo, QList<QSharedPointer<VKMCrate>> &found,
                     Error &err);
    // The known crate object for serial, or a new one; null when found already holds it.
    QSharedPointer<VKMCrate> takeCrate(const QString &serial, const TVKM_CRATE_INFO &info,
                                       QList<QSharedPointer<VKMCrate>> &found);

    VKMServiceRef m_ref;
    // mutable: the API's version query, which checks the connection, needs the record.
    mutable TVKM m_rec;
    QList<QSharedPointer<VKMCrate>> m_crates;
};

} // namespace Kvaro
