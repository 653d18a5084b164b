/*
 * Wraps one crate-server connection, held in a crate-API record, as a device, and lists the crates
 * behind it as VKMCrate objects kept across listings. updateDevicesList opens the connection when
 * needed, checks it with a version query and reconnects once if it broke. It then lists crates in
 * one of two ways, chosen by the server version that protOpen stored in the reference. Crates are
 * matched by serial, so an existing object is updated in place, and ones no longer listed are
 * cleared and dropped. On a failed listing the last listed crates stay, and crate() matches a
 * device reference against them.
 */
#include "kvaro/vkm/VKMService.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/DeviceNameValidator.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/vkm/VKMApiError.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMServiceConfig.h"
#include "kvaro/vkm/VKMServiceInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Kvaro {

namespace {

// Servers from this version on list crates with their info records and report descriptions and
// statistics over the server connection.
constexpr quint32 firstExVersion = 0x02000000;
// More crates than any server can hold; bounds what a confused server makes us allocate.
constexpr quint32 maxListedCrates = 1024;

// A serial field need not end in a terminator; the length is bounded by the field size.
QString serialText(const char (&field)[VKM_SERIAL_SIZE])
{
    return QString::fromLatin1(field, int(qstrnlen(field, VKM_SERIAL_SIZE)));
}

} // namespace

// Version 0 until protOpen reads the server's version; the default reference is shown as local,
// any other as ethernet.
VKMService::VKMService(const VKMServiceRef &ref, QObject *parent)
    : Device(new VKMServiceConfig, VKMServiceInfo(0),
             ref.isDefualt() ? DeviceInterfaces::local() : DeviceInterfaces::ethernet(), parent)
    , m_ref(ref)
{
    VKM_Init(&m_rec);
}

VKMService::~VKMService()
{
    close();
    // A connection the server closed is no longer reported open, but the record still holds it.
    VKM_Close(&m_rec);
}

const VKMServiceInfo &VKMService::serviceInfo() const
{
    return m_ref.serviceInfo();
}

bool VKMService::isOpened() const
{
    // The crate API reports an open record with 0.
    return VKM_IsOpened(&m_rec) == 0;
}

bool VKMService::checkConnection() const
{
    return connectionStatus() == 0;
}

int VKMService::connectionStatus() const
{
    // 0 only when the record is open and the server answers a version query; otherwise the API
    // error code.
    if (!isOpened())
        return VKM_ERR_NOT_OPENED;
    uint32_t version = 0;
    return VKM_GetServerVersion(&m_rec, &version);
}

DeviceRef *VKMService::createRef() const
{
    return new VKMServiceRef(m_ref);
}

void VKMService::setParam(quint32 id, int value, Error &err)
{
    // The value goes by address together with its size.
    getError(VKM_SetServerParameter(&m_rec, id, &value, sizeof(value)), err);
}

void VKMService::getError(int code, Error &err)
{
    VKMApiError::check(code, err);
}

QSharedPointer<VKMCrate> VKMService::crate(const DeviceRef &ref)
{
    const QList<QSharedPointer<VKMCrate>> list = m_crates;
    for (const QSharedPointer<VKMCrate> &c : list) {
        // A result of 2 repeats the check with the crate open (the open's error is ignored); only
        // 1 is a match.
        int res = ref.checkDevice(*c);
        if (res == 2) {
            Error openErr;
            c->open(openErr);
            res = ref.checkDevice(*c);
            c->close();
        }
        if (res == 1)
            return c;
    }
    return {};
}

QSharedPointer<VKMCrate> VKMService::getCrate(const VKMCrate *crate) const
{
    for (const QSharedPointer<VKMCrate> &c : m_crates) {
        if (c.data() == crate)
            return c;
    }
    return {};
}

QSharedPointer<VKMCrate> VKMService::getCrate(const QString &serial,
                                              const DeviceInterface &iface) const
{
    // The unknown interface matches crates on any interface.
    const bool anyIface = iface == DeviceInterfaces::unknown();
    for (const QSharedPointer<VKMCrate> &c : m_crates) {
        if (c->serial() == serial && (anyIface || c->iface() == iface))
            return c;
    }
    return {};
}

