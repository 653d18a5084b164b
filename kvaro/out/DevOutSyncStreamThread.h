#pragma once

#include "kvaro/core/Error.h"

#include <QSharedPointer>
#include <QThread>

#include <atomic>

class QElapsedTimer;

namespace Kvaro {

class Device;
class DevOutSyncEchoTracker;
class DevOutSyncIfaceStream;
class OutRamSignalGenerator;

// The stream worker: computes blocks of frames and pushes them to the device until it is told to
// stop, optionally pacing itself by the device's echo of the output position; then finishes the
// stream and reports its outcome.
// Threads: constructed, started, stopped (requestStop) and joined by the thread that owns the
// device; the constructor reads there everything it needs from the device's configuration, so
// run() never touches the configuration. While it runs, run() alone uses the data source and the
// device's send, flush, echo-wait and stream-stop hooks. error() may be read only after wait().
// The signals are emitted from the worker and reach receivers on the owning thread queued.
class DevOutSyncStreamThread : public QThread
{
    Q_OBJECT

public:
    static const unsigned defaultStopToutMs = 30000;
    // The timeout of a send, flush or echo wait exceeds the block time by this much.
    static const unsigned sendToutExtraMs = 100;
    // Drain phase: budget of one flush attempt and the pause when nothing is waiting.
    static const unsigned drainFlushToutMs = 100;
    static const unsigned drainSleepMs = 50;

    // preloadFrames: frames sent before the start (the echo position counts them too).
    DevOutSyncStreamThread(const QSharedPointer<OutRamSignalGenerator> &gen, Device *device,
                           DevOutSyncIfaceStream *iface, qint64 preloadFrames);
    ~DevOutSyncStreamThread() override;

    // Owning thread: ask the worker to leave its loops and give it toutMs for finishing after its
    // data phase (the stream stop included).
    void requestStop(unsigned toutMs);
    bool stopRequested() const { return m_stopRequested.load(); }
    // The outcome of the run; valid after wait() (the acquire pairs with the release at the end
    // of run(), which makes the hand-over explicit to race checkers too).
    const Error &error() const
    {
        m_finished.load(std::memory_order_acquire);
        return m_error;
    }

    int blockPoints() const { return m_blockPoints; }
    unsigned sendToutMs() const { return m_sendToutMs; }
    bool echoPaced() const { return m_echo != nullptr; }

    // toutMs minus the timer's elapsed milliseconds, 0 once more than toutMs have passed.
    static unsigned remainTout(QElapsedTimer &timer, unsigned toutMs);
    // Frames of timeMs of output at genFreqHz, truncated; never negative.
    static int pointsForTime(int timeMs, double genFreqHz);

signals:
    void underflowOccured();
    void errorOccured(const Kvaro::Error &err);

protected:
    void run() override;

private:
    void sendLastPoint(QElapsedTimer &timer, quint64 sent, Error &err);

    // Set at construction on the owning thread, read-only afterwards.
    DevOutSyncIfaceStream *m_iface;              // not owned: the device
    Device *m_device;                            // not owned; used for log lines only
    QSharedPointer<OutRamSignalGenerator> m_gen; // used by run() alone while it runs
    DevOutSyncEchoTracker *m_echo = nullptr;     // null: no echo pacing
    int m_blockPoints = 0;
    unsigned m_sendToutMs = 0;
    bool m_stopAtEnd = false;
    bool m_lastPoint = false;
    qint64 m_preloadFrames = 0;

    // Written by the owning thread, read by the worker: the worker leaves its loops once it is
    // true. m_stopToutMs is stored before the flag, and is atomic on its own because the worker
    // may read it (final echo wait) before any stop was requested.
    std::atomic<bool> m_stopRequested{false};
    std::atomic<unsigned> m_stopToutMs{defaultStopToutMs};

    // Written by the worker before run() returns; read by the owning thread after wait().
    Error m_error;
    // Stored (release) as the worker's last action on shared data: everything run() did with the
    // data source, the error and the device happens before an acquire of it after wait().
    std::atomic<bool> m_finished{false};
};

} // namespace Kvaro
