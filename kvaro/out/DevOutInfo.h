#pragma once

namespace Kvaro {

class Unit;

// What a device's outputs can do: channel and line counts, ranges, generation features.
// Implemented by the device's type information; read-only, so any thread may call it.
class DevOutInfo
{
public:
    virtual ~DevOutInfo();

    virtual bool outDacSyncSupport() const = 0;
    virtual bool outDigSyncSupport() const = 0;
    virtual bool outDacAsyncSupport() const = 0;
    virtual bool outDigAsyncSupport() const = 0;
    virtual bool outDacSyncModeCfgPerCh() const = 0;
    virtual bool outSyncRamModeIsConfigurable() const = 0;
    virtual bool outSyncDacChGenModeIsConfigurable() const = 0;
    virtual bool outSyncDigChGenModeIsConfigurable() const = 0;
    virtual double outSyncGenFreqMax() const = 0; // Hz
    virtual bool outSyncPresetSupport() const = 0;
    virtual int outDacChannelsCnt() const = 0;
    virtual int outDigChannelsCnt() const = 0;
    virtual bool outDacChAvailable(int ch) const;
    virtual bool outDigChAvailable(int ch) const;
    virtual const Unit *outDacChUnit(int ch) const; // volts unless overridden
    virtual int outDacChRangesCnt(int ch) const = 0;
    virtual double outDacChRangeMaxVal(int ch, int range) const = 0;
    virtual double outDacChRangeMinVal(int ch, int range) const = 0;
};

} // namespace Kvaro
