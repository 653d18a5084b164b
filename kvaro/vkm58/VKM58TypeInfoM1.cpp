/*
 * Range index 0 gives ±10 V and index 1 gives ±1 V for every channel. Any other index gives 0 for
 * both limits.
 */
#include "kvaro/vkm58/VKM58TypeInfoM1.h"

namespace Kvaro {

VKM58TypeInfoM1::VKM58TypeInfoM1(int dacChannels)
    : VKM58TypeInfo(dacChannels)
{}

int VKM58TypeInfoM1::outDacChRangesCnt(int) const
{
    return 2;
}

double VKM58TypeInfoM1::outDacChRangeMaxVal(int, int range) const
{
    return range == 0 ? 10. : range == 1 ? 1. : 0.;
}

double VKM58TypeInfoM1::outDacChRangeMinVal(int, int range) const
{
    return range == 0 ? -10. : range == 1 ? -1. : 0.;
}

} // namespace Kvaro
