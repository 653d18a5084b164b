#include "kvaro/out/DevOutSyncIfaceSend.h"

#include "kvaro/core/Error.h"
#include "kvaro/core/StdErrors.h"

namespace Kvaro {

DevOutSyncIfaceSend::~DevOutSyncIfaceSend() = default;

void DevOutSyncIfaceSend::privOutSyncFlushData(unsigned toutMs, Error &err)
{
    if (privOutSyncHasDefferedData()) {
        privOutSyncTryFlushData(toutMs, err);
        if (err.isSuccess() && privOutSyncHasDefferedData())
            err = StdErrors::SendBusy();
    }
    Error finishErr;
    privOutSyncSendFinish(finishErr);
    err.update(finishErr);
}

} // namespace Kvaro
