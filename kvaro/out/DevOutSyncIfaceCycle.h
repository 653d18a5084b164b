#pragma once

#include "kvaro/out/DevOutSyncIfaceSend.h"

namespace Kvaro {

class OutRamSignalGenerator;

// The device's hooks for cycle mode: a block of frames is loaded into device memory and repeated
// by the device. Threads: the thread that owns the device only.
class DevOutSyncIfaceCycle : public virtual DevOutSyncIfaceSend
{
public:
    ~DevOutSyncIfaceCycle() override;

    // Largest cycle, in frames, the device can hold for these signals; 0 allows no signal with
    // a frequency.
    virtual int outCycleGenMaxSize(const OutRamSignalGenerator &gen) const;
    virtual void privOutCycleLoadStart(const OutRamSignalGenerator &gen, int frames, Error &err)
        = 0;
    virtual void privOutCycleLoadFinish(Error &err) = 0;
    virtual void privOutCycleGenStartRequest(Error &err) = 0;
    // True once the start has completed; false without error means "ask again".
    virtual bool privOutCycleGenStartWaitDone(unsigned toutMs, Error &err);
    virtual void privOutCycleGenUpdateRequest(Error &err) = 0;
    virtual bool privOutCycleGenUpdateWaitDone(unsigned toutMs, Error &err);
    virtual void privOutCycleGenStopRequest(unsigned toutMs, Error &err) = 0;
    virtual void privOutCycleGenStop(Error &err) = 0;
};

} // namespace Kvaro
