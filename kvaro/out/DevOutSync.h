#pragma once

#include "kvaro/core/Error.h"
#include "kvaro/out/DevOutSyncConfig.h"

#include <QList>
#include <QSharedPointer>
#include <QVector>

namespace Kvaro {

class Device;
class DeviceInfo;
class DevOutSyncModeImpl;
class DevOutSyncStatusTracker;
class OutRamSignalGenerator;
class SignalConfig;

// The synchronous (clocked) output interface of a device: the signal of every DAC channel and
// digital line, and the prepare / start / update / stop state machine. The device class derives
// from it, registers its cycle and stream modes and implements the hardware-only hooks.
// Threads: every operation runs on the thread that owns the device. The stream worker never calls
// into this class; its reports reach the status tracker queued.
class DevOutSync
{
public:
    enum class OutSyncGenState {
        Idle = 0,           // nothing prepared
        Prepared = 1,       // data source built and handed to the mode; device not started
        StartRequested = 2, // start sent, completion not yet confirmed
        Running = 3,
        UpdateRequested = 4, // running, new signals handed to the device
        StopRequested = 5
    };

    static const unsigned defaultStopToutMs = 30000;
    static const unsigned startWaitToutMs = 5000;
    static const unsigned updateWaitToutMs = 25000;

    // Takes the output configuration of device's current configuration (if any) and starts idle
    // without signals.
    explicit DevOutSync(Device *device);
    virtual ~DevOutSync();
    DevOutSync(const DevOutSync &) = delete;
    DevOutSync &operator=(const DevOutSync &) = delete;

    // --- Signal set-up: any state; takes effect at the next preparation or update.
    // Stores a clone of sig; err is never set.
    void outSyncDacSetGenSignal(int ch, const SignalConfig &sig, Error &err);
    void outSyncDigSetGenSignal(int ch, const SignalConfig &sig, Error &err);
    void outSyncDacClearGenSignal(int ch);
    void outSyncDigClearGenSignal(int ch);
    // The stored parameter set itself (null when none), for editing in place.
    QSharedPointer<SignalConfig> outSyncDacGenSignalMutable(int ch);
    QSharedPointer<SignalConfig> outSyncDigGenSignalMutable(int ch);
    bool outSyncHasEnabledChannels() const;
    // Sync mode enabled, channel enabled, and played from memory.
    bool outSyncDacValidRamSignal(int ch) const;
    bool outSyncDigValidRamSignal(int ch) const;

    // --- Generation control.
    void outSyncGenPrepare(Error &err);
    void outSyncGenStartRequest(Error &err);
    bool outSyncGenStartWaitDone(unsigned toutMs, Error &err);
    void outSyncGenStart(Error &err);
    void outSyncGenUpdateRequest(Error &err);
    bool outSyncGenUpdateWaitDone(unsigned toutMs, Error &err);
    void outSyncGenUpdate(Error &err);
    void outSyncGenStopRequest(unsigned toutMs, Error &err);
    void outSyncGenStopRequest(Error &err);
    void outSyncGenStop(Error &err);
    // Ends the run on this side when the device can no longer be reached (its connection is
    // gone), where a stop request could only fail and leave the run in place: the device's stop
    // hooks are tried once with no wait, a stream worker is joined, and the state becomes 0
    // whatever they report. err gets what they reported.
    void outSyncGenAbandon(Error &err);
    // True from the start request until the stop has completed.
    bool outSyncGenRunning() const;
    OutSyncGenState outSyncGenState() const { return m_state; }

    // Consumers of generation status (underflow, errors inside a run) connect to it.
    DevOutSyncStatusTracker *outSyncStatusTracker() const { return m_statusTracker; }
    // The mode of the current run; null between runs and for hardware-only runs.
    DevOutSyncModeImpl *outSyncActiveMode() const { return m_activeMode; }
    // Frames in the cycle that the current cycle-mode run repeats (after its preparation, until
    // its stop); 0 for stream and hardware-only runs and between runs. Each signal's frequency in
    // that cycle is its realSignalFreq() (outSyncDacGenSignalMutable(ch)).
    int outSyncCycleSize() const;
    // The data source of the current run; null between runs and for hardware-only runs.
    QSharedPointer<OutRamSignalGenerator> outSyncGenerator() const { return m_gen; }
    // The device's current synchronous output configuration, or null.
    const DevOutSyncConfig *outSyncConfig() const { return m_config; }

    // --- Device-side set-up.
    // Takes ownership; the first registered mode of the configured kind is used.
    void outSyncAddMode(DevOutSyncModeImpl *mode);
    void outSyncUpdateConfig(const DevOutSyncConfig *config);
    // Resizes the signal tables to the output channel counts of info's type; new slots are empty.
    void outSyncUpdateInfo(const DeviceInfo &info);

protected:
    // Hooks for runs in which no channel plays from memory (only hardware generators).
    virtual void protOutSyncHardOnlyGenStartRequest(Error &err);
    virtual bool protOutSyncHardOnlyGenStartWaitDone(unsigned toutMs, Error &err);
    // Applies the hardware generator settings; called after every preparation and every
    // completed signal update.
    virtual void protOutSyncHardGenUpdate(Error &err);
    virtual void protOutSyncHardOnlyGenStop(unsigned toutMs, Error &err);

private:
    void internalSyncGenPrepare(bool update, Error &err);
    void applyPresets(OutRamSignalGenerator &gen, Error &err);
    bool startWaitStep(unsigned toutMs, Error &err);
    void connectActiveMode();
    void releaseActiveMode();
    // After a stop request: the mode's stop wait, the echo tracking's end, state 0.
    void finishStop(Error &err);

    const DevOutSyncConfig *m_config = nullptr; // not owned; replaced by outSyncUpdateConfig
    QVector<QSharedPointer<SignalConfig>> m_dacSignals; // one slot per DAC channel
    QVector<QSharedPointer<SignalConfig>> m_digSignals; // one slot per digital line
    QList<DevOutSyncModeImpl *> m_modes;                // owned
    DevOutSyncModeImpl *m_activeMode = nullptr;         // one of m_modes
    bool m_activeModeConnected = false;                 // its signals go to the status tracker
    QSharedPointer<OutRamSignalGenerator> m_gen;
    DevOutSyncStatusTracker *m_statusTracker; // owned
    Device *m_device;                         // not owned: the device owns this object
    OutSyncGenState m_state = OutSyncGenState::Idle;
};

} // namespace Kvaro
