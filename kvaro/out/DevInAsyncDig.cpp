/*
 * Non-virtual entry point that hands the read to the subclass's protInAsyncDig.
 */
#include "kvaro/out/DevInAsyncDig.h"

namespace Kvaro {

DevInAsyncDig::~DevInAsyncDig() = default;

void DevInAsyncDig::inAsyncDig(unsigned &value, Error &err)
{
    protInAsyncDig(value, err);
}

} // namespace Kvaro
