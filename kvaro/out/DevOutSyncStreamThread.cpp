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
                                               qint64 preloadFrames)
    : m_iface(iface)
    , m_device(device)
    , m_gen(gen)
    , m_preloadFrames(preloadFrames)
{
    DevOutSync *sync = device ? device->devOutSync() : nullptr;
    const DevOutSyncConfig *cfg = sync ? sync->outSyncConfig() : nullptr;
    if (cfg) {
        if (cfg->outSyncEchoEnabled())
            m_echo = device->devOutSyncEchoTracker();
        const int blockTimeMs = cfg->outSyncSendSignalBlockTimeMs();
        // A block of 0 frames would make the worker spin without ever waiting on the device.
        m_blockPoints = std::max(pointsForTime(blockTimeMs, cfg->outSyncGenFreq()), 1);
        m_sendToutMs = static_cast<unsigned>(std::max(blockTimeMs, 0)) + sendToutExtraMs;
        m_stopAtEnd = cfg->outSyncStreamLoadStopAtSignalEnd();
        m_lastPoint = cfg->outSyncGenLastPointRequired();
    } else {
        m_blockPoints = 1;
        m_sendToutMs = sendToutExtraMs;
    }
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

int DevOutSyncStreamThread::pointsForTime(int timeMs, double genFreqHz)
{
    const double pts = static_cast<double>(timeMs) * genFreqHz / 1000.0;
    if (!(pts > 0))
        return 0;
    if (pts >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(pts);
}

void DevOutSyncStreamThread::run()
{
    Error err;
    if (!m_iface || !m_gen) {
        qWarning("DevOutSyncStreamThread: started without device hooks or data source");
        m_finished.store(true, std::memory_order_release);
        return;
    }
    const Error busy = StdErrors::SendBusy();
    int blockPoints = m_blockPoints;
    bool more = true;
    quint64 sent = 0; // frames accepted by the device from this worker (the preload excluded)
    QVector<double> dac;
    QVector<unsigned> dig;

    // Data phase.
    while (err.isSuccess() && !stopRequested() && more) {
        if (m_stopAtEnd) {
            const qint64 remain = m_gen->remainingSigPoint();
            if (remain >= 0 && remain < blockPoints)
                blockPoints = static_cast<int>(remain);
            if (blockPoints == 0) {
                more = false;
                continue;
            }
        }
        m_gen->genNextData(blockPoints, dac, dig, err);

        bool accepted = false;
        while (err.isSuccess() && !accepted && !stopRequested()) {
            m_iface->privOutSyncSendData(dac.constData(), dac.size(), dig.constData(), dig.size(),
                                         0, m_sendToutMs, err);
            if (err == busy) {
                err = Error(); // no room yet: the same block again
                continue;
            }
            if (err.isSuccess()) {
                sent += static_cast<quint64>(blockPoints);
                if (m_iface->privOutSyncUnderflowOccured())
                    emit underflowOccured();
                accepted = true;
            }
        }

        if (m_echo && err.isSuccess() && !stopRequested()) {
            m_iface->privOutSyncFlushData(m_sendToutMs, err);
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
