#pragma once

#include "kvaro/out/DevOutSyncIfaceSend.h"

namespace Kvaro {

// The device's hooks for stream mode: samples are played as they are sent. Threads: init, start
// request and start wait come from the thread that owns the device; privOutStreamStop comes from
// the stream worker while one exists, otherwise from the owning thread.
class DevOutSyncIfaceStream : public virtual DevOutSyncIfaceSend
{
public:
    ~DevOutSyncIfaceStream() override;

    virtual void privOutStreamInit(Error &err) = 0;
    virtual void privOutStreamStartRequest(Error &err) = 0;
    // True once the start has completed; false without error means "ask again".
    virtual bool privOutStreamStartWaitDone(unsigned toutMs, Error &err);
    virtual void privOutStreamStop(unsigned toutMs, Error &err) = 0;
};

} // namespace Kvaro
