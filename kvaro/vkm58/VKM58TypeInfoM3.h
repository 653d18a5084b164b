/*
 * Modification number and digital output count are fixed inline, and the empty range answers are
 * in the source file.
 */
#pragma once

#include "kvaro/vkm58/VKM58TypeInfo.h"

namespace Kvaro {

// Modification 3: 16 digital outputs and no DAC range.
class VKM58TypeInfoM3 : public VKM58TypeInfo
{
public:
    // typeInfoMod3 creates the only object, passing 0, so DAC sync and async support are reported
    // as false.
    explicit VKM58TypeInfoM3(int dacChannels);

    int modificationNum() const override { return 3; }
    int outDigChannelsCnt() const override { return 16; }
    int outDacChRangesCnt(int ch) const override;
    double outDacChRangeMaxVal(int ch, int range) const override;
    double outDacChRangeMinVal(int ch, int range) const override;
};

} // namespace Kvaro
