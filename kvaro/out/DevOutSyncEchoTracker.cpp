/*
 * Defines out of line the virtual destructor of the abstract echo-tracking interface.
 */
#include "kvaro/out/DevOutSyncEchoTracker.h"

namespace Kvaro {

DevOutSyncEchoTracker::~DevOutSyncEchoTracker() = default;

} // namespace Kvaro
