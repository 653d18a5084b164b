/*
 * Provides the default block send and the default flush. The block send generates a whole block
 * into temporary buffers and queues it through the device's privOutSyncSendData. The flush drains
 * deferred data once and then always finishes the transfer.
 */
#include "kvaro/out/DevOutSyncIfaceSend.h"

#include "kvaro/core/Error.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/out/OutLargeBuffer.h"
#include "kvaro/out/OutRamSignalGenerator.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace Kvaro {

DevOutSyncIfaceSend::~DevOutSyncIfaceSend() = default;

void DevOutSyncIfaceSend::privOutSyncGenSendData(OutRamSignalGenerator &gen, int count,
                                                 unsigned flags, unsigned toutMs, Error &err)
{
    // A negative count is treated as zero frames, so nothing is allocated and the generator is
    // asked for 0 frames.
    const int frames = std::max(count, 0);
    // Computed in 64 bits: for example, 300 million frames times 8 DAC channels is 2.4 billion,
    // which is above INT_MAX, so it is rejected instead of wrapping.
    const qint64 dacValues = qint64(frames) * gen.dacSignals().size();
    if (dacValues > std::numeric_limits<int>::max()) {
        err = StdErrors::OutSignalTooManyPoints();
        return;
    }
    const int dacCount = int(dacValues);
    // Digital lines take one word per frame, and only when at least one digital signal exists.
    const int digCount = gen.digSignals().isEmpty() ? 0 : frames;
    // Every element is written by the generator: no zero-filling of fresh memory.
    OutLargeBuffer dacBuf;
    OutLargeBuffer digBuf;
    double *dac = nullptr;
    unsigned *dig = nullptr;
    if (dacCount > 0)
        dac = static_cast<double *>(dacBuf.allocate(size_t(dacCount) * sizeof(double)));
    if (digCount > 0)
        dig = static_cast<unsigned *>(digBuf.allocate(size_t(digCount) * sizeof(unsigned)));
    // A null buffer after a nonzero request means the allocation failed, and it is reported as too
    // many points.
    if ((dacCount > 0 && !dac) || (digCount > 0 && !dig)) {
        // No memory for the frames: the block is too large for this computer now.
        qWarning("DevOutSyncIfaceSend: no memory for a block of %d frames", frames);
        err = StdErrors::OutSignalTooManyPoints();
        return;
    }
    gen.genNextData(frames, dac, dig, err);
    if (err.isSuccess())
        privOutSyncSendData(dac, dacCount, dig, digCount, flags, toutMs, err);
}

void DevOutSyncIfaceSend::privOutSyncFlushData(unsigned toutMs, Error &err)
{
    if (privOutSyncHasDefferedData()) {
        privOutSyncTryFlushData(toutMs, err);
        if (err.isSuccess() && privOutSyncHasDefferedData())
            err = StdErrors::SendBusy();
    }
    Error finishErr;
    privOutSyncSendFinish(finishErr);
    err.update(finishErr);
}

} // namespace Kvaro
