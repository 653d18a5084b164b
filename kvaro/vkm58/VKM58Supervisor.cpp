/*
 * Runs two timers around one watched module. A repeating coarse check timer reads the module's
 * connection error and run state, and a single-shot reopen timer retries the connection. check()
 * and takeFailure() both lead to lose(), which ends the run on this side, records why and arms the
 * reopen timer. reopen() clears the loss when the module opens again. watch() and a successful
 * reopen() reset m_playingSeen and m_stopSeen, so foundPlaying fires at most once per connection.
 * m_stopSeen is also reset whenever the program is not running, so generationStopped fires at most
 * once per run.
 */
#include "kvaro/vkm58/VKM58Supervisor.h"

#include "kvaro/vkm58/VKM58.h"
#include "platform/vkmapi/vkmapi.h"

#include <algorithm>

namespace Kvaro {

VKM58Supervisor::VKM58Supervisor(QObject *parent)
    : QObject(parent)
{
    // Loss travels as a signal argument, so it must be registered for queued connections to carry
    // it.
    qRegisterMetaType<Kvaro::VKM58Supervisor::Loss>();
    m_checkTimer.setInterval(checkPeriodMs);
    m_checkTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_checkTimer, &QTimer::timeout, this, &VKM58Supervisor::check);
    m_reopenTimer.setSingleShot(true);
    connect(&m_reopenTimer, &QTimer::timeout, this, &VKM58Supervisor::reopen);
}

VKM58Supervisor::~VKM58Supervisor() = default;

// Every per-connection flag and the backoff delay are reset, and a pending retry is cancelled.
// Nothing learned about an earlier module carries over.
void VKM58Supervisor::watch(const QSharedPointer<VKM58> &module)
{
    m_module = module;
    m_lost = false;
    m_lossError = Error();
    m_playingSeen = false;
    m_stopSeen = false;
    m_reopenTimer.stop();
    m_reopenDelayMs = reopenFirstMs;
    if (m_module)
        m_checkTimer.start();
    else
        m_checkTimer.stop();
}

// Only the two specific crate codes get their own kind. Every other status, including one that is
// not a DeviceApi error, is reported as ConnectionLost.
VKM58Supervisor::Loss VKM58Supervisor::lossOf(const Error &err)
{
    if (err.type() == Error::Type::DeviceApi && err.code() == VKM_ERR_SHUTDOWN)
        return Loss::ServerShutdown;
    if (err.type() == Error::Type::DeviceApi && err.code() == VKM_ERR_CHANNEL_DROPPED)
        return Loss::Dropped;
    return Loss::ConnectionLost;
}

bool VKM58Supervisor::isSlotTaken(const Error &err)
{
    return err.type() == Error::Type::DeviceApi && err.code() == VKM_ERR_BUSY;
}

// check() runs first, so a loss that the receiving thread has already recorded is taken with the
// connection's own status. Once lost, this returns true whatever err says. For example, a send
// failing with VKM_ERR_CONNECTION_LOST before any poll saw it calls lose(err) and emits
// connectionLost at once.
bool VKM58Supervisor::takeFailure(const Error &err)
{
    check();
    if (m_lost)
        return true;
    if (!m_module || !isConnectionLoss(err))
        return false;
    lose(err);
    return true;
}

bool VKM58Supervisor::isConnectionLoss(const Error &err)
{
    if (err.type() != Error::Type::DeviceApi)
        return false;
    switch (err.code()) {
    case VKM_ERR_CONNECTION_LOST:
    case VKM_ERR_SHUTDOWN:
    case VKM_ERR_CHANNEL_DROPPED:
        return true;
    default:
        return false;
    }
}

// The order of the steps matters. The link error is read before isOpened, because a lost module
// must be reported even if it looks closed. Stop detection comes before playing detection.
void VKM58Supervisor::check()
{
    if (!m_module || m_lost)
        return;
    VKM58 &dev = *m_module;
    Error linkErr;
    dev.connectionError(linkErr);
    if (!linkErr.isSuccess()) {
        lose(linkErr);
        return;
    }
    if (!dev.isOpened())
        return; // closed by the program
    const VKM58::ModuleRun run = dev.moduleRun();
    // UpdateRequested counts as running, so a module stopping while an update is pending is still
    // reported as the run's stop.
    const bool programRuns
        = dev.outSyncGenState() == DevOutSync::OutSyncGenState::Running
          || dev.outSyncGenState() == DevOutSync::OutSyncGenState::UpdateRequested;
    if (!programRuns)
        m_stopSeen = false;
    // Only a stop by the module during a program run counts here. The program's own stop status is
    // ignored.
    if (programRuns && run == VKM58::ModuleRun::Stopped && !m_stopSeen) {
        m_stopSeen = true;
        // The run is over: its bookkeeping (and a stream worker) ends here too.
        Error stopErr;
        dev.outSyncGenStop(stopErr);
        emit generationStopped();
        return;
    }
    // Playing is reported only when this connection started neither synchronous generation nor
    // asynchronous outputs, yet the module runs.
    if (!dev.outSyncGenRunning() && !dev.asyncOutputsActive() && run == VKM58::ModuleRun::Running
        && !m_playingSeen) {
        m_playingSeen = true;
        emit foundPlaying();
    }
}

// Each loss restarts the backoff at reopenFirstMs. connectionLost is emitted last, so its slots
// already see isLost(), loss() and lossError() set.
void VKM58Supervisor::lose(const Error &err)
{
    m_lost = true;
    m_lossError = err;
    m_loss = lossOf(err);
    // The module cannot be asked to stop any more: the run ends on this side.
    Error abandonErr;
    m_module->outSyncGenAbandon(abandonErr);
    m_reopenDelayMs = reopenFirstMs;
    m_reopenTimer.start(m_reopenDelayMs);
    emit connectionLost(m_loss, err);
}

// Success needs both a clean status and an opened module. A reconnect that reports success but
// leaves the module closed is retried.
void VKM58Supervisor::reopen()
{
    if (!m_module || !m_lost)
        return;
    Error err;
    m_module->reconnect(err);
    if (err.isSuccess() && m_module->isOpened()) {
        m_lost = false;
        m_lossError = Error();
        m_playingSeen = false;
        m_stopSeen = false;
        emit reopened();
        return;
    }
    // The delay doubles up to the cap: 500, 1000, 2000, then 2000 ms for every further failure.
    m_reopenDelayMs = std::min(m_reopenDelayMs * 2, int(reopenMaxMs));
    m_reopenTimer.start(m_reopenDelayMs);
    emit reopenFailed(err, isSlotTaken(err));
}

} // namespace Kvaro
