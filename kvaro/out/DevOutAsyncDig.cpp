/*
 * Both overloads reach the same hook; the one without a mask writes every line.
 */
#include "kvaro/out/DevOutAsyncDig.h"

namespace Kvaro {

DevOutAsyncDig::~DevOutAsyncDig() = default;

void DevOutAsyncDig::outAsyncDigAll(unsigned value, Error &err)
{
    // keepMask 0: every line takes its bit from value.
    protOutAsyncDig(value, 0, err);
}

void DevOutAsyncDig::outAsyncDigAll(unsigned value, unsigned keepMask, Error &err)
{
    protOutAsyncDig(value, keepMask, err);
}

} // namespace Kvaro
