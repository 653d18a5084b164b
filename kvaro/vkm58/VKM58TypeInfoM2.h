/*
 * Modification number and digital output count are fixed inline, the range data is in the source
 * file, and the DAC channel count comes from the constructor.
 */
#pragma once

#include "kvaro/vkm58/VKM58TypeInfo.h"

namespace Kvaro {

// Modification 2: 8 digital outputs, one range -2..20 V.
class VKM58TypeInfoM2 : public VKM58TypeInfo
{
public:
    // The accessors create objects with dacChannels 0, 4 or 8.
    explicit VKM58TypeInfoM2(int dacChannels);

    int modificationNum() const override { return 2; }
    int outDigChannelsCnt() const override { return 8; }
    int outDacChRangesCnt(int ch) const override;
    double outDacChRangeMaxVal(int ch, int range) const override;
    double outDacChRangeMinVal(int ch, int range) const override;
};

} // namespace Kvaro
