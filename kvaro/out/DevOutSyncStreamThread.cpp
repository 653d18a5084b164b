#include "kvaro/out/DevOutSyncStreamThread.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/out/DevOutSync.h"
#include "kvaro/out/DevOutSyncConfig.h"
#include "kvaro/out/DevOutSyncEchoTracker.h"
#include "kvaro/out/DevOutSyncIfaceStream.h"
#include "kvaro/out/OutRamSignalGenerator.h"

#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kvaro {

DevOutSyncStreamThread::DevOutSyncStreamThread(const QSharedPointer<OutRamSignalGenerator> &gen,
                                               Device *device, DevOutSyncIfaceStream *iface,
                                               qint64 preloadFrames, PreloadRest rest)
    : m_iface(iface)
    , m_device(device)
    , m_gen(gen)
    , m_preloadFrames(preloadFrames)
    , m_preloadRest(std::move(rest))
{
    DevOutSync *sync = device ? device->devOutSync() : nullptr;
    const DevOutSyncConfig *cfg = sync ? sync->outSyncConfig() : nullptr;
    if (cfg) {
        if (cfg->outSyncEchoEnabled())
            m_echo = device->devOutSyncEchoTracker();
        const int blockTimeMs = cfg->outSyncSendSignalBlockTimeMs();
        // A block of 0 frames would make the worker spin without ever waiting on the device.
        m_blockPoints = std::max<qint64>(pointsForTime(blockTimeMs, cfg->outSyncGenFreq()), 1);
        m_sendToutMs = static_cast<unsigned>(std::max(blockTimeMs, 0)) + sendToutExtraMs;
        m_stopAtEnd = cfg->outSyncStreamLoadStopAtSignalEnd();
        m_lastPoint = cfg->outSyncGenLastPointRequired();
    } else {
        m_blockPoints = 1;
        m_sendToutMs = sendToutExtraMs;
    }
    if (gen)
        m_chunkFrames
            = chunkFrames(gen->dacSignals().size() + (gen->digSignals().isEmpty() ? 0 : 1));
}

DevOutSyncStreamThread::~DevOutSyncStreamThread()
{
    if (isRunning()) {
        // Only an owner that forgot to join gets here; finish rather than crash.
        qWarning("DevOutSyncStreamThread destroyed while running: stopping it");
        requestStop(0);
        wait();
    }
    m_finished.load(std::memory_order_acquire);
}

void DevOutSyncStreamThread::requestStop(unsigned toutMs)
{
    m_stopToutMs.store(toutMs);
    m_stopRequested.store(true);
}

unsigned DevOutSyncStreamThread::remainTout(QElapsedTimer &timer, unsigned toutMs)
{
    const qint64 elapsed = timer.elapsed();
    if (elapsed > static_cast<qint64>(toutMs))
        return 0;
    return toutMs - static_cast<unsigned>(elapsed);
}

