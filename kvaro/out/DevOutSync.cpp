/*
 * Runs synchronous output generation for one device. Per-channel signal configurations are kept in
 * two tables sized from the device type. On prepare, the channels set to memory generation are
 * gathered into an OutRamSignalGenerator, which is handed to the first registered mode whose kind
 * matches the configured memory mode. A state machine steps through Idle, Prepared,
 * StartRequested, Running, UpdateRequested and StopRequested, then back to Idle. Runs without
 * memory channels go through the protOutSyncHard* hooks. While a mode is active, its signals feed
 * the status tracker.
 */
#include "kvaro/out/DevOutSync.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/DeviceInfo.h"
#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutAsyncDac.h"
#include "kvaro/out/DevOutAsyncDig.h"
#include "kvaro/out/DevOutInfo.h"
#include "kvaro/out/DevOutSyncEchoTracker.h"
#include "kvaro/out/DevOutSyncModeImpl.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/DevOutDacConverter.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

namespace {
// Moves the object returned by clone() into a shared pointer, so the table and the generators
// built from it hold the same object.
QSharedPointer<SignalConfig> shareClone(const SignalConfig &sig)
{
    return QSharedPointer<SignalConfig>(sig.clone().release());
}

// An out-of-range channel only logs a warning. For example, ch 4 with four channels gives false,
// and the caller leaves the table as it is.
template<typename T>
bool validIndex(const QVector<T> &v, int ch)
{
    if (ch >= 0 && ch < v.size())
        return true;
    qWarning("DevOutSync: channel %d outside the table of %d", ch, v.size());
    return false;
}
} // namespace

// The signal tables get one null entry per channel of the device type, with negative counts taken
// as 0. Without a device or output description the tables stay empty, and every set or clear is
// then ignored with a warning.
DevOutSync::DevOutSync(Device *device)
    : m_statusTracker(new DevOutSyncStatusTracker(device))
    , m_device(device)
{
    Device::linkOutSync<DevOutSync>();
    if (device) {
        const QSharedPointer<const DeviceConfig> cfg = device->config();
        m_config = cfg ? cfg->outSyncConfig() : nullptr;
        const DeviceTypeInfo *type = device->devTypeInfo();
        if (const DevOutInfo *out = type ? type->out() : nullptr) {
            m_dacSignals.resize(qMax(out->outDacChannelsCnt(), 0));
            m_digSignals.resize(qMax(out->outDigChannelsCnt(), 0));
        }
    }
}

// The active mode is released first so the tracker is disconnected before it is deleted. The
// registered modes are deleted here, so outSyncAddMode takes ownership of them.
DevOutSync::~DevOutSync()
{
    releaseActiveMode();
    m_gen.clear();
    qDeleteAll(m_modes);
    delete m_statusTracker;
}

void DevOutSync::outSyncDacSetGenSignal(int ch, const SignalConfig &sig, Error &err)
{
    // err is never set; a bad channel is only logged.
    Q_UNUSED(err)
    if (validIndex(m_dacSignals, ch))
        m_dacSignals[ch] = shareClone(sig);
}

void DevOutSync::outSyncDigSetGenSignal(int ch, const SignalConfig &sig, Error &err)
{
    Q_UNUSED(err)
    if (validIndex(m_digSignals, ch))
        m_digSignals[ch] = shareClone(sig);
}

void DevOutSync::outSyncDacClearGenSignal(int ch)
{
    if (validIndex(m_dacSignals, ch))
        m_dacSignals[ch].reset();
}

void DevOutSync::outSyncDigClearGenSignal(int ch)
{
    if (validIndex(m_digSignals, ch))
        m_digSignals[ch].reset();
}

// Returns the stored configuration itself, so changes made through it reach the next prepare or
// update. Returns null for a bad channel or a channel without a signal.
QSharedPointer<SignalConfig> DevOutSync::outSyncDacGenSignalMutable(int ch)
{
    return ch >= 0 && ch < m_dacSignals.size() ? m_dacSignals.at(ch) : nullptr;
}