QList<QSharedPointer<VKMCrate>> VKMService::updateDevicesList(Error &err)
{
    bool openedHere = false;
    // A connection opened here is closed again at the end; one that was already open stays open.
    if (!isOpened()) {
        open(err);
        openedHere = err.isSuccess();
    }
    if (err.isSuccess()) {
        const int status = connectionStatus();
        if (status == VKM_ERR_TIMEOUT) {
            // A server that stopped answering would only let a reconnection wait once more.
            getError(status, err);
        } else if (status != 0) {
            // The connection broke since it was opened (a restarted server): one reconnection.
            close();
            open(err);
        }
    }

    if (err.isSuccess()) {
        // old ends up holding the crates not listed this time; they are cleared after m_crates is
        // replaced.
        QList<QSharedPointer<VKMCrate>> old = m_crates;
        QList<QSharedPointer<VKMCrate>> found;
        const VKMServiceInfo svcInfo = serviceInfo();
        // The version comes from the reference, which protOpen updated.
        if (svcInfo.version() < firstExVersion)
            enumerateV1(svcInfo, found, err);
        else
            enumerateV2(svcInfo, found, err);

        // On a failed listing m_crates is untouched, so the crates last listed are returned.
        if (err.isSuccess()) {
            for (const QSharedPointer<VKMCrate> &c : found)
                old.removeAll(c);
            if (found != m_crates)
                m_crates = found;
            for (const QSharedPointer<VKMCrate> &gone : old)
                gone->clear();
        }
    }

    if (openedHere)
        close();
    return m_crates;
}

void VKMService::enumerateV1(const VKMServiceInfo &, QList<QSharedPointer<VKMCrate>> &found,
                             Error &err)
{
    // Zero-filled, so entries the server leaves unused read as empty serials and are skipped.
    char serials[VKM_MAX_CRATES][VKM_SERIAL_SIZE] = {};
    getError(VKM_GetCrates(&m_rec, serials), err);
    if (!err.isSuccess())
        return;

    for (const auto &field : serials) {
        const QString serial = serialText(field);
        if (serial.isEmpty())
            continue;
        // A crate connection of its own reads the type and link; it goes to this service's
        // server, whatever the record's defaults.
        TVKM tmp;
        VKM_Init(&tmp);
        tmp.addr = m_ref.ipv4Addr();
        tmp.port = m_ref.tcpPort();
        tmp.channel = 0;
        std::memcpy(tmp.serial, field, VKM_SERIAL_SIZE);
        // The copied serial always ends in a terminator.
        tmp.serial[VKM_SERIAL_SIZE - 1] = '\0';
        TVKM_CRATE_INFO info{};
        bool infoRead = false;
        // Only the temporary record is opened and closed; a crate whose info cannot be read is
        // left out of this listing, and its existing object is then cleared.
        if (VKM_Open(&tmp) == 0)
            infoRead = VKM_GetCrateInfo(&tmp, &info) == 0;
        VKM_Close(&tmp);
        if (!infoRead)
            continue; // unreachable crate: not listed this time

        const QSharedPointer<VKMCrate> c = takeCrate(serial, info, found);
        if (!c)
            continue;
        Error modulesErr;
        // Module errors are ignored: the crate is listed with whatever modules were read.
        c->updateModules(modulesErr);
        found.append(c);
    }
}

void VKMService::enumerateV2(const VKMServiceInfo &svcInfo, QList<QSharedPointer<VKMCrate>> &found,
                             Error &err)
{
    uint32_t count = 0;
    // A call with zero capacity asks only for the count.
    int status = VKM_GetCratesEx(&m_rec, 0, 0, &count, nullptr, nullptr, nullptr);
    if (status == 0 && count > 0) {
        // With 5 crates reported both buffers get 5 entries; a count above 1024 is cut to 1024.
        count = std::min(count, maxListedCrates);
        std::vector<char> serialBuf(size_t(count) * VKM_SERIAL_SIZE, '\0');
        // The flat buffer is read as count rows of VKM_SERIAL_SIZE chars.
        auto *serials = reinterpret_cast<char(*)[VKM_SERIAL_SIZE]>(serialBuf.data());
        std::vector<TVKM_CRATE_INFO> infos(count);
        uint32_t returned = 0;
        status = VKM_GetCratesEx(&m_rec, count, 0, nullptr, &returned, serials, infos.data());
        // A returned count above the capacity cannot index past the buffers.
        returned = std::min(returned, count);

        // A failed second listing skips the loop; its status becomes the error at the end, so
        // m_crates does not change.
        for (uint32_t i = 0; status == 0 && i < returned; ++i) {
            serials[i][VKM_SERIAL_SIZE - 1] = '\0';
            const QString serial = serialText(serials[i]);
            if (serial.isEmpty())
                continue;
            const uint8_t iface = infos[i].iface;
            TVKM_CRATE_DESCR descr{};
            TVKM_CRATE_STATISTIC stat{};
            // A crate whose description or statistics cannot be read is left out without an error.
            if (VKM_GetCrateDescr(&m_rec, iface, serials[i], &descr, sizeof(descr)) != 0
                || VKM_GetCrateStatistic(&m_rec, iface, serials[i], &stat, sizeof(stat)) != 0)
                continue;

            TVKM_MODULE_STATISTIC modules[VKM_SLOT_COUNT];
            // Slots are numbered from 1 and record slot-1 belongs to slot; slots beyond the
            // crate's slot_count and ones without a module stay zeroed.
            for (uint16_t slot = 1; slot <= VKM_SLOT_COUNT; ++slot) {
                TVKM_MODULE_STATISTIC &rec = modules[slot - 1];
                std::memset(&rec, 0, sizeof(rec));
                if (slot - 1 >= stat.slot_count)
                    continue;
                const uint16_t id = stat.module_id[slot - 1];
                if (id == VKM_MODULE_ID_NONE || id == VKM_MODULE_ID_EMPTY)
                    continue;
                if (VKM_GetModuleStatistic(&m_rec, iface, serials[i], slot, &rec, sizeof(rec))
                    != 0) {
                    // The crate statistics already named the module: a failed detail read must
                    // not drop the module object (and the connection it may hold).
                    std::memset(&rec, 0, sizeof(rec));
                    rec.module_id = id;
                }
            }

            // Checked after the reads: a crate that is not ready is left out, and
            // updateDevicesList clears its object.
            if (stat.state != VKM_CRATE_STATE_READY)
                continue;
            const QSharedPointer<VKMCrate> c = takeCrate(serial, infos[i], found);
            if (!c)
                continue;
            // Reused objects are refreshed in place with the new description, statistics and
            // module records.
            c->updateInfo(descr, stat, svcInfo);
            c->updateModulesInfo(modules);
            found.append(c);
        }
    }
    // Only the status of the listing calls decides err; per-crate read failures do not.
    getError(status, err);
}

