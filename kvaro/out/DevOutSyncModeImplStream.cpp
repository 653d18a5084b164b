#include "kvaro/out/DevOutSyncModeImplStream.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutSync.h"
#include "kvaro/out/DevOutSyncIfaceStream.h"
#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/out/DevOutSyncStreamThread.h"
#include "kvaro/out/OutCycleFit.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/SignalConfig.h"

#include <QVector>

#include <algorithm>
#include <cmath>

namespace Kvaro {

DevOutSyncModeImplStream::DevOutSyncModeImplStream(Device *device, DevOutSyncIfaceStream *iface)
    : DevOutSyncModeImpl(device)
    , m_iface(iface)
{}

DevOutSyncModeImplStream::~DevOutSyncModeImplStream()
{
    if (m_thread && m_thread->isRunning()) {
        qWarning("DevOutSyncModeImplStream destroyed while streaming: stopping the worker");
        m_thread->requestStop(0);
        m_thread->wait();
    }
}

DevOutSyncConfig::OutSyncRamMode DevOutSyncModeImplStream::outSyncMode() const
{
    return DevOutSyncConfig::OutSyncRamMode::Stream;
}

qint64 DevOutSyncModeImplStream::preloadPoints() const
{
    const DevOutSyncConfig *cfg = outSyncConfig();
    return cfg ? DevOutSyncStreamThread::pointsForTime(cfg->outSyncPreloadSignalTimeMs(),
                                                       cfg->outSyncGenFreq())
               : 0;
}

void DevOutSyncModeImplStream::outSyncModeImplSigSet(QSharedPointer<OutRamSignalGenerator> &gen,
                                                     Error &err)
{
    if (!gen) {
        qWarning("DevOutSyncModeImplStream: signal set-up without data source");
        err = StdErrors::OutGenInvalidState();
        return;
    }
    const double g = outSyncGenFreq();
    if (!(g > 0) || !std::isfinite(g)) {
        // No frame count or period can be derived from such a rate.
        err = StdErrors::DeviceUnsupportedConfig();
        return;
    }
    for (const auto &s : gen->allSignals()) {
        const double f = s->signalFreq();
        if (!(f > 0))
            continue;
        if (!s->signalStrictPoints()) {
            s->setRealParams(f, g);
        } else {
            // At least one sample: a period of 0 would make the real frequency infinite.
            const qint64 periodPts = std::max<qint64>(
                std::max<qint64>(OutCycleFit::nearest(g / f), s->signalMinPoints()), 1);
            s->setRealParams(g / static_cast<double>(periodPts), g);
        }
    }
}

void DevOutSyncModeImplStream::outSyncModeImplStartPrepare(
    QSharedPointer<OutRamSignalGenerator> &gen, Error &err)
{
    if (!gen || !m_iface) {
        qWarning("DevOutSyncModeImplStream: preload without data source or device hooks");
        err = StdErrors::OutGenInvalidState();
        return;
    }
    m_iface->privOutStreamInit(err);
    if (!err.isSuccess())
        return;
    m_gen = gen;
    m_preloadSent = 0;
    m_preloadRest = DevOutSyncStreamThread::PreloadRest();
    qint64 n = preloadPoints();
    const DevOutSyncConfig *cfg = outSyncConfig();
    if (cfg && cfg->outSyncStreamLoadStopAtSignalEnd()) {
        const qint64 remain = gen->remainingSigPoint();
        if (remain > 0 && remain < n)
            n = remain;
    }
    // In chunks, so that a preload of many seconds never sits in memory whole: once the device
    // holds what it can (it defers the rest of a chunk, or refuses one), the remaining frames are
    // left to the worker, which sends them as room appears after the start.
    const int chunk = DevOutSyncStreamThread::chunkFrames(gen->dacSignals().size()
                                                          + (gen->digSignals().isEmpty() ? 0 : 1));
    const Error busy = StdErrors::SendBusy();
    qint64 done = 0;
    QVector<double> dac;
    QVector<unsigned> dig;
    do {
        const int len = static_cast<int>(std::min<qint64>(n - done, chunk));
        gen->genNextData(len, dac, dig, err);
        if (!err.isSuccess())
            break;
        m_iface->privOutSyncSendData(dac.constData(), dac.size(), dig.constData(), dig.size(), 0, 0,
                                     err);
        if (err == busy && done > 0) {
            // Full before this chunk: the worker sends it first.
            err = Error();
            m_preloadRest.dac = dac;
            m_preloadRest.dig = dig;
            m_preloadRest.frames = len;
            m_preloadRest.toGenerate = n - done - len;
            break;
        }
        if (!err.isSuccess())
            break;
        done += len;
        if (done < n && m_iface->privOutSyncHasDefferedData()) {
            m_preloadRest.toGenerate = n - done;
            break;
        }
    } while (done < n);
    m_preloadSent = err.isSuccess() ? done : 0;
    if (!err.isSuccess())
        m_preloadRest = DevOutSyncStreamThread::PreloadRest();
}

void DevOutSyncModeImplStream::outSyncModeImplStartRequest(Error &err)
{
    if (m_iface)
        m_iface->privOutStreamStartRequest(err);
}

bool DevOutSyncModeImplStream::outSyncModeImplStartWaitDone(unsigned toutMs, Error &err)
{
    if (!m_iface)
        return false;
    const bool done = m_iface->privOutStreamStartWaitDone(toutMs, err);
    if (!done || !err.isSuccess())
        return false;
    startWorker();
    return true;
}

void DevOutSyncModeImplStream::startWorker()
{
    if (m_thread) {
        m_thread->requestStop(0);
        m_thread->wait();
        m_thread.reset();
    }
    ++m_runId;
    m_thread.reset(new DevOutSyncStreamThread(m_gen, device(), m_iface, m_preloadSent,
                                              std::move(m_preloadRest)));
    m_preloadRest = DevOutSyncStreamThread::PreloadRest();
    const quint64 runId = m_runId;
    // The worker emits from its own thread; with this object as context the reports are queued
    // to the owning thread. Reports of a run that has been joined meanwhile are dropped: its
    // error has already been returned by the stop.
    connect(m_thread.get(), &DevOutSyncStreamThread::underflowOccured, this, [this, runId]() {
        if (runId == m_runId)
            emit underflowOccured();
    });
    connect(m_thread.get(), &DevOutSyncStreamThread::dataIntakeChanged, this,
            [this, runId](bool takes) {
                if (runId == m_runId)
                    emit dataIntakeChanged(takes);
            });
    m_errorForwarded = false;
    connect(m_thread.get(), &DevOutSyncStreamThread::errorOccured, this,
            [this, runId](const Error &e) {
                if (runId != m_runId)
                    return;
                m_errorForwarded = true;
                emit errorOccured(e);
            });
    m_thread->start(QThread::TimeCriticalPriority);
}

void DevOutSyncModeImplStream::outSyncModeImplStopRequest(unsigned toutMs, Error &err)
{
    if (m_thread)
        m_thread->requestStop(toutMs);
    else if (m_iface)
        m_iface->privOutStreamStop(toutMs, err);
}

void DevOutSyncModeImplStream::outSyncModeImplStopWait(Error &err)
{
    if (m_thread) {
        m_thread->wait();
        const Error runErr = m_thread->error(); // acquires the worker's writes
        m_thread.reset();
        ++m_runId; // a report still queued is dropped: it is announced here instead
        if (!runErr.isSuccess() && !m_errorForwarded) {
            m_errorForwarded = true;
            // Queued to the status tracker: this stop may run inside Device::configure under the
            // device lock (a configure stops a running generation first), where a consumer that
            // calls back into the device from its slot would deadlock.
            DevOutSync *sync = device() ? device()->devOutSync() : nullptr;
            if (DevOutSyncStatusTracker *tracker = sync ? sync->outSyncStatusTracker() : nullptr) {
                QMetaObject::invokeMethod(
                    tracker, [tracker, runErr] { tracker->setError(runErr); },
                    Qt::QueuedConnection);
            }
        }
        err.update(runErr);
    }
    m_gen.clear();
    m_preloadRest = DevOutSyncStreamThread::PreloadRest(); // a start that never completed
}

void DevOutSyncModeImplStream::outSyncModeImplSigUpdateRequest(
    QSharedPointer<OutRamSignalGenerator> &gen, Error &err)
{
    Q_UNUSED(gen)
    err = StdErrors::OutGenRunning();
}

bool DevOutSyncModeImplStream::outSyncModeImplSigUpdateWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    err = StdErrors::OutGenRunning();
    return false;
}

} // namespace Kvaro