QSharedPointer<SignalConfig> DevOutSync::outSyncDigGenSignalMutable(int ch)
{
    return ch >= 0 && ch < m_digSignals.size() ? m_digSignals.at(ch) : nullptr;
}

// A channel counts when synchronous mode and the channel are both enabled and it has a signal,
// whatever its generation mode. Without a configuration the answer is false.
bool DevOutSync::outSyncHasEnabledChannels() const
{
    if (!m_config)
        return false;
    for (int ch = 0; ch < m_dacSignals.size(); ++ch) {
        if (m_config->outDacChSyncModeEnabled(ch) && m_config->outSyncDacChEnabled(ch)
            && m_dacSignals.at(ch))
            return true;
    }
    for (int ch = 0; ch < m_digSignals.size(); ++ch) {
        if (m_config->outDigChSyncModeEnabled(ch) && m_config->outSyncDigChEnabled(ch)
            && m_digSignals.at(ch))
            return true;
    }
    return false;
}

// Requires memory generation; a missing signal does not matter here, because prepare supplies a
// constant for it.
bool DevOutSync::outSyncDacValidRamSignal(int ch) const
{
    return m_config && m_config->outDacChSyncModeEnabled(ch) && m_config->outSyncDacChEnabled(ch)
           && m_config->outSyncDacChGenMode(ch) == DevOutSyncConfig::OutSyncChGenMode::Ram;
}

bool DevOutSync::outSyncDigValidRamSignal(int ch) const
{
    return m_config && m_config->outDigChSyncModeEnabled(ch) && m_config->outSyncDigChEnabled(ch)
           && m_config->outSyncDigChGenMode(ch) == DevOutSyncConfig::OutSyncChGenMode::Ram;
}

// Connects at most once per activation, guarded by m_activeModeConnected. The tracker starts from
// "device takes data" at each activation.
void DevOutSync::connectActiveMode()
{
    if (!m_activeMode || m_activeModeConnected)
        return;
    QObject::connect(m_activeMode, &DevOutSyncModeImpl::underflowOccured, m_statusTracker,
                     &DevOutSyncStatusTracker::underflowOccured);
    QObject::connect(m_activeMode, &DevOutSyncModeImpl::errorOccured, m_statusTracker,
                     &DevOutSyncStatusTracker::setError);
    QObject::connect(m_activeMode, &DevOutSyncModeImpl::dataIntakeChanged, m_statusTracker,
                     &DevOutSyncStatusTracker::setDeviceTakesData);
    m_statusTracker->setDeviceTakesData(true);
    m_activeModeConnected = true;
}

// The mode is only forgotten, not deleted: it stays in m_modes for later runs. The tracker is
// reset whether or not it was connected.
void DevOutSync::releaseActiveMode()
{
    if (m_activeMode && m_activeModeConnected) {
        QObject::disconnect(m_activeMode, &DevOutSyncModeImpl::underflowOccured, m_statusTracker,
                            &DevOutSyncStatusTracker::underflowOccured);
        QObject::disconnect(m_activeMode, &DevOutSyncModeImpl::errorOccured, m_statusTracker,
                            &DevOutSyncStatusTracker::setError);
        QObject::disconnect(m_activeMode, &DevOutSyncModeImpl::dataIntakeChanged, m_statusTracker,
                            &DevOutSyncStatusTracker::setDeviceTakesData);
    }
    m_statusTracker->setDeviceTakesData(true);
    m_activeModeConnected = false;
    m_activeMode = nullptr;
}

