/*
 * Drives cycle mode through the device's cycle hooks. Signal set-up fits every signal into one
 * cycle whose size the device bounds. The start prepare then loads exactly that many frames and
 * finishes the load before a start is requested. A signal update repeats the whole load with the
 * cycle size of the last set-up and then requests the switch. Each device step is logged as a
 * detail on success, or as an error carrying its Error.
 */
#include "kvaro/out/DevOutSyncModeImplCycle.h"

#include "kvaro/core/Device.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/out/DevOutSyncIfaceCycle.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/SignalConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <limits>

namespace Kvaro {

namespace {
// Time a cycle load may take over a slow link (the largest cycle is 16 MiB of words), and the
// timeout of each step that sends the deferred rest.
constexpr qint64 cycleLoadBudgetMs = 30000;
// Short steps let the loop check the 30 s budget between them, so the last step may overrun the
// budget by up to this much.
constexpr unsigned cycleLoadStepMs = 200;

// Log lines of the cycle mode are translated in the device's context.
QString devTr(const char *text)
{
    return QCoreApplication::translate("Kvaro::Device", text);
}

// The call sites mark their texts with QT_TRANSLATE_NOOP, and they are translated here in that
// same context.
void logStep(Device *device, const Error &err, const char *okText, const char *errText)
{
    if (err.isSuccess())
        Log::instance().report(LogLevel::Detail, devTr(okText), device);
    else
        Log::instance().report(LogLevel::Error, devTr(errText), device, err);
}
} // namespace

// iface may be null, and each operation checks it before use.
DevOutSyncModeImplCycle::DevOutSyncModeImplCycle(Device *device, DevOutSyncIfaceCycle *iface)
    : DevOutSyncModeImpl(device)
    , m_iface(iface)
{}

DevOutSyncConfig::OutSyncRamMode DevOutSyncModeImplCycle::outSyncMode() const
{
    return DevOutSyncConfig::OutSyncRamMode::Cycle;
}

void DevOutSyncModeImplCycle::outCalcCycleSigsParams(OutRamSignalGenerator &gen, double genFreqHz,
                                                     int maxSize, int *cycleSize, Error &err) const
{
    const QList<QSharedPointer<SignalConfig>> &sigs = gen.allSignals();
    QVector<OutCycleFit::Signal> fitSigs;
    fitSigs.reserve(sigs.size());
    for (const auto &s : sigs) {
        // Periodic mode is set before the fit reads each signal's parameters, and it stays set
        // even when the fit fails.
        s->setPeriodicMode(true); // every signal repeats with the cycle
        fitSigs.append({s->signalFreq(), s->signalMinPoints(), s->signalStrictPoints()});
    }
    QVector<double> realFreqs;
    // The loop below reads realFreqs by the same index as sigs, matching the order in which
    // fitSigs was built.
    const int cycle
        = OutCycleFit::fit(fitSigs, genFreqHz, maxSize, m_freqTolerance, realFreqs, err);
    if (!err.isSuccess())
        return;
    for (int i = 0; i < sigs.size(); ++i)
        sigs.at(i)->setRealParams(realFreqs.at(i), genFreqHz);
    // cycleSize may be null when only the signals' real parameters are wanted.
    if (cycleSize)
        *cycleSize = cycle;
}

void DevOutSyncModeImplCycle::outSyncModeImplSigSet(QSharedPointer<OutRamSignalGenerator> &gen,
                                                    Error &err)
{
    if (!gen || !m_iface) {
        qWarning("DevOutSyncModeImplCycle: signal set-up without data source or device hooks");
        err = StdErrors::OutGenInvalidState();
        return;
    }
    // The limit is asked of the device per generator, and the base hook returns 0.
    const int maxSize = m_iface->outCycleGenMaxSize(*gen);
    // On failure m_cycleSize keeps the value from the previous successful set-up.
    outCalcCycleSigsParams(*gen, outSyncGenFreq(), maxSize, &m_cycleSize, err);
}

void DevOutSyncModeImplCycle::outSyncModeImplStartPrepare(
    QSharedPointer<OutRamSignalGenerator> &gen, Error &err)
{
    if (!gen || !m_iface) {
        qWarning("DevOutSyncModeImplCycle: cycle load without data source or device hooks");
        err = StdErrors::OutGenInvalidState();
        return;
    }
    m_iface->privOutCycleLoadStart(*gen, m_cycleSize, err);
    // A negative cycle size is loaded as zero frames.
    const int frames = std::max(m_cycleSize, 0);
    // In 64 bits: a device limit near INT_MAX frames times eight channels would wrap in int.
    if (err.isSuccess()
        && qint64(frames) * gen->dacSignals().size() > std::numeric_limits<int>::max())
        err = StdErrors::OutSignalTooManyPoints();
    // Exactly one cycle of frames, generated and converted in one go.
    if (err.isSuccess())
        m_iface->privOutSyncGenSendData(*gen, frames, 0, 0, err);
    if (err.isSuccess()) {
        // A link slower than the data defers part of the cycle: it goes out in steps until it
        // is out or the load's budget is spent, then the device's busy error stands.
        QElapsedTimer elapsed;
        elapsed.start();
        // The budget is checked before each step. The loop can therefore end with deferred data
        // left and no error, and the final flush below then reports SendBusy.
        while (err.isSuccess() && m_iface->privOutSyncHasDefferedData()
               && elapsed.elapsed() < cycleLoadBudgetMs)
            m_iface->privOutSyncTryFlushData(cycleLoadStepMs, err);
    }
    // The final flush ends the transfer with privOutSyncSendFinish, and it runs only when the
    // stepwise flush succeeded.
    if (err.isSuccess())
        m_iface->privOutSyncFlushData(0, err);
    if (err.isSuccess())
        m_iface->privOutCycleLoadFinish(err);
    logStep(device(), err,
            QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation setup done successfully"),
            QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation setup error"));
}

void DevOutSyncModeImplCycle::outSyncModeImplStartRequest(Error &err)
{
    if (!m_iface) {
        err = StdErrors::OutGenInvalidState();
        return;
    }
    m_iface->privOutCycleGenStartRequest(err);
    logStep(device(), err,
            QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation started successfully"),
            QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation start error"));
}

bool DevOutSyncModeImplCycle::outSyncModeImplStartWaitDone(unsigned toutMs, Error &err)
{
    if (!m_iface) {
        err = StdErrors::OutGenInvalidState();
        return false;
    }
    // Returns the device's answer unchanged, and callers poll until it is true or an error is set.
    return m_iface->privOutCycleGenStartWaitDone(toutMs, err);
}

void DevOutSyncModeImplCycle::outSyncModeImplStopRequest(unsigned toutMs, Error &err)
{
    // Without hooks the stop does nothing, and err is left as it was.
    if (m_iface)
        m_iface->privOutCycleGenStopRequest(toutMs, err);
}

void DevOutSyncModeImplCycle::outSyncModeImplStopWait(Error &err)
{
    // Without hooks the stop wait returns silently, with no log line.
    if (!m_iface)
        return;
    m_iface->privOutCycleGenStop(err);
    logStep(device(), err,
            QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation stopped successfully"),
            QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation stop error"));
}

void DevOutSyncModeImplCycle::outSyncModeImplSigUpdateRequest(
    QSharedPointer<OutRamSignalGenerator> &gen, Error &err)
{
    // An update reloads the full cycle from the new generator, using the cycle size of the last
    // set-up, before it asks the device to switch.
    outSyncModeImplStartPrepare(gen, err);
    if (!err.isSuccess() || !m_iface)
        return;
    m_iface->privOutCycleGenUpdateRequest(err);
    logStep(
        device(), err,
        QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation signal updated successfully"),
        QT_TRANSLATE_NOOP("Kvaro::Device", "Output cycle generation signal update error"));
}

bool DevOutSyncModeImplCycle::outSyncModeImplSigUpdateWaitDone(unsigned toutMs, Error &err)
{
    if (!m_iface) {
        err = StdErrors::OutGenInvalidState();
        return false;
    }
    return m_iface->privOutCycleGenUpdateWaitDone(toutMs, err);
}

} // namespace Kvaro
