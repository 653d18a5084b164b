#pragma once

namespace Kvaro {

class Error;
class OutRamSignalGenerator;

// The device's hooks for queueing generated samples; a virtual base of the cycle and stream
// hook interfaces so that a device implementing both modes has one send implementation.
// Threads: in cycle mode and for the stream preload, the thread that owns the device calls these;
// while a stream worker runs, the worker alone calls them until it has been joined.
class DevOutSyncIfaceSend
{
public:
    virtual ~DevOutSyncIfaceSend();

    // Queues interleaved frames: dac holds dacCount values (one per taking-part DAC channel per
    // frame), dig holds digCount line words. flags are always 0. Reports SendBusy (-2) when the
    // device has no room within toutMs.
    virtual void privOutSyncSendData(const double *dac, int dacCount, const unsigned *dig,
                                     int digCount, unsigned flags, unsigned toutMs, Error &err)
        = 0;
    // Generates count frames from gen and queues them as one block, as gen.genNextData followed
    // by privOutSyncSendData do (the default, with memory for the whole block). A device whose
    // word conversion goes value by value converts small pieces while they are generated
    // instead, so that no array of values for the whole block is written and read back; the
    // words queued are the same. A cycle load uses it.
    virtual void privOutSyncGenSendData(OutRamSignalGenerator &gen, int count, unsigned flags,
                                        unsigned toutMs, Error &err);
    virtual bool privOutSyncHasDefferedData() const = 0;
    virtual void privOutSyncTryFlushData(unsigned toutMs, Error &err) = 0;
    virtual void privOutSyncSendFinish(Error &err) = 0;
    // Transfers waiting data once; SendBusy when some is still waiting afterwards. The transfer
    // is always completed by privOutSyncSendFinish, whose failure counts only when nothing failed
    // before.
    virtual void privOutSyncFlushData(unsigned toutMs, Error &err);
    // The device ran out of data since the last query.
    virtual bool privOutSyncUnderflowOccured() const = 0;
};

} // namespace Kvaro
