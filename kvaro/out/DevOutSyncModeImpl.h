#pragma once

#include "kvaro/core/Error.h"
#include "kvaro/out/DevOutSyncConfig.h"

#include <QObject>
#include <QSharedPointer>

namespace Kvaro {

class Device;
class OutRamSignalGenerator;

// How samples reach the device in one synchronous generation mode (cycle or stream). Owned by the
// device's DevOutSync, which drives it. Threads: every operation runs on the thread that owns the
// device; the signals are emitted on that thread too (the stream mode forwards its worker's
// reports there).
class DevOutSyncModeImpl : public QObject
{
    Q_OBJECT

public:
    explicit DevOutSyncModeImpl(Device *device);
    ~DevOutSyncModeImpl() override;

    Device *device() const { return m_device; }
    // The device's current synchronous output configuration, or null.
    const DevOutSyncConfig *outSyncConfig() const;
    // The configuration's generation rate in Hz, 0 without configuration.
    double outSyncGenFreq() const;

    virtual DevOutSyncConfig::OutSyncRamMode outSyncMode() const = 0;
    // Fixes the real frequency and rate of every signal of gen.
    virtual void outSyncModeImplSigSet(QSharedPointer<OutRamSignalGenerator> &gen, Error &err) = 0;
    // Loads or pre-sends the first data.
    virtual void outSyncModeImplStartPrepare(QSharedPointer<OutRamSignalGenerator> &gen, Error &err)
        = 0;
    virtual void outSyncModeImplStartRequest(Error &err) = 0;
    // True when the start has completed; false without error means "ask again".
    virtual bool outSyncModeImplStartWaitDone(unsigned toutMs, Error &err) = 0;
    virtual void outSyncModeImplStopRequest(unsigned toutMs, Error &err) = 0;
    virtual void outSyncModeImplStopWait(Error &err) = 0;
    // Hands new signals to a running generation.
    virtual void outSyncModeImplSigUpdateRequest(QSharedPointer<OutRamSignalGenerator> &gen,
                                                 Error &err)
        = 0;
    virtual bool outSyncModeImplSigUpdateWaitDone(unsigned toutMs, Error &err) = 0;

signals:
    void underflowOccured();
    void errorOccured(Kvaro::Error err);
    // A stream's device stopped taking data for a while (false) or takes it again (true).
    void dataIntakeChanged(bool takesData);

private:
    Device *m_device; // not owned; the device owns this object through its DevOutSync
};

} // namespace Kvaro
