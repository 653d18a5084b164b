/*
 * Keeps a run's last error and whether the device takes data, announcing failures and intake
 * changes through signals.
 */
#include "kvaro/out/DevOutSyncStatusTracker.h"

namespace Kvaro {

DevOutSyncStatusTracker::DevOutSyncStatusTracker(Device *device)
    : m_device(device)
{}

void DevOutSyncStatusTracker::setError(Error err)
{
    // A success is stored too, replacing an earlier failure, but is not announced.
    m_lastError = err;
    if (!err.isSuccess())
        emit errorOccured(err);
}

void DevOutSyncStatusTracker::setDeviceTakesData(bool takes)
{
    // A repeated report of the same state emits nothing.
    if (takes == m_takesData)
        return;
    m_takesData = takes;
    emit dataIntakeChanged(takes);
}

} // namespace Kvaro