QSharedPointer<VKMCrate> VKMService::takeCrate(const QString &serial, const TVKM_CRATE_INFO &info,
                                               QList<QSharedPointer<VKMCrate>> &found)
{
    for (const QSharedPointer<VKMCrate> &c : found) {
        if (c->serial() == serial)
            return {}; // listed twice by the server: the first entry counts
    }
    // An existing object with this serial on any interface is reused, so crate device objects stay
    // the same across listings.
    QSharedPointer<VKMCrate> c = getCrate(serial, DeviceInterfaces::unknown());
    if (!c)
        c = QSharedPointer<VKMCrate>::create(m_ref, serial, info);
    return c;
}

QList<QSharedPointer<VKMModule>> VKMService::getModuleList(const DeviceValidator &validator,
                                                           Error &err)
{
    QList<QSharedPointer<VKMModule>> modules;
    // Refreshes the crates first; a failed refresh gives the modules of the crates last listed.
    for (const QSharedPointer<VKMCrate> &c : updateDevicesList(err))
        modules += c->moduleList(validator);
    return modules;
}

QList<QSharedPointer<VKMModule>> VKMService::getModuleList(const QStringList &names, Error &err)
{
    return getModuleList(DeviceNameValidator(names), err);
}

void VKMService::protOpen(Device::OpenFlags, Error &err)
{
    // A connection the server closed is still held by the record: release it first.
    VKM_Close(&m_rec);
    // Opens the service control connection to the reference's address and port.
    getError(VKM_OpenSvcControl(&m_rec, m_ref.ipv4Addr(), m_ref.tcpPort()), err);
    if (!err.isSuccess())
        return;
    uint32_t version = 0;
    getError(VKM_GetServerVersion(&m_rec, &version), err);
    if (!err.isSuccess())
        return;
    const VKMServiceInfo info(version);
    // Stored in both the device info and the reference; updateDevicesList reads the version from
    // the reference to choose the listing form.
    setDeviceInfo(info);
    m_ref.setInfo(info);
}

void VKMService::protClose(Error &err)
{
    getError(VKM_Close(&m_rec), err);
}

void VKMService::protConfigure(const DeviceConfig &cfg, Error &err)
{
    const auto *svcCfg = qobject_cast<const VKMServiceConfig *>(&cfg);
    // Any config that is not a service config is rejected.
    if (!svcCfg) {
        err = StdErrors::InvalidConfigType();
        return;
    }
    const VKMServiceModuleBufConfig &bufs = svcCfg->modulesBufConfig();
    // With buffer settings disabled nothing is sent.
    if (!bufs.enabled())
        return;
    // The receive size is only set after the send size was accepted.
    setParam(VKM_PARAM_MODULE_SEND_BUF_SIZE, bufs.sendBufSize(), err);
    if (err.isSuccess())
        setParam(VKM_PARAM_MODULE_RECV_BUF_SIZE, bufs.recvBufSize(), err);
}

QList<QSharedPointer<Device>> VKMService::protGetDevList(const QList<const DeviceRef *> &refs,
                                                         DevicesResolver::ResolveFlags flags)
{
    Error listErr; // reaching the server is best effort here
    // On failure this is the list of crates last seen.
    const QList<QSharedPointer<VKMCrate>> list = updateDevicesList(listErr);
    QList<QSharedPointer<Device>> devices;
    for (const QSharedPointer<VKMCrate> &c : list)
        devices.append(c);
    if (flags.testFlag(DevicesResolver::ResolveFlag::Recursive)) {
        for (const QSharedPointer<VKMCrate> &c : list)
            devices += c->childResolver()->getDevList(refs, flags);
    }
    return devices;
}

} // namespace Kvaro
