#pragma once

#include "kvaro/core/DeviceTypeInfo.h"
#include "kvaro/out/DevInDigInfo.h"
#include "kvaro/out/DevOutInfo.h"

namespace Kvaro {

// What a VKM58 DAC module can do, per hardware modification (the subclasses VKM58TypeInfoM1, M2
// and M3) and DAC channel count. The objects are immutable process-wide singletons reached
// through the static accessors, created on first use and never freed; any thread may read them.
class VKM58TypeInfo : public DeviceTypeInfo, public DevOutInfo, public DevInDigInfo
{
public:
    // "VKM58".
    static QString name();

    static const VKM58TypeInfo *typeInfoMod1();
    static const VKM58TypeInfo *typeInfoMod1_4();
    static const VKM58TypeInfo *typeInfoMod1_8();
    static const VKM58TypeInfo *typeInfoMod2();
    static const VKM58TypeInfo *typeInfoMod2_4();
    static const VKM58TypeInfo *typeInfoMod2_8();
    static const VKM58TypeInfo *typeInfoMod3();
    // The 8-channel modification-1 object.
    static const VKM58TypeInfo *defaultInfo();
    // The object for what an opened module reports: 4 or 8 channels of modifications 1 and 2 get
    // their own objects, any other count the 0-channel one; modification 3 always its one object;
    // an unknown modification the default object.
    static const VKM58TypeInfo *typeInfo(int modification, int dacChannels);

    // The standard generation rates 192000, 96000 and 48000 Hz (indexes of
    // VKM58OutConfig::OutStdGenFreq); 0 for an index outside them.
    static int typeStdGenFreqsCnt();
    static double typeStdGenFreqVal(int i);

    QString deviceTypeName() const override;
    // "VKM58-1-8"; without DAC channels "VKM58-3".
    QString deviceModificationName() const override;
    const DevOutInfo *out() const override { return this; }
    const DevInDigInfo *digin() const override { return this; }
    // Mod1 with 8 channels, Mod1 with 4, Mod2 with 8, Mod3.
    QList<const DeviceTypeInfo *> modificationList() const override;

    bool outDacSyncSupport() const override { return m_dacChCnt > 0; }
    bool outDigSyncSupport() const override { return true; }
    bool outDacAsyncSupport() const override { return m_dacChCnt > 0; }
    bool outDigAsyncSupport() const override { return true; }
    bool outDacSyncModeCfgPerCh() const override { return false; }
    bool outSyncRamModeIsConfigurable() const override { return true; }
    bool outSyncDacChGenModeIsConfigurable() const override { return true; }
    bool outSyncDigChGenModeIsConfigurable() const override { return false; }
    // Points per second per channel.
    double outSyncGenFreqMax() const override { return 192000; }
    bool outSyncPresetSupport() const override { return false; }
    int outDacChannelsCnt() const override { return m_dacChCnt; }
    int inDigChannelsCnt() const override { return 2; }

    virtual int modificationNum() const = 0;
    // The range limits are volts and the same for every channel (ch is not used); a range the
    // modification does not have gives 0.
    int outDigChannelsCnt() const override = 0;
    int outDacChRangesCnt(int ch) const override = 0;
    double outDacChRangeMaxVal(int ch, int range) const override = 0;
    double outDacChRangeMinVal(int ch, int range) const override = 0;

protected:
    explicit VKM58TypeInfo(int dacChannels);

private:
    int m_dacChCnt;
};

} // namespace Kvaro
