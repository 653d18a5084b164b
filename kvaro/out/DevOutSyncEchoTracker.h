#pragma once

#include <QtGlobal>

namespace Kvaro {

class Error;

// The device reports back how many frames it has output since the echo tracking started.
// Threads: start and stop come from the thread that owns the device; during a stream run the
// worker alone calls outSyncEchoTrackWait.
class DevOutSyncEchoTracker
{
public:
    virtual ~DevOutSyncEchoTracker();

    virtual void outSyncEchoTrackStart(Error &err) = 0;
    virtual void outSyncEchoTrackStop(Error &err) = 0;
    // Waits until the echoed position reaches pos or toutMs pass; curPos gets the position reached
    // (it may be below pos after a timeout, or beyond it).
    virtual void outSyncEchoTrackWait(quint64 pos, unsigned toutMs, quint64 &curPos, Error &err)
        = 0;
};

} // namespace Kvaro
