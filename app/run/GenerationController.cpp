/*
 * Drives one module's generation from a signal plan. run() stops any earlier run and either
 * refuses the plan or applies it: it writes the per-channel signals and generator parameters,
 * configures the module, and starts it, either at once or by polling for an external start in
 * slave mode. Every stop() and run() advances m_runSerial. setDevice routes the status tracker's
 * error reports through a queued call tagged with the serial current when the report came, so
 * onRunError drops reports of a run that has already ended. status() reads the sync configuration
 * and, in stream mode, the module's last status for the status line.
 */
#include "app/run/GenerationController.h"

#include "app/plan/SignalPlan.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/out/DevOutSync.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/signals/SignalConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58SyncConfig.h"

#include <QCoreApplication>

GenerationController::GenerationController(QObject *parent)
    : QObject(parent)
{}

void GenerationController::setDevice(const QSharedPointer<Kvaro::VKM58> &dev)
{
    // The previous module's connection is dropped first, also when dev is null, so an old tracker
    // no longer reports into this controller.
    disconnect(m_errorConn);
    m_dev = dev;
    if (!dev)
        return;
    // The tracker may report inside a device call (a stop that returns the worker's error): the
    // report is only queued here, tagged with its run, and handled from the event loop.
    m_errorConn
        = connect(dev->outSyncStatusTracker(), &Kvaro::DevOutSyncStatusTracker::errorOccured, this,
                  [this](const Kvaro::Error &err) {
                      // The serial is captured when the report arrives, not when it is handled.
                      // Example: a report tagged 5, then a stop() that makes the serial 6, and the
                      // queued call is ignored.
                      const quint64 run = m_runSerial;
                      QMetaObject::invokeMethod(
                          this, [this, run, err] { onRunError(run, err); }, Qt::QueuedConnection);
                  });
}

bool GenerationController::isRunning() const
{
    // False without a device; otherwise the module's own running state decides.
    return m_dev && m_dev->outSyncGenRunning();
}

void GenerationController::stop()
{
    // Advanced even when nothing runs, so any report still queued for the ended run is dropped.
    ++m_runSerial;
    if (!isRunning())
        return;
    // The error of both calls is collected in e and never read, so a failed stop is not reported.
    Kvaro::Error e;
    m_dev->outSyncGenStopRequest(Kvaro::DevOutSync::defaultStopToutMs, e);
    m_dev->outSyncGenStop(e);
}

void GenerationController::progressStep(const QString &text, bool cancellable)
{
    emit progress(text, cancellable);
    // Lets a progress dialog paint.
    QCoreApplication::processEvents();
}

