/*
 * Module device that moves words through the connection its concrete subclass returns from
 * channel(), turning crate API statuses into errors and word counts and reporting moved words to
 * an optional tracker. At construction it copies the crate's service reference and builds a crate
 * reference. It follows the crate's configuration as its parent configuration, and a refresh can
 * replace both identities.
 */
#include "kvaro/vkm/VKMModule.h"

#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceInterfaces.h"
#include "kvaro/vkm/VKMApiError.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMCrateRef.h"
#include "kvaro/vkm/VKMModuleRawWordsTracker.h"
#include "kvaro/vkm/VKMModuleRef.h"
#include "kvaro/vkm/VKMServiceInfo.h"

namespace Kvaro {

namespace {

std::unique_ptr<VKMCrateRef> crateRefOf(const VKMCrate *crate)
{
    // createRef() hands over a new object. It is kept if it is a VKMCrateRef; otherwise it is
    // deleted when ref goes out of scope and replaced by one built from the crate's info, link and
    // server.
    std::unique_ptr<DeviceRef> ref(crate->createRef());
    if (auto *crateRef = dynamic_cast<VKMCrateRef *>(ref.get())) {
        ref.release();
        return std::unique_ptr<VKMCrateRef>(crateRef);
    }
    return std::make_unique<VKMCrateRef>(crate->devInfo(), crate->iface(), &crate->serviceRef());
}

} // namespace

VKMModule::VKMModule(VKMCrate *crate, int slot, quint32 moduleId, DeviceConfig *cfg,
                     const DeviceInfo &info, QObject *parent)
    : Device(cfg, info, DeviceInterfaces::vkmModule(), parent)
    , m_svcRef(crate->serviceRef())
    , m_crateRef(crateRefOf(crate))
    , m_slot(slot)
    , m_moduleId(moduleId)
{
    // The connection follows later crate configuration changes and ends when either object is
    // destroyed; the call below sets the current configuration now.
    connect(crate, &Device::configChanged, this, &VKMModule::setParentConfig);
    setParentConfig(crate->config());
}

VKMModule::~VKMModule() = default;

QString VKMModule::location() const
{
    return tr("Slot %1").arg(m_slot);
}

DeviceRef *VKMModule::createRef() const
{
    return new VKMModuleRef(devInfo(), *m_crateRef, m_slot);
}

int VKMModule::vkmRawWordsReceive(quint32 *words, quint32 *marks, quint32 size, quint32 toutMs)
{
    return VKM_Recv(channel(), words, marks, size, toutMs);
}

int VKMModule::vkmRawWordsSend(const quint32 *words, quint32 size, quint32 toutMs)
{
    return VKM_Send(channel(), words, size, toutMs);
}

QString VKMModule::errorString(int code) const
{
    return VKMApiError::text(code);
}

void VKMModule::getError(int code, Error &err) const
{
    if (code != 0)
        VKMApiError::check(code, errorString(code), err);
}

void VKMModule::rawWordsWithMraksReceive(quint32 *words, quint32 *marks, int size, quint32 toutMs,
                                         int &count, Error &err)
{
    // A size of 0 or less makes no API call and yields count 0 without an error.
    const int res = size > 0 ? vkmRawWordsReceive(words, marks, quint32(size), toutMs) : 0;
    if (res < 0) {
        count = 0;
        getError(res, err);
        return;
    }
    // Clamps to the buffer: size 100 with a result of 120 gives count 100, so the tracker never
    // reads past the buffer.
    count = qMin(res, qMax(size, 0));
    if (m_tracker)
        m_tracker->rawWordsReceived(words, marks, count);
}

void VKMModule::rawWordsSend(const quint32 *words, int size, quint32 toutMs, int &count, Error &err)
{
    const int res = size > 0 ? vkmRawWordsSend(words, quint32(size), toutMs) : 0;
    if (res < 0) {
        count = 0;
        getError(res, err);
        return;
    }
    count = qMin(res, qMax(size, 0));
    if (m_tracker)
        m_tracker->rawWordsSent(words, count);
}

void VKMModule::updateCrateInfo(const DeviceInfo &crateInfo, const VKMServiceInfo &svcInfo)
{
    m_crateRef->setInfo(crateInfo);
    m_svcRef.setInfo(svcInfo);
    // The crate reference carries its own copy of the server reference as its parent.
    m_crateRef->setServiceRef(m_svcRef);
}

} // namespace Kvaro
