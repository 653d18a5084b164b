/*
 * There is one asymmetric range, index 0, for every channel. Every other index gives 0 for both
 * limits.
 */
#include "kvaro/vkm58/VKM58TypeInfoM2.h"

namespace Kvaro {

VKM58TypeInfoM2::VKM58TypeInfoM2(int dacChannels)
    : VKM58TypeInfo(dacChannels)
{}

int VKM58TypeInfoM2::outDacChRangesCnt(int) const
{
    return 1;
}

double VKM58TypeInfoM2::outDacChRangeMaxVal(int, int range) const
{
    return range == 0 ? 20. : 0.;
}

double VKM58TypeInfoM2::outDacChRangeMinVal(int, int range) const
{
    return range == 0 ? -2. : 0.;
}

} // namespace Kvaro
