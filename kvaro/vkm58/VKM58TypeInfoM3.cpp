/*
 * The count and both limits are 0 for every channel and index. The only object is created with 0
 * DAC channels.
 */
#include "kvaro/vkm58/VKM58TypeInfoM3.h"

namespace Kvaro {

VKM58TypeInfoM3::VKM58TypeInfoM3(int dacChannels)
    : VKM58TypeInfo(dacChannels)
{}

int VKM58TypeInfoM3::outDacChRangesCnt(int) const
{
    return 0;
}

double VKM58TypeInfoM3::outDacChRangeMaxVal(int, int) const
{
    return 0.;
}

double VKM58TypeInfoM3::outDacChRangeMinVal(int, int) const
{
    return 0.;
}

} // namespace Kvaro
