#pragma once

#include "kvaro/core/Error.h"

#include <QElapsedTimer>
#include <QSharedPointer>
#include <QThread>
#include <QVector>

#include <atomic>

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
    // A device that has taken no data for this long while the worker had some for it is
    // reported as not taking data (dataIntakeChanged(false)); the worker keeps waiting for it.
    static const unsigned intakeStallMs = 1000;
    // While the intake is stalled, the device's underflows are looked for this often.
    static const unsigned stalledUnderflowCheckMs = 100;

    // Values (DAC values plus digital words) generated and handed to the device in one piece at
    // most: a preload or block of many seconds at a high rate goes out in pieces of this size, so
    // memory stays bounded whatever times a configuration asks for.
    static const int maxChunkValues = 1 << 20;

    // The part of the preload the device could not take before the start (it was full): a chunk
    // already generated but refused, and frames not generated yet. The worker sends it first,
    // paced by the device's room alone.
    struct PreloadRest
    {
        QVector<double> dac;
        QVector<unsigned> dig;
        int frames = 0;        // frames in dac/dig
        qint64 toGenerate = 0; // frames still to generate after them
    };

    // preloadFrames: frames of the preload already sent before the start (the echo position
    // counts them too); rest: what of the preload remains to be sent.
    DevOutSyncStreamThread(const QSharedPointer<OutRamSignalGenerator> &gen, Device *device,
                           DevOutSyncIfaceStream *iface, qint64 preloadFrames, PreloadRest rest);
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

    qint64 blockPoints() const { return m_blockPoints; }
    unsigned sendToutMs() const { return m_sendToutMs; }
    bool echoPaced() const { return m_echo != nullptr; }

    // toutMs minus the timer's elapsed milliseconds, 0 once more than toutMs have passed.
    static unsigned remainTout(QElapsedTimer &timer, unsigned toutMs);
    // Frames of timeMs of output at genFreqHz, truncated; never negative, 0 for a rate that is
    // not a finite positive number.
    static qint64 pointsForTime(int timeMs, double genFreqHz);
    // Frames per chunk for a data source with valuesPerFrame values in each frame (at least 1).
    static int chunkFrames(int valuesPerFrame);

signals:
    void underflowOccured();
    void errorOccured(const Kvaro::Error &err);
    // The device stopped taking data for intakeStallMs (false), or takes it again (true).
    void dataIntakeChanged(bool takesData);

protected:
    void run() override;

private:
    void sendLastPoint(QElapsedTimer &timer, quint64 sent, Error &err);
    // Sends frames of generated data, retrying while the device answers SendBusy, until it is
    // accepted, another error occurs or a stop is requested; true when it was accepted.
    bool sendChunk(const QVector<double> &dac, const QVector<unsigned> &dig, Error &err);
    // Generates and sends frames in chunks; returns the frames accepted.
    qint64 sendFrames(qint64 frames, QVector<double> &dac, QVector<unsigned> &dig, Error &err);
    // Sends what the device deferred, waiting for as long as it takes nothing (a stalled
    // intake), then ends the block; false on an error or a stop request.
    bool flushAll(Error &err);
    // The device had no room for waiting data (a stalled one's underflows are looked for
    // meanwhile) / took data: tracks a stalled intake.
    void noteNoRoom();
    void noteTaken();

    // Set at construction on the owning thread, read-only afterwards.
    DevOutSyncIfaceStream *m_iface;              // not owned: the device
    Device *m_device;                            // not owned; used for log lines only
    QSharedPointer<OutRamSignalGenerator> m_gen; // used by run() alone while it runs
    DevOutSyncEchoTracker *m_echo = nullptr;     // null: no echo pacing
    qint64 m_blockPoints = 0;
    int m_chunkFrames = 1;
    unsigned m_sendToutMs = 0;
    bool m_stopAtEnd = false;
    bool m_lastPoint = false;
    qint64 m_preloadFrames = 0; // grows while run() sends the rest of the preload
    PreloadRest m_preloadRest;  // used by run() alone
    // The worker's own: time since the device last took data, and whether it was reported as
    // not taking any.
    QElapsedTimer m_sinceTaken;
    QElapsedTimer m_sinceUnderflowCheck;
    bool m_intakeStalled = false;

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