// update false prepares a new run; update true hands new data to the mode already running.
// Channels are collected in ascending order into parallel lists, so index i of dacSigs, convs and
// dacChs always refers to the same channel. For example, memory channels 0 and 2 give dacChs {0,
// 2}.
void DevOutSync::internalSyncGenPrepare(bool update, Error &err)
{
    QList<QSharedPointer<SignalConfig>> dacSigs, digSigs;
    QList<int> dacChs, digChs;
    QList<const SignalConverter *> convs;
    const DevOutDacConverter *convTable = m_device ? m_device->devOutDacConverter() : nullptr;

    for (int ch = 0; ch < m_dacSignals.size(); ++ch) {
        if (!outSyncDacValidRamSignal(ch))
            continue;
        // The constant is stored in the table, so it stays as the channel's signal after this run.
        if (!m_dacSignals.at(ch)) // an enabled channel without a signal outputs 0
            m_dacSignals[ch] = QSharedPointer<SignalConfig>(new AnalogSignalConstConfig(0));
        dacSigs.append(m_dacSignals.at(ch));
        // A null slot keeps convs aligned with dacChs when a channel has no converter.
        convs.append(convTable && convTable->outDacHasConverter(ch) ? convTable->outDacConverter(ch)
                                                                    : nullptr);
        dacChs.append(ch);
    }
    for (int ch = 0; ch < m_digSignals.size(); ++ch) {
        if (!outSyncDigValidRamSignal(ch))
            continue;
        if (!m_digSignals.at(ch))
            m_digSignals[ch] = QSharedPointer<SignalConfig>(new DiscreteSignalConstConfig(false));
        digSigs.append(m_digSignals.at(ch));
        digChs.append(ch);
    }

    // With no memory channels and update true but no active mode, the code falls through to
    // success and changes nothing.
    if (dacSigs.isEmpty() && digSigs.isEmpty()) {
        if (update && m_activeMode) {
            // The running mode would keep playing its old data: a run that loses every memory
            // channel must be restarted, as one that gains its first must.
            err = StdErrors::OutGenInvalidState();
            return;
        }
        // Hardware generators only: no data source and no mode.
        if (!update)
            m_gen.clear();
        return;
    }

    if (!m_activeMode) {
        if (update) {
            // A hardware-only run has no mode to take memory data; it must be restarted.
            err = StdErrors::OutGenInvalidState();
            return;
        }
        // The first registered mode whose kind equals the configured memory mode is chosen.
        // Without a configuration none matches, and UnsupportedOutSyncMode is reported.
        for (DevOutSyncModeImpl *mode : qAsConst(m_modes)) {
            if (m_config && mode->outSyncMode() == m_config->outSyncRamMode()) {
                m_activeMode = mode;
                break;
            }
        }
        if (!m_activeMode) {
            err = StdErrors::UnsupportedOutSyncMode();
            return;
        }
    }

    QSharedPointer<OutRamSignalGenerator> gen(
        new OutRamSignalGenerator(dacSigs, dacChs, convs, digSigs, digChs));
    // applyPresets reads the first frame from the generator, so genSignalsInit() below restarts it
    // from the first sample before it is handed over.
    m_activeMode->outSyncModeImplSigSet(gen, err);
    if (!update && err.isSuccess())
        applyPresets(*gen, err);
    if (!err.isSuccess())
        return;
    gen->genSignalsInit();
    if (update) {
        m_activeMode->outSyncModeImplSigUpdateRequest(gen, err);
    } else {
        // The tracker is connected only after a successful start prepare.
        m_activeMode->outSyncModeImplStartPrepare(gen, err);
        if (err.isSuccess())
            connectActiveMode();
    }
    // On failure the previous generator is kept.
    if (err.isSuccess())
        m_gen = gen;
}

