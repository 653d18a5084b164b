/*
 * Represents one crate reached through a crate server: it opens and closes a connection record,
 * programs synchronization marks and tracks the module in each slot. m_rec is the record every VKM
 * call uses; m_slots holds one shared module pointer per slot, filled by updateModules() through
 * updateModulesInfo(). Each mark operation reads the current crate config at call time, and
 * protConfigure() stops marks before writing the digital output setup. updateInfo() refreshes the
 * device info and passes it on to every present module.
 */
#include "kvaro/vkm/VKMCrate.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/core/DeviceNameValidator.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/vkm/VKMApiError.h"
#include "kvaro/vkm/VKMCrateConfig.h"
#include "kvaro/vkm/VKMCrateInfo.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMCrateTypeInfo.h"
#include "kvaro/vkm/VKMModule.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMServiceInfo.h"

#include <cstring>

namespace Kvaro {

namespace {

using Sync = VKMCrateSyncConfig;

// Maps a configured digital output mode to its API code; a value outside the listed modes falls
// back to constant 0.
uint16_t doutCode(Sync::DigOutMode mode)
{
    switch (mode) {
    case Sync::DigOutMode::Const0:
        return VKM_DOUT_CONST0;
    case Sync::DigOutMode::Const1:
        return VKM_DOUT_CONST1;
    case Sync::DigOutMode::DigIn1:
        return VKM_DOUT_DIN1;
    case Sync::DigOutMode::DigIn2:
        return VKM_DOUT_DIN2;
    case Sync::DigOutMode::StartMarks:
        return VKM_DOUT_START_MARKS;
    case Sync::DigOutMode::SecMarks:
        return VKM_DOUT_SECOND_MARKS;
    }
    return VKM_DOUT_CONST0;
}

// Input edge codes of the crate API for the external mark modes (1..4).
uint32_t edgeCode(Sync::StartMarkMode mode)
{
    // Relies on the external modes being consecutive in both the enum and the API codes:
    // DigIn1Rise gives VKM_MARK_DIN1_RISE, and DigIn1Rise + 2 gives VKM_MARK_DIN1_RISE + 2.
    // Callers use it only after startMarkIsExternal() or secondMarkIsExternal().
    return uint32_t(int(mode) - int(Sync::StartMarkMode::DigIn1Rise)) + VKM_MARK_DIN1_RISE;
}

uint32_t edgeCode(Sync::SecondMarkMode mode)
{
    return uint32_t(int(mode) - int(Sync::SecondMarkMode::DigIn1Rise)) + VKM_MARK_DIN1_RISE;
}

bool isModuleId(uint16_t id)
{
    // Both the none and the empty IDs mean no module in the slot.
    return id != VKM_MODULE_ID_NONE && id != VKM_MODULE_ID_EMPTY;
}

} // namespace

VKMCrate::VKMCrate(const VKMServiceRef &svc, const QString &serial, const TVKM_CRATE_INFO &ci,
                   QObject *parent)
    : Device(new VKMCrateConfig, VKMCrateInfo(getCrateType(ci.crate_type), serial),
             getCrateIface(ci.iface), parent)
    , m_svcRef(svc)
{
    // The record is initialized before any other call uses it; m_slots gets one empty entry per
    // slot of the crate type.
    VKM_Init(&m_rec);
    m_slots.resize(slotCount());
}

VKMCrate::~VKMCrate()
{
    close();
    // A connection the server closed is no longer reported open, but the record still holds it.
    VKM_Close(&m_rec);
}

const DeviceInterface &VKMCrate::getCrateIface(quint8 code)
{
    switch (code) {
    case VKM_IFACE_USB:
        return DeviceInterfaces::usb();
    case VKM_IFACE_ETHERNET:
        return DeviceInterfaces::ethernet();
    default:
        // Any other code gives the unknown interface rather than a failure.
        return DeviceInterfaces::unknown();
    }
}

const DeviceTypeInfo &VKMCrate::getCrateType(quint16 code)
{
    return VKMCrateTypeInfo::typeInfo(code);
}

void VKMCrate::getError(int code, Error &err)
{
    VKMApiError::check(code, err);
}

const VKMCrateInfo &VKMCrate::devspecInfo() const
{
    // When the info is not a VKMCrateInfo, a static placeholder with the default type and an empty
    // serial is returned, so callers always get a reference.
    if (const auto *info = dynamic_cast<const VKMCrateInfo *>(&devInfo()))
        return *info;
    static const VKMCrateInfo unknown(VKMCrateTypeInfo::defaultInfo(), QString());
    return unknown;
}

QSharedPointer<const VKMCrateConfig> VKMCrate::devspecConfig() const
{
    // Null when no config is set or it is not a VKMCrateConfig; the mark operations check for
    // that.
    return qSharedPointerObjectCast<const VKMCrateConfig>(config());
}

int VKMCrate::slotCount() const
{
    return devTypeInfo()->maxChildDevicesCount();
}

bool VKMCrate::isOpened() const
{
    // The API reports an open connection with status 0.
    return VKM_IsOpened(&m_rec) == 0;
}

DeviceRef *VKMCrate::createRef() const
{
    return new VKMCrateRef(devInfo(), iface(), &m_svcRef);
}

void VKMCrate::syncMarksGenStartMaster(Error &err)
{
    const QSharedPointer<const VKMCrateConfig> cfg = devspecConfig();
    if (!cfg)
        return;
    const Sync &sync = cfg->syncConfig();
    // A missing config returns with err unchanged. Second marks are started before the start mark,
    // and a failure of the first call skips the second.
    if (sync.secondMarkMode() == Sync::SecondMarkMode::PeriodicTmr)
        getError(VKM_StartSecondMark(&m_rec, VKM_MARK_INTERNAL), err);
    if (err.isSuccess() && sync.startMarkMode() == Sync::StartMarkMode::OnStart)
        getError(VKM_MakeStartMark(&m_rec, VKM_MARK_INTERNAL), err);
}

void VKMCrate::syncMarksGenStartSlave(Error &err)
{
    const QSharedPointer<const VKMCrateConfig> cfg = devspecConfig();
    if (!cfg)
        return;
    const Sync &sync = cfg->syncConfig();
    // Only the external kinds are armed, each on its configured input edge through edgeCode().
    if (sync.secondMarkIsExternal())
        getError(VKM_StartSecondMark(&m_rec, edgeCode(sync.secondMarkMode())), err);
    if (err.isSuccess() && sync.startMarkIsExternal())
        getError(VKM_MakeStartMark(&m_rec, edgeCode(sync.startMarkMode())), err);
}

void VKMCrate::syncMarksGenStop(Error &err)
{
    // Start marks are switched off first, then second marks stopped, the latter only if the first
    // call succeeded.
    getError(VKM_MakeStartMark(&m_rec, VKM_MARK_OFF), err);
    if (err.isSuccess())
        getError(VKM_StopSecondMark(&m_rec), err);
}

void VKMCrate::syncMarksGenManual(Error &err)
{
    const QSharedPointer<const VKMCrateConfig> cfg = devspecConfig();
    // Acts only in Manual start-mark mode; otherwise the request does nothing and err is
    // untouched.
    if (cfg && cfg->syncConfig().startMarkMode() == Sync::StartMarkMode::Manual)
        getError(VKM_MakeStartMark(&m_rec, VKM_MARK_INTERNAL), err);
}

QSharedPointer<VKMModule> VKMCrate::module(int slot) const
{
    // Slots are numbered from 1: slot 1 is m_slots[0]; slot 0 or one past the count gives null.
    return slot >= 1 && slot <= m_slots.size() ? m_slots.at(slot - 1) : nullptr;
}

QList<QSharedPointer<VKMModule>> VKMCrate::moduleList() const
{
    QList<QSharedPointer<VKMModule>> list;
    // Empty slots are skipped; the order follows slot numbers.
    for (const QSharedPointer<VKMModule> &m : m_slots) {
        if (m)
            list.append(m);
    }
    return list;
}

QList<QSharedPointer<VKMModule>> VKMCrate::moduleList(const DeviceValidator &validator) const
{
    QList<QSharedPointer<VKMModule>> list;
    for (const QSharedPointer<VKMModule> &m : m_slots) {
        if (m && validator.deviceValid(*m))
            list.append(m);
    }
    return list;
}

QList<QSharedPointer<VKMModule>> VKMCrate::moduleList(const QStringList &names) const
{
    return moduleList(DeviceNameValidator(names));
}

void VKMCrate::clear()
{
    // Drops every module reference; module() then gives null for every slot.
    m_slots.clear();
}

void VKMCrate::updateInfo(const TVKM_CRATE_DESCR &descr, const TVKM_CRATE_STATISTIC &stat,
                          const VKMServiceInfo &svcInfo)
{
    m_svcRef.setInfo(svcInfo);
    // The device info is rebuilt from the server's description and statistics before each present
    // module receives it.
    setDeviceInfo(VKMCrateInfo(descr, stat));
    setDeviceInterface(getCrateIface(stat.iface));
    for (const QSharedPointer<VKMModule> &m : qAsConst(m_slots)) {
        if (m)
            m->updateCrateInfo(devInfo(), m_svcRef.serviceInfo());
    }
}

void VKMCrate::updateModulesInfo(const TVKM_MODULE_STATISTIC *records)
{
    if (!records)
        return;
    // records is read for each slot from 1 up to the smaller of VKM_SLOT_COUNT and m_slots.size().
    for (int slot = 1; slot <= VKM_SLOT_COUNT && slot - 1 < m_slots.size(); ++slot) {
        const uint16_t id = records[slot - 1].module_id;
        QSharedPointer<VKMModule> &entry = m_slots[slot - 1];
        if (isModuleId(id)) {
            // A module is kept while its ID is unchanged, so references to it stay valid; a new ID
            // replaces it with a freshly created module, for example slot 3 going from one ID to
            // another.
            if (!entry || entry->moduleId() != id)
                entry = VKMResolver::createModule(this, slot, id);
        } else {
            // No module in this slot: the reference is released.
            entry.reset();
        }
    }
}

void VKMCrate::updateModules(Error &err)
{
    // Opens only when needed and at the end closes only a connection opened here; an already open
    // connection stays open.
    bool openedHere = false;
    if (!isOpened()) {
        open(err);
        openedHere = err.isSuccess();
    }
    if (!err.isSuccess() || !isOpened())
        return;

    uint16_t ids[VKM_SLOT_COUNT] = {};
    // Fills the module ID of every slot; a failure leads to one reconnect and retry.
    int status = VKM_GetCrateModules(&m_rec, ids);
    if (status != 0) {
        // One reconnection: the server may have been restarted since the crate was opened.
        close();
        Error reopenErr;
        open(reopenErr);
        // If reopening fails, its error replaces the first status and the crate is left closed.
        if (reopenErr.isSuccess())
            status = VKM_GetCrateModules(&m_rec, ids);
        else
            err = reopenErr;
    }
    // The status of the last GetCrateModules call decides, whether it was the first or the retry.
    if (err.isSuccess())
        getError(status, err);
    if (err.isSuccess()) {
        // Only module_id is filled; the other fields stay zero, as updateModulesInfo() reads only
        // the ID.
        TVKM_MODULE_STATISTIC records[VKM_SLOT_COUNT];
        std::memset(records, 0, sizeof(records));
        for (int i = 0; i < VKM_SLOT_COUNT; ++i)
            records[i].module_id = ids[i];
        updateModulesInfo(records);
    }
    if (openedHere)
        close();
}

void VKMCrate::protOpen(Device::OpenFlags, Error &err)
{
    // A connection the server closed is still held by the record: release it first.
    VKM_Close(&m_rec);
    // The crate is found by its serial, sent as Latin-1, at the server's IPv4 address and TCP
    // port.
    getError(VKM_OpenCrate(&m_rec, m_svcRef.ipv4Addr(), m_svcRef.tcpPort(), m_openIface,
                           serial().toLatin1().constData()),
             err);
}

void VKMCrate::protClose(Error &err)
{
    getError(VKM_Close(&m_rec), err);
}

void VKMCrate::protConfigure(const DeviceConfig &cfg, Error &err)
{
    const auto *crateCfg = qobject_cast<const VKMCrateConfig *>(&cfg);
    // A config of another type is rejected with InvalidConfigType and nothing is sent to the
    // crate.
    if (!crateCfg) {
        err = StdErrors::InvalidConfigType();
        return;
    }
    const Sync &sync = crateCfg->syncConfig();
    // Without sync support, or with sync disabled, configuring succeeds without touching the
    // crate.
    if (!devspecInfo().supportSync() || !sync.enabled())
        return;

    // Zero-initialized, so fields not set here reach the API as 0.
    TVKM_CRATE_CONFIG rec{};
    for (int i = 0; i < Sync::doutCount; ++i)
        rec.dout_mode[i] = doutCode(sync.doutMode(i));
    rec.dout_enable = sync.doutsEnabled() ? 1 : 0;

    // Marks are stopped before the new output setup is written; the write happens only if stopping
    // succeeded.
    syncMarksGenStop(err);
    if (err.isSuccess())
        getError(VKM_Config(&m_rec, &rec), err);
}

QList<QSharedPointer<Device>> VKMCrate::protGetDevList(const QList<const DeviceRef *> &,
                                                       DevicesResolver::ResolveFlags)
{
    // The children are the present modules in slot order.
    QList<QSharedPointer<Device>> devices;
    for (const QSharedPointer<VKMModule> &m : qAsConst(m_slots)) {
        if (m)
            devices.append(m);
    }
    return devices;
}

} // namespace Kvaro
