#pragma once

#include "kvaro/out/DevOutSyncModeImpl.h"
#include "kvaro/out/DevOutSyncStreamThread.h"

#include <memory>

namespace Kvaro {

class DevOutSyncIfaceStream;

// Stream mode: a preload is computed and sent before the start, then a worker thread keeps
// computing and sending blocks until it is told to stop. Signals cannot be changed while
// streaming. Threads: every operation runs on the thread that owns the device; the worker's
// reports are forwarded from there.
class DevOutSyncModeImplStream : public DevOutSyncModeImpl
{
    Q_OBJECT

public:
    DevOutSyncModeImplStream(Device *device, DevOutSyncIfaceStream *iface);
    ~DevOutSyncModeImplStream() override;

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

    // Frames of preload the configuration asks for (preload time at the generation rate).
    qint64 preloadPoints() const;
    // Frames of the preload sent by the last preparation (fewer at the end of a finite signal,
    // or when the device was full before the whole preload: the worker then sends the rest).
    qint64 preloadSent() const { return m_preloadSent; }
    // The worker of the current run, or null before the start has completed and after the stop.
    DevOutSyncStreamThread *streamThread() const { return m_thread.get(); }

private:
    void startWorker();

    DevOutSyncIfaceStream *m_iface; // not owned: the device
    std::unique_ptr<DevOutSyncStreamThread> m_thread;
    // Used here for the preload; handed to the worker, which alone uses it until it is joined.
    QSharedPointer<OutRamSignalGenerator> m_gen;
    qint64 m_preloadSent = 0;
    // What of the preload the device could not take before the start; handed to the worker.
    DevOutSyncStreamThread::PreloadRest m_preloadRest;
    // Counts runs so that reports queued by a joined worker are not taken for the next run's.
    quint64 m_runId = 0;
    // The current run's error has reached errorOccured (each run's error is announced once:
    // queued while the run lasts, or by the stop wait).
    bool m_errorForwarded = false;
};

} // namespace Kvaro
