/*
 * Supplies defaults for the optional cycle-mode hooks: no cycle capacity, and start and update
 * waits that report completion on the first call.
 */
#include "kvaro/out/DevOutSyncIfaceCycle.h"

#include <QtGlobal>

namespace Kvaro {

DevOutSyncIfaceCycle::~DevOutSyncIfaceCycle() = default;

int DevOutSyncIfaceCycle::outCycleGenMaxSize(const OutRamSignalGenerator &gen) const
{
    Q_UNUSED(gen)
    return 0;
}

// A device whose start needs no polling keeps this default, which leaves err untouched.
bool DevOutSyncIfaceCycle::privOutCycleGenStartWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    Q_UNUSED(err)
    return true;
}

bool DevOutSyncIfaceCycle::privOutCycleGenUpdateWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    Q_UNUSED(err)
    return true;
}

} // namespace Kvaro
