/*
 * Defines the stream hook interface's destructor and a default start wait that reports completion
 * on the first call.
 */
#include "kvaro/out/DevOutSyncIfaceStream.h"

#include <QtGlobal>

namespace Kvaro {

DevOutSyncIfaceStream::~DevOutSyncIfaceStream() = default;

bool DevOutSyncIfaceStream::privOutStreamStartWaitDone(unsigned toutMs, Error &err)
{
    Q_UNUSED(toutMs)
    Q_UNUSED(err)
    return true;
}

} // namespace Kvaro
