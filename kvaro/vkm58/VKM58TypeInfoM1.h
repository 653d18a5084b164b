/*
 * Modification number and digital output count are fixed inline, the range data is in the source
 * file, and the DAC channel count comes from the constructor.
 */
#pragma once

#include "kvaro/vkm58/VKM58TypeInfo.h"

namespace Kvaro {

// Modification 1: 8 digital outputs, ranges -10..10 V (0) and -1..1 V (1).
class VKM58TypeInfoM1 : public VKM58TypeInfo
{
public:
    // The accessors create objects with dacChannels 0, 4 or 8.
    explicit VKM58TypeInfoM1(int dacChannels);

    int modificationNum() const override { return 1; }
    int outDigChannelsCnt() const override { return 8; }
    int outDacChRangesCnt(int ch) const override;
    double outDacChRangeMaxVal(int ch, int range) const override;
    double outDacChRangeMinVal(int ch, int range) const override;
};

} // namespace Kvaro
