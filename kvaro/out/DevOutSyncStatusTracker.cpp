#include "kvaro/out/DevOutSyncStatusTracker.h"

namespace Kvaro {

DevOutSyncStatusTracker::DevOutSyncStatusTracker(Device *device)
    : m_device(device)
{}

void DevOutSyncStatusTracker::setError(Error err)
{
    m_lastError = err;
    if (!err.isSuccess())
        emit errorOccured(err);
}

} // namespace Kvaro
