#pragma once

#include "kvaro/out/DevOutSyncModeImpl.h"
#include "kvaro/out/OutCycleFit.h"

namespace Kvaro {

class DevOutSyncIfaceCycle;

// Cycle mode: one block of frames holding a whole number of periods of every signal is loaded
// into the device memory and repeated by the device. Threads: the thread that owns the device.
class DevOutSyncModeImplCycle : public DevOutSyncModeImpl
{
    Q_OBJECT

public:
    DevOutSyncModeImplCycle(Device *device, DevOutSyncIfaceCycle *iface);

    DevOutSyncConfig::OutSyncRamMode outSyncMode() const override;
    void outSyncModeImplSigSet(QSharedPointer<OutRamSignalGenerator> &gen, Error &err) override;
    void outSyncModeImplStartPrepare(QSharedPointer<OutRamSignalGenerator> &gen,
                                     Error &err) override;
    void outSyncModeImplStartRequest(Error &err) override;
    bool outSyncModeImplStartWaitDone(unsigned toutMs, Error &err) override;
    void outSyncModeImplStopRequest(unsigned toutMs, Error &err) override;
    void outSyncModeImplStopWait(Error &err) override;
    void outSyncModeImplSigUpdateRequest(QSharedPointer<OutRamSignalGenerator> &gen,
                                         Error &err) override;
    bool outSyncModeImplSigUpdateWaitDone(unsigned toutMs, Error &err) override;

    // Fits every signal of gen into one cycle of at most maxSize frames at genFreqHz: sets each
    // signal's periodic mode and real parameters, and *cycleSize on success. Reports
    // OutSignalTooManyPoints, leaving *cycleSize unchanged, when no cycle fits.
    void outCalcCycleSigsParams(OutRamSignalGenerator &gen, double genFreqHz, int maxSize,
                                int *cycleSize, Error &err) const;

    // Frames in the cycle computed by the last successful signal set-up.
    int cycleSize() const { return m_cycleSize; }
    double freqTolerance() const { return m_freqTolerance; }

private:
    DevOutSyncIfaceCycle *m_iface; // not owned: the device itself
    double m_freqTolerance = OutCycleFit::defaultFreqTolerance;
    int m_cycleSize = 0;
};

} // namespace Kvaro
