/*
 * Runs the shared part of every device's lifecycle. open, close and configure call the concrete
 * device's protOpen, protClose and protConfigure hooks and log each outcome through logResult. The
 * steps that belong to the synchronous output controller and the DAC value converter go through
 * static atomic function pointers, which linkOutSync and linkOutDacConverter fill in; while a
 * pointer is empty, its step is skipped with a warning. configure prepares a private copy under
 * the device lock and, only once the hook accepts it, swaps it into m_cfg under the narrower
 * pointer lock that config() also takes.
 */
#include "kvaro/core/Device.h"

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceInterface.h"
#include "kvaro/core/DeviceRef.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"

#include <QMutexLocker>

namespace Kvaro {

// Null until the capability class links itself; each use loads the pointer once into a local, so
// the call and the null check see the same value.
std::atomic<Device::OutSyncGenStop> Device::s_outSyncGenStop{nullptr};
std::atomic<Device::OutSyncUpdateConfig> Device::s_outSyncUpdateConfig{nullptr};
std::atomic<Device::OutSyncUpdateInfo> Device::s_outSyncUpdateInfo{nullptr};
std::atomic<Device::OutDacConverterUpdateInfo> Device::s_outDacConverterUpdateInfo{nullptr};

namespace {
void registerMetaTypes()
{
    // The function-local static runs the registration once, on the first device constructed, and
    // C++ makes that initialisation thread-safe; later calls only read the flag.
    static const bool done = [] {
        Error::registerType();
        qRegisterMetaType<QSharedPointer<const DeviceConfig>>("QSharedPointer<const DeviceConfig>");
        qRegisterMetaType<Device::OpStatus>("Kvaro::Device::OpStatus");
        return true;
    }();
    Q_UNUSED(done)
}

// A capability accessor returned an interface whose class never linked itself (see linkOutSync):
// a programming error, reported without stopping the operation.
void warnUnlinked(const char *what)
{
    qWarning("Kvaro::Device: %s is not linked; the call is skipped", what);
}
} // namespace

// m_info holds a clone, so the caller's info may go away after construction, while iface is kept
// by address and must outlive the device.
Device::Device(DeviceConfig *cfg, const DeviceInfo &info, const DeviceInterface &iface,
               QObject *parent)
    : QObject(parent)
    , m_cfg(cfg)
    , m_info(info.clone())
    , m_iface(&iface)
{
    if (m_cfg)
        m_cfg->update();
    registerMetaTypes();
}

Device::~Device() = default;

QString Device::location() const
{
    return QString();
}

QString Device::devStr() const
{
    const QString sn = serial();
    // With modification name "M" and serial "42" this gives "M, 42"; with an empty serial it gives
    // just "M".
    return sn.isEmpty() ? modificationName() : modificationName() + QStringLiteral(", ") + sn;
}

QString Device::devStrFull() const
{
    const QString loc = location();
    const QString str = devStr();
    // With location "L" the result of the example above becomes "M, 42 (L)".
    return loc.isEmpty() ? str : str + QStringLiteral(" (%1)").arg(loc);
}

bool Device::checkConnection() const
{
    return isOpened();
}

DeviceRef *Device::createRef() const
{
    // A new heap object on every call; the caller must delete it.
    return new DeviceRef(*m_info, iface());
}

bool Device::devInfoValid() const
{
    // Only the serial decides, so an identity that has a type but an empty serial counts as
    // invalid.
    return !serial().isEmpty();
}

DevicesResolver *Device::childResolver()
{
    return nullptr;
}

// Null here; close, configure and setDeviceInfo reach the output controller only when a concrete
// device overrides this accessor.
DevOutSync *Device::devOutSync()
{
    return nullptr;
}

DevOutSyncEchoTracker *Device::devOutSyncEchoTracker()
{
    return nullptr;
}

DevOutAsyncDac *Device::devOutAsyncDac()
{
    return nullptr;
}

DevOutAsyncDig *Device::devOutAsyncDig()
{
    return nullptr;
}

DevOutDacConverter *Device::devOutDacConverter()
{
    // As with devOutSync(), setDeviceInfo tells the converter only when an override returns one.
    return nullptr;
}

DevAdc *Device::devAdc()
{
    return nullptr;
}

DevAdcTare *Device::devAdcTare()
{
    return nullptr;
}

DevInAsyncDig *Device::devInAsyncDig()
{
    return nullptr;
}

DevTedsAccess *Device::devTedsAccess()
{
    return nullptr;
}

DevSyncMarksGen *Device::devSyncMarksGen()
{
    return nullptr;
}

DevSyncMarksRecv *Device::devSyncMarkRecv()
{
    return nullptr;
}

const DeviceTypeInfo *Device::devTypeInfo() const
{
    return m_info->type();
}

QString Device::name() const
{
    // devTypeInfo() is used without a null check, so the identity must carry a type.
    return devTypeInfo()->deviceTypeName();
}

QString Device::modificationName() const
{
    return devTypeInfo()->deviceModificationName();
}

QString Device::serial() const
{
    return m_info->serial();
}

QSharedPointer<const DeviceConfig> Device::config() const
{
    // Only the pointer lock is taken, so this does not wait for a configure() whose hook is
    // running under m_lock; the caller gets its own reference to whichever configuration was
    // current.
    QMutexLocker ptrLocker(&m_cfgPtrLock);
    return m_cfg;
}

void Device::open(Error &err)
{
    open(OpenFlags(), err);
}

void Device::open(OpenFlags flags, Error &err)
{
    // An already open device returns with err untouched.
    if (isOpened())
        return;
    protOpen(flags, err);
    // The result is logged before the clean-up close, so the log shows the hook's own open error.
    logResult(err, QT_TR_NOOP("Device opened successfully"), QT_TR_NOOP("Device open error"));
    if (!err.isSuccess() && !flags.testFlag(OpenFlag::KeepOpenOnError)) {
        // Clean-up: a failing close must not hide why the open failed.
        Error closeErr;
        protClose(closeErr);
        err.update(closeErr);
    }
}

void Device::close(Error &err)
{
    if (!isOpened())
        return;
    // Only a device whose devOutSync() is non-null has generation to stop; the stop writes into
    // the caller's err.
    if (DevOutSync *sync = devOutSync()) {
        if (const OutSyncGenStop stop = s_outSyncGenStop.load())
            stop(*sync, err);
        else
            warnUnlinked("DevOutSync");
    }
    // The hardware is released whatever the stop reported; the first failure is the one kept.
    Error closeErr;
    protClose(closeErr);
    err.update(closeErr);
    logResult(err, QT_TR_NOOP("Device closed successfully"), QT_TR_NOOP("Device close error"));
}

void Device::close()
{
    // The local error is dropped once close() has logged it.
    Error err;
    close(err);
}

void Device::configure(const DeviceConfig &cfg, Error &err)
{
    // clone() is virtual, so the copy has the caller's concrete class; a null clone is refused
    // before any lock is taken.
    QSharedPointer<DeviceConfig> copy(cfg.clone());
    if (!copy) {
        qWarning("Kvaro::Device::configure: %s gave no copy of its configuration",
                 qUtf8Printable(cfg.configDevTypeName()));
        // Nothing was applied: success here would let the caller start on the old settings.
        err = StdErrors::InvalidConfigType();
        logResult(err, QT_TR_NOOP("Device configuration done successfully"),
                  QT_TR_NOOP("Device configuration error"));
        return;
    }
    QSharedPointer<DeviceConfig> previous;
    {
        QMutexLocker locker(&m_lock);
        // The parent link, type, device and derived values are set on the copy before
        // protConfigure sees it, so the hook checks a fully prepared configuration.
        if (m_parentCfg)
            copy->setParentConfig(m_parentCfg.data());
        // The current configuration always describes the device as it is now, whatever
        // modification the caller's document was made for.
        copy->updateDevTypeInfo(m_info->type());
        copy->updateDevice(this);
        copy->update();
        protConfigure(*copy, err);
        if (err.isSuccess()) {
            {
                // The nested lock covers only the swap; the old pointer is parked in previous so
                // that its release happens after both locks are gone.
                QMutexLocker ptrLocker(&m_cfgPtrLock);
                previous = m_cfg;
                m_cfg = copy;
            }
            // The output controller gets the new settings while m_lock is still held, so a
            // concurrent configure cannot slip its own update in between.
            if (DevOutSync *sync = devOutSync()) {
                if (const OutSyncUpdateConfig updateCfg = s_outSyncUpdateConfig.load())
                    updateCfg(*sync, copy->outSyncConfig());
                else
                    warnUnlinked("DevOutSync");
            }
        }
    }
    // The replaced configuration (or the refused copy) goes away outside the lock.
    previous.reset();
    logResult(err, QT_TR_NOOP("Device configuration done successfully"),
              QT_TR_NOOP("Device configuration error"));
    // copy is emitted, not m_cfg, so the signal carries the configuration this call applied even
    // if another configure has replaced it since.
    if (err.isSuccess())
        emit configChanged(copy);
}

void Device::setDeviceInfo(const DeviceInfo &info)
{
    QMutexLocker locker(&m_lock);
    // reset() destroys the previous identity at once, so a reference from devInfo() must not be
    // kept across this call.
    m_info.reset(info.clone());
    // m_cfg is changed in place, so holders of the pointer from config() see the new type as well.
    if (m_cfg)
        m_cfg->updateDevTypeInfo(m_info->type());
    if (DevOutSync *sync = devOutSync()) {
        if (const OutSyncUpdateInfo updateInfo = s_outSyncUpdateInfo.load())
            updateInfo(*sync, *m_info);
        else
            warnUnlinked("DevOutSync");
    }
    if (DevOutDacConverter *conv = devOutDacConverter()) {
        if (const OutDacConverterUpdateInfo updateInfo = s_outDacConverterUpdateInfo.load())
            updateInfo(*conv, *m_info);
        else
            warnUnlinked("DevOutDacConverter");
    }
}

void Device::setDeviceInterface(const DeviceInterface &iface)
{
    QMutexLocker locker(&m_lock);
    // Stored atomically so that iface() can read it without the lock.
    m_iface.store(&iface);
}

void Device::sendOpProgess(OpStatus status, QString descr, int done, int size, Error err)
{
    emit opProgress(status, descr, done, size, err);
}

void Device::setParentConfig(QSharedPointer<const DeviceConfig> cfg)
{
    QMutexLocker locker(&m_lock);
    // The shared pointer keeps the parent's configuration alive behind the raw pointer given to
    // m_cfg; configure() gives the same pointer to each later copy.
    m_parentCfg = cfg;
    if (m_cfg)
        m_cfg->setParentConfig(m_parentCfg.data());
}

void Device::logResult(const Error &err, const char *okText, const char *errText)
{
    // okText and errText are untranslated strings marked with QT_TR_NOOP; tr() translates them
    // here in this class's context.
    if (err.isSuccess())
        Log::instance().report(LogLevel::Detail, tr(okText), this);
    else
        Log::instance().report(LogLevel::Error, tr(errText), this, err);
}

} // namespace Kvaro
