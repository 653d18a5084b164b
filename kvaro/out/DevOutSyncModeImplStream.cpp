#include "kvaro/out/DevOutSyncModeImplStream.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutSyncIfaceStream.h"
#include "kvaro/out/DevOutSyncStreamThread.h"
#include "kvaro/out/OutCycleFit.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/SignalConfig.h"

#include <QVector>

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

int DevOutSyncModeImplStream::preloadPoints() const
{
    const DevOutSyncConfig *cfg = outSyncConfig();
    return cfg ? DevOutSyncStreamThread::pointsForTime(cfg->outSyncPreloadSignalTimeMs(),
                                                       cfg->outSyncGenFreq())
               : 0;
}

void DevOutSyncModeImplStream::outSyncModeImplSigSet(QSharedPointer<OutRamSignalGenerator> &gen,
                                                     Error &err)
{
    Q_UNUSED(err)
    if (!gen)
        return;
    const double g = outSyncGenFreq();
    for (const auto &s : gen->allSignals()) {
        const double f = s->signalFreq();
        if (f <= 0)
            continue;
        if (!s->signalStrictPoints()) {
            s->setRealParams(f, g);
        } else {
            qint64 periodPts = OutCycleFit::nearest(g / f);
            if (periodPts < s->signalMinPoints())
                periodPts = s->signalMinPoints();
            s->setRealParams(g / static_cast<double>(periodPts), g);
        }
    }
}

void DevOutSyncModeImplStream::outSyncModeImplStartPrepare(
    QSharedPointer<OutRamSignalGenerator> &gen, Error &err)
{
    if (!gen || !m_iface) {
        qWarning("DevOutSyncModeImplStream: preload without data source or device hooks");
        return;
    }
    m_iface->privOutStreamInit(err);
    if (!err.isSuccess())
        return;
    m_gen = gen;
    qint64 n = preloadPoints();
    const DevOutSyncConfig *cfg = outSyncConfig();
    if (cfg && cfg->outSyncStreamLoadStopAtSignalEnd()) {
        const qint64 remain = gen->remainingSigPoint();
        if (remain > 0 && remain < n)
            n = remain;
    }
    QVector<double> dac;
    QVector<unsigned> dig;
    gen->genNextData(static_cast<int>(n), dac, dig, err);
    if (err.isSuccess())
        m_iface->privOutSyncSendData(dac.constData(), dac.size(), dig.constData(), dig.size(), 0, 0,
                                     err);
    m_preloadSent = err.isSuccess() ? n : 0;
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
    m_thread.reset(new DevOutSyncStreamThread(m_gen, device(), m_iface, m_preloadSent));
    const quint64 runId = m_runId;
    // The worker emits from its own thread; with this object as context the reports are queued
    // to the owning thread. Reports of a run that has been joined meanwhile are dropped: its
    // error has already been returned by the stop.
    connect(m_thread.get(), &DevOutSyncStreamThread::underflowOccured, this, [this, runId]() {
        if (runId == m_runId)
            emit underflowOccured();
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
            emit errorOccured(runErr);
        }
        err.update(runErr);
    }
    m_gen.clear();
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