GenerationController::Outcome GenerationController::run(const SignalPlan::Plan &plan,
                                                        const SignalPlan::PanelValues &panel,
                                                        Kvaro::VKM58Config &cfg,
                                                        const std::function<bool()> &cancelled)
{
    Outcome o;
    if (!m_dev) {
        o.err = Kvaro::StdErrors::OutGenInvalidState();
        return o;
    }
    if (isRunning())
        progressStep(tr("Остановка генерации..."), false);
    // Called unconditionally so this set-up gets a new run serial, whether or not anything was
    // running.
    stop();
    progressStep(tr("Установка сигналов..."), false);

    // err aliases o.err, so every device call below writes straight into the returned outcome.
    Kvaro::Error &err = o.err;
    // A refused plan is told in its own words, which name the channel and what is wrong; the
    // error keeps the code a program without a window may look at.
    switch (plan.refusal) {
    case SignalPlan::Refusal::SignalRefused:
        m_dev->getError(signalRefusedCode, err);
        break;
    case SignalPlan::Refusal::NothingEnabled:
    case SignalPlan::Refusal::StreamLimit:
    case SignalPlan::Refusal::File:
        err = Kvaro::StdErrors::DeviceUnsupportedConfig();
        break;
    case SignalPlan::Refusal::None:
        break;
    }
    // err was success before the switch, so a failure here can only come from the refusal.
    if (!err.isSuccess())
        o.limitText = plan.refusalText;
    // A refused plan's warnings are not logged; its refusalText is shown instead.
    for (const QString &w : plan.warnings)
        if (err.isSuccess())
            Kvaro::Log::instance().warning(w);
    if (err.isSuccess() && !plan.limited.isEmpty())
        Kvaro::Log::instance().warning(tr("Значения ограничены пределами модуля: %1")
                                           .arg(plan.limited.join(QStringLiteral("; "))));

    if (err.isSuccess()) {
        plan.applyTo(cfg, panel);
        for (const SignalPlan::ChannelPlan &c : plan.dac)
            m_dev->outSyncDacSetGenSignal(c.channel, *c.signal, err);
        // Each of the plan's digLines lines gets the same digital signal. The loop stops at the
        // first failure and is skipped when the plan has no digital signal.
        for (int j = 0; plan.dig && j < plan.digLines && err.isSuccess(); ++j)
            m_dev->outSyncDigSetGenSignal(j, *plan.dig, err);
        for (const SignalPlan::HardGenParams &h : plan.generators) {
            if (!err.isSuccess())
                break;
            m_dev->setHardGenParams(h.gen, h.freqHz, h.phaDeg, err);
        }
    }
    // The module is configured only after all signals and generator parameters were accepted.
    if (err.isSuccess())
        m_dev->configure(cfg, err);

    if (err.isSuccess()) {
        if (cfg.sync().syncStartMode() == Kvaro::VKM58SyncConfig::SyncStartMode::Slave) {
            progressStep(tr("Ожидание сигнала синхронного старта"), true);
            m_dev->outSyncGenStartRequest(err);
            if (err.isSuccess())
                emit waitingForStart();
            // done is checked before cancelled(), so a start seen by the last poll wins over a
            // cancel raised meanwhile. Events are processed on each pass so the progress dialog's
            // cancel can be pressed. Each poll is given slaveStartPollMs (50 ms).
            bool done = false;
            while (err.isSuccess()) {
                if (done) {
                    o.started = true;
                    break;
                }
                if (cancelled && cancelled())
                    break;
                QCoreApplication::processEvents();
                done = m_dev->outSyncGenStartWaitDone(slaveStartPollMs, err);
            }
            // A wait that ends without a start, cancelled or failed, goes through stop(). It
            // advances the serial and stops the module if it reports running.
            if (!o.started)
                stop();
        } else {
            progressStep(tr("Запуск генерации"), false);
            m_dev->outSyncGenStart(err);
            o.started = err.isSuccess();
        }
    }

    // Read after any outcome, failed ones too. The rate is 0 when the device holds no
    // configuration.
    const QSharedPointer<const Kvaro::VKM58Config> applied = m_dev->devspecConfig();
    o.rateHz = applied ? applied->out().outSyncGenFreq() : 0;
    if (o.started) {
        // Only the cycle implementation gives a cycle size; any other active mode leaves 0.
        const auto *cycle
            = dynamic_cast<const Kvaro::DevOutSyncModeImplCycle *>(m_dev->outSyncActiveMode());
        o.cycleSize = cycle ? cycle->cycleSize() : 0;
    }
    return o;
}

void GenerationController::onRunError(quint64 run, const Kvaro::Error &err)
{
    // Reports of an earlier run, or that arrive after the device was removed, are ignored.
    if (run != m_runSerial || !m_dev)
        return;
    // stop() comes before the signal: it advances the serial, so further queued reports of this
    // failure are dropped and runFailed is emitted once per run.
    stop();
    emit runFailed(err);
}

RunStatus GenerationController::status() const
{
    RunStatus st;
    // Any missing link (no device, no sync, no configuration) returns the default status: not
    // running, all values zero.
    Kvaro::DevOutSync *sync = m_dev ? m_dev->devOutSync() : nullptr;
    const Kvaro::DevOutSyncConfig *cfg = sync ? sync->outSyncConfig() : nullptr;
    if (!cfg)
        return st;
    st.running = sync->outSyncGenRunning();
    st.stream = cfg->outSyncRamMode() == Kvaro::DevOutSyncConfig::OutSyncRamMode::Stream;
    st.genFreqHz = cfg->outSyncGenFreq();
    st.cycleSize = st.stream ? 0 : sync->outSyncCycleSize();
    st.notTakingData = st.stream && !sync->outSyncStatusTracker()->deviceTakesData();
    TVKM58_STATUS mod;
    // The module's own status is only read in stream mode; moduleKnown stays false when none is
    // available.
    if (st.stream && m_dev->lastModuleStatus(mod)) {
        st.moduleKnown = true;
        st.fifoFill = mod.fifoFill;
        st.underflows = mod.underflows;
    }
    return st;
}
