#pragma once

namespace Kvaro {

class Error;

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