// Writes each memory channel's configured start value through the asynchronous outputs before the
// run. It does nothing unless the device type supports presets and a configuration is set. One
// frame is generated to learn the first samples.
void DevOutSync::applyPresets(OutRamSignalGenerator &gen, Error &err)
{
    const DeviceTypeInfo *type = m_device ? m_device->devTypeInfo() : nullptr;
    const DevOutInfo *info = type ? type->out() : nullptr;
    if (!info || !info->outSyncPresetSupport() || !m_config)
        return;

    gen.genSignalsInit();
    QVector<double> dac;
    QVector<unsigned> dig;
    gen.genNextData(1, dac, dig, err);
    if (!err.isSuccess())
        return;

    if (DevOutAsyncDac *asyncDac = m_device->devOutAsyncDac()) {
        // The loop stops at the first failed write.
        for (int i = 0; i < gen.dacChannels().size() && err.isSuccess(); ++i) {
            const int ch = gen.dacChannels().at(i);
            const DevOutSyncConfig::DacPreset preset = m_config->outSyncDacPreset(ch);
            switch (preset.type) {
            case DevOutSyncConfig::PresetType::First: {
                // The frame holds the converted sample and the asynchronous output converts
                // again; with a converter the raw first sample is taken so that it is converted
                // once.
                double value = dac.at(i);
                if (gen.dacConverters().at(i)) {
                    if (auto g = gen.dacSignals().at(i)->createAnalogGenerator()) {
                        g->signalGenInit();
                        value = g->signalGenNextPoint();
                    }
                }
                asyncDac->outAsyncDac(ch, value, err);
                break;
            }
            // The special value goes through outAsyncDac, which applies the channel's converter.
            case DevOutSyncConfig::PresetType::SpecVal:
                asyncDac->outAsyncDac(ch, preset.value, err);
                break;
            case DevOutSyncConfig::PresetType::NotChange:
                break;
            }
        }
    }
    if (!err.isSuccess())
        return;

    // All digital presets are merged into one write. mask marks the lines to set, and ~mask is
    // passed as keepMask so the other lines keep their state. For example, channel 1 as First with
    // frame word 0010 and channel 3 as SpecVal 0 give value 0010, mask 1010 and keepMask ~1010.
    DevOutAsyncDig *asyncDig = m_device->devOutAsyncDig();
    if (asyncDig && !gen.digChannels().isEmpty()) {
        unsigned value = 0, mask = 0;
        // With no digital word in the frame, First presets write 0.
        const unsigned frameWord = dig.isEmpty() ? 0u : dig.at(0);
        for (int ch : gen.digChannels()) {
            // The channel number taken modulo 32 gives the bit: ch 3 gives 1000.
            const unsigned bit = 1u << (static_cast<unsigned>(ch) % 32u);
            const DevOutSyncConfig::DigPreset preset = m_config->outSyncDigPreset(ch);
            switch (preset.type) {
            case DevOutSyncConfig::PresetType::First:
                value |= frameWord & bit;
                mask |= bit;
                break;
            case DevOutSyncConfig::PresetType::SpecVal:
                if (preset.value != 0)
                    value |= bit;
                mask |= bit;
                break;
            case DevOutSyncConfig::PresetType::NotChange:
                break;
            }
        }
        if (mask != 0)
            asyncDig->outAsyncDigAll(value, ~mask, err);
    }
}

// Refuses while a run is in progress. Any leftover mode is released so the mode is chosen afresh.
// The hardware generators are updated only after the memory part succeeded, and the state becomes
// Prepared only when both succeed.
void DevOutSync::outSyncGenPrepare(Error &err)
{
    if (outSyncGenRunning()) {
        err = StdErrors::OutGenRunning();
        return;
    }
    releaseActiveMode();
    internalSyncGenPrepare(false, err);
    if (err.isSuccess())
        protOutSyncHardGenUpdate(err);
    if (err.isSuccess())
        m_state = OutSyncGenState::Prepared;
}

// From Idle, the generator is prepared first. Echo tracking starts before the mode so the first
// samples are tracked.
void DevOutSync::outSyncGenStartRequest(Error &err)
{
    if (m_state == OutSyncGenState::Idle) {
        outSyncGenPrepare(err);
        if (!err.isSuccess())
            return;
    }
    if (m_state != OutSyncGenState::Prepared) {
        err = m_state == OutSyncGenState::Running ? StdErrors::OutGenRunning()
                                                  : StdErrors::OutGenInvalidState();
        return;
    }
    if (m_config && m_config->outSyncEchoEnabled()) {
        if (DevOutSyncEchoTracker *echo = m_device ? m_device->devOutSyncEchoTracker() : nullptr)
            echo->outSyncEchoTrackStart(err);
    }
    if (err.isSuccess()) {
        if (m_activeMode)
            m_activeMode->outSyncModeImplStartRequest(err);
        else
            protOutSyncHardOnlyGenStartRequest(err);
    }
    // Any failure leaves the state at Idle, and a successful prepare is then undone.
    m_state = err.isSuccess() ? OutSyncGenState::StartRequested : OutSyncGenState::Idle;
}