qint64 DevOutSyncStreamThread::pointsForTime(int timeMs, double genFreqHz)
{
    if (!(genFreqHz > 0) || !std::isfinite(genFreqHz))
        return 0;
    const double pts = static_cast<double>(timeMs) * genFreqHz / 1000.0;
    if (!(pts > 0))
        return 0;
    if (pts >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(pts);
}

int DevOutSyncStreamThread::chunkFrames(int valuesPerFrame)
{
    return std::max(maxChunkValues / std::max(valuesPerFrame, 1), 1);
}

bool DevOutSyncStreamThread::sendChunk(const QVector<double> &dac, const QVector<unsigned> &dig,
                                       Error &err)
{
    const Error busy = StdErrors::SendBusy();
    while (err.isSuccess() && !stopRequested()) {
        m_iface->privOutSyncSendData(dac.constData(), dac.size(), dig.constData(), dig.size(), 0,
                                     m_sendToutMs, err);
        if (err == busy) {
            err = Error(); // no room yet: the same data again
            noteNoRoom();
            continue;
        }
        if (!err.isSuccess())
            return false;
        noteTaken();
        if (m_iface->privOutSyncUnderflowOccured())
            emit underflowOccured();
        return true;
    }
    return false;
}

bool DevOutSyncStreamThread::flushAll(Error &err)
{
    // A stalled intake is waited for here too: the deferred words stay until the device takes
    // them (ending the block while some are left would drop them).
    while (err.isSuccess() && !stopRequested() && m_iface->privOutSyncHasDefferedData()) {
        m_iface->privOutSyncTryFlushData(m_sendToutMs, err);
        if (err.isSuccess() && m_iface->privOutSyncHasDefferedData())
            noteNoRoom();
    }
    if (!err.isSuccess() || stopRequested())
        return false;
    noteTaken();
    m_iface->privOutSyncFlushData(m_sendToutMs, err);
    return err.isSuccess();
}

void DevOutSyncStreamThread::noteNoRoom()
{
    if (!m_intakeStalled && m_sinceTaken.elapsed() >= qint64(intakeStallMs)) {
        m_intakeStalled = true;
        m_sinceUnderflowCheck.start();
        Log::instance().report(LogLevel::Warning, tr("The device takes no output data"), m_device);
        emit dataIntakeChanged(false);
    }
    // A stalled device runs dry: its underflows are told while the worker waits.
    if (m_intakeStalled && m_sinceUnderflowCheck.elapsed() >= qint64(stalledUnderflowCheckMs)) {
        m_sinceUnderflowCheck.start();
        if (m_iface->privOutSyncUnderflowOccured())
            emit underflowOccured();
    }
}

void DevOutSyncStreamThread::noteTaken()
{
    m_sinceTaken.start();
    if (m_intakeStalled) {
        m_intakeStalled = false;
        Log::instance().report(LogLevel::Info, tr("The device takes output data again"), m_device);
        emit dataIntakeChanged(true);
    }
}

qint64 DevOutSyncStreamThread::sendFrames(qint64 frames, QVector<double> &dac,
                                          QVector<unsigned> &dig, Error &err)
{
    qint64 done = 0;
    while (done < frames && err.isSuccess() && !stopRequested()) {
        const int len = static_cast<int>(std::min<qint64>(frames - done, m_chunkFrames));
        m_gen->genNextData(len, dac, dig, err);
        if (!err.isSuccess() || !sendChunk(dac, dig, err))
            break;
        done += len;
    }
    return done;
}

void DevOutSyncStreamThread::run()
{
    Error err;
    if (!m_iface || !m_gen) {
        qWarning("DevOutSyncStreamThread: started without device hooks or data source");
        m_error = StdErrors::OutGenInvalidState();
        m_finished.store(true, std::memory_order_release);
        return;
    }
    m_sinceTaken.start();
    qint64 blockPoints = m_blockPoints;
    bool more = true;
    quint64 sent = 0; // frames accepted by the device from this worker (the preload excluded)
    QVector<double> dac;
    QVector<unsigned> dig;

    // The rest of the preload: only the device's room paces it, as it would have paced the
    // preload itself. Its frames count as preload for the echo position.
    if (m_preloadRest.frames > 0 && sendChunk(m_preloadRest.dac, m_preloadRest.dig, err))
        m_preloadFrames += m_preloadRest.frames;
    m_preloadRest.dac = QVector<double>();
    m_preloadRest.dig = QVector<unsigned>();
    if (m_preloadRest.toGenerate > 0 && err.isSuccess())
        m_preloadFrames += sendFrames(m_preloadRest.toGenerate, dac, dig, err);

    // Data phase.
    while (err.isSuccess() && !stopRequested() && more) {
        if (m_stopAtEnd) {
            const qint64 remain = m_gen->remainingSigPoint();
            if (remain >= 0 && remain < blockPoints)
                blockPoints = remain;
            if (blockPoints == 0) {
                more = false;
                continue;
            }
        }
        // A long block goes out in chunks; the echo wait below still paces whole blocks.
        sent += static_cast<quint64>(sendFrames(blockPoints, dac, dig, err));

        if (m_echo && flushAll(err)) {
            // Wait until the device has output as many frames as this worker sent: with the
            // preload not counted, that keeps about one preload queued ahead of the output.
            quint64 pos = 0;
            while (err.isSuccess() && !stopRequested() && pos < sent)
                m_echo->outSyncEchoTrackWait(sent, m_sendToutMs, pos, err);
        }
    }

    QElapsedTimer timer;
    timer.start();

    if (err.isSuccess() && m_lastPoint)
        sendLastPoint(timer, sent, err);

    // Drain phase: data the device deferred still goes out; a signal that ended waits here for
    // the stop request.
    while (err.isSuccess() && !stopRequested()) {
        if (m_iface->privOutSyncHasDefferedData())
            m_iface->privOutSyncTryFlushData(drainFlushToutMs, err);
        else
            msleep(drainSleepMs);
    }

    Error stopErr;
    m_iface->privOutStreamStop(remainTout(timer, m_stopToutMs.load()), stopErr);
    err.update(stopErr);
    m_error = err;

    if (err.isSuccess()) {
        Log::instance().report(LogLevel::Detail, tr("Output data stream stopped successfully"),
                               m_device);
    } else {
        Log::instance().report(LogLevel::Error, tr("Output data stream stop error"), m_device, err);
        emit errorOccured(err);
    }
    m_finished.store(true, std::memory_order_release);
}

void DevOutSyncStreamThread::sendLastPoint(QElapsedTimer &timer, quint64 sent, Error &err)
{
    const QVector<double> dac(m_gen->dacSignals().size(), 0.0);
    const QVector<unsigned> dig(m_gen->digSignals().isEmpty() ? 0 : 1, 0u);
    // A device still busy with the last block answers SendBusy; the final frame is retried like
    // a block, for as long as the stop budget lasts.
    const Error busy = StdErrors::SendBusy();
    for (;;) {
        m_iface->privOutSyncSendData(dac.constData(), dac.size(), dig.constData(), dig.size(), 0,
                                     m_sendToutMs, err);
        if (err != busy || remainTout(timer, m_stopToutMs.load()) == 0)
            break;
        err = Error();
    }
    if (err.isSuccess())
        m_iface->privOutSyncFlushData(m_sendToutMs, err);
    if (err.isSuccess() && m_echo) {
        quint64 pos = 0;
        const quint64 target
            = static_cast<quint64>(std::max<qint64>(m_preloadFrames, 0)) + sent + 1;
        m_echo->outSyncEchoTrackWait(target, remainTout(timer, m_stopToutMs.load()), pos, err);
    }
}

} // namespace Kvaro