// Returns false while the start is still pending; once the start is done, the state moves to
// Running.
bool DevOutSync::startWaitStep(unsigned toutMs, Error &err)
{
    const bool done = m_activeMode ? m_activeMode->outSyncModeImplStartWaitDone(toutMs, err)
                                   : protOutSyncHardOnlyGenStartWaitDone(toutMs, err);
    if (!done || !err.isSuccess())
        return false;
    m_state = OutSyncGenState::Running;
    return true;
}

// From Idle or Prepared the start is requested here first; from UpdateRequested or StopRequested
// that request fails with OutGenInvalidState.
bool DevOutSync::outSyncGenStartWaitDone(unsigned toutMs, Error &err)
{
    if (m_state == OutSyncGenState::Running)
        return true;
    if (m_state != OutSyncGenState::StartRequested) {
        outSyncGenStartRequest(err);
        if (!err.isSuccess())
            return false;
    }
    if (m_state == OutSyncGenState::StartRequested)
        return startWaitStep(toutMs, err);
    err = StdErrors::OutGenInvalidState();
    return false;
}

// Blocking start. If the wait fails or times out, the run is stopped with a separate Error so a
// stop failure cannot replace the cause. A timeout without an error is reported as
// OutGenStartTimeout.
void DevOutSync::outSyncGenStart(Error &err)
{
    outSyncGenStartRequest(err);
    if (!err.isSuccess())
        return;
    if (!outSyncGenStartWaitDone(startWaitToutMs, err)) {
        Error stopErr;
        outSyncGenStop(stopErr);
        if (err.isSuccess())
            err = StdErrors::OutGenStartTimeout();
    }
}

// A generator that is not running is started instead, so an update from Idle or Prepared begins a
// run.
void DevOutSync::outSyncGenUpdateRequest(Error &err)
{
    if (m_state != OutSyncGenState::Running) {
        outSyncGenStartRequest(err);
        return;
    }
    internalSyncGenPrepare(true, err);
    if (err.isSuccess())
        m_state = OutSyncGenState::UpdateRequested;
}

// In StartRequested, the update was turned into a start, so the start wait runs. Any other state
// returns false without setting err.
bool DevOutSync::outSyncGenUpdateWaitDone(unsigned toutMs, Error &err)
{
    if (m_state == OutSyncGenState::UpdateRequested) {
        // A hardware-only run has nothing to switch: only the generator settings are applied.
        if (m_activeMode && !m_activeMode->outSyncModeImplSigUpdateWaitDone(toutMs, err))
            return false;
        if (!err.isSuccess())
            return false;
        m_state = OutSyncGenState::Running;
        // Hardware generator settings are applied only after the memory data has switched.
        protOutSyncHardGenUpdate(err);
        return err.isSuccess();
    }
    if (m_state == OutSyncGenState::StartRequested)
        return startWaitStep(toutMs, err);
    return false;
}

void DevOutSync::outSyncGenUpdate(Error &err)
{
    outSyncGenUpdateRequest(err);
    if (!err.isSuccess())
        return;
    bool done = false;
    if (m_state == OutSyncGenState::UpdateRequested)
        done = outSyncGenUpdateWaitDone(updateWaitToutMs, err);
    else if (m_state == OutSyncGenState::StartRequested)
        done = outSyncGenStartWaitDone(updateWaitToutMs, err);
    // Not finished and no error means the wait ran out.
    if (!done && err.isSuccess())
        err = StdErrors::OutGenUpdateTimeout();
}

// Idle, Prepared and StopRequested are ignored. If the request fails, the state stays as it was.
void DevOutSync::outSyncGenStopRequest(unsigned toutMs, Error &err)
{
    if (m_state != OutSyncGenState::StartRequested && m_state != OutSyncGenState::Running
        && m_state != OutSyncGenState::UpdateRequested)
        return;
    if (m_activeMode)
        m_activeMode->outSyncModeImplStopRequest(toutMs, err);
    else
        protOutSyncHardOnlyGenStop(toutMs, err);
    if (err.isSuccess())
        m_state = OutSyncGenState::StopRequested;
}

// Uses the class's default stop timeout.
void DevOutSync::outSyncGenStopRequest(Error &err)
{
    outSyncGenStopRequest(defaultStopToutMs, err);
}

void DevOutSync::outSyncGenStop(Error &err)
{
    if (m_state == OutSyncGenState::StartRequested || m_state == OutSyncGenState::Running
        || m_state == OutSyncGenState::UpdateRequested)
        outSyncGenStopRequest(defaultStopToutMs, err);
    // An earlier StopRequested skips the request and goes straight to finishing. Idle and Prepared
    // return without change.
    if (!err.isSuccess() || m_state != OutSyncGenState::StopRequested)
        return;
    finishStop(err);
}

// Whatever the errors, the run ends here: the generator is cleared and the state returns to Idle.
// An echo-tracking stop error is merged into err through update().
void DevOutSync::finishStop(Error &err)
{
    if (m_activeMode) {
        m_activeMode->outSyncModeImplStopWait(err);
        releaseActiveMode();
    }
    if (m_config && m_config->outSyncEchoEnabled()) {
        if (DevOutSyncEchoTracker *echo = m_device ? m_device->devOutSyncEchoTracker() : nullptr) {
            Error echoErr;
            echo->outSyncEchoTrackStop(echoErr);
            err.update(echoErr);
        }
    }
    m_gen.clear();
    m_state = OutSyncGenState::Idle;
}

// Stops with timeout 0 and finishes even if the stop request fails; both errors end up in err.
void DevOutSync::outSyncGenAbandon(Error &err)
{
    if (m_state == OutSyncGenState::Idle || m_state == OutSyncGenState::Prepared)
        return;
    if (m_state != OutSyncGenState::StopRequested) {
        if (m_activeMode)
            m_activeMode->outSyncModeImplStopRequest(0, err);
        else
            protOutSyncHardOnlyGenStop(0, err);
    }
    Error finishErr;
    finishStop(finishErr);
    err.update(finishErr);
}

// Every state declared at or after StartRequested counts as running, so the enum order decides
// which states block a new prepare.
bool DevOutSync::outSyncGenRunning() const
{
    return m_state >= OutSyncGenState::StartRequested;
}

int DevOutSync::outSyncCycleSize() const
{
    // Only a cycle mode has a cycle size; 0 otherwise, or when Idle.
    const auto *cycle = qobject_cast<const DevOutSyncModeImplCycle *>(m_activeMode);
    return cycle && m_state != OutSyncGenState::Idle ? cycle->cycleSize() : 0;
}

// Null and already-registered modes are ignored.
void DevOutSync::outSyncAddMode(DevOutSyncModeImpl *mode)
{
    if (mode && !m_modes.contains(mode))
        m_modes.append(mode);
}

// Not owned; a null configuration makes every channel invalid for memory generation.
void DevOutSync::outSyncUpdateConfig(const DevOutSyncConfig *config)
{
    m_config = config;
}

// Existing signals keep their channel when it is still in range. Entries beyond the new count are
// dropped, and new entries are null.
void DevOutSync::outSyncUpdateInfo(const DeviceInfo &info)
{
    const DevOutInfo *out = info.type() ? info.type()->out() : nullptr;
    m_dacSignals.resize(out ? qMax(out->outDacChannelsCnt(), 0) : 0);
    m_digSignals.resize(out ? qMax(out->outDigChannelsCnt(), 0) : 0);
}

// Default hooks report NoEnabledChannels, so without overrides a run needs at least one memory
// channel.
void DevOutSync::protOutSyncHardOnlyGenStartRequest(Error &err)
{
    err = StdErrors::NoEnabledChannels();
}

bool DevOutSync::protOutSyncHardOnlyGenStartWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    err = StdErrors::NoEnabledChannels();
    return false;
}

// By default there are no hardware generators to update.
void DevOutSync::protOutSyncHardGenUpdate(Error &err)
{
    Q_UNUSED(err)
}

void DevOutSync::protOutSyncHardOnlyGenStop(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    err = StdErrors::NoEnabledChannels();
}

} // namespace Kvaro
