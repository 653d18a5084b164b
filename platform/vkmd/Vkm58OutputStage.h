#pragma once

#include "platform/vkm58api/vkm58wire.h"

#include <cstdint>

namespace vkmd {

struct Vkm58Identity;

// The analog side of a simulated VKM58's outputs, channel by channel: the module's own
// frequency-response correction (unless the configuration turns it off), then the simulated
// hardware's gain and offset error and the first-order roll-off of its output stage. It owns
// their state from one output point to the next; the codes come from the module.
//
// Thread rule: the server's loop thread (its Vkm58Sim's).
class Vkm58OutputStage
{
public:
    // identity outlives the stage (both belong to the module).
    explicit Vkm58OutputStage(const Vkm58Identity &identity)
        : m_id(identity)
    {}

    // The correction's and the output stage's coefficients for this configuration and DAC rate.
    void updateFilters(const vkm58wire::ModuleConfig &cfg, double rateHz);
    // Between runs the outputs hold these codes long enough to settle (the stage's time constant
    // is microseconds): the next run starts from that steady state, in the output stage and in
    // the correction alike, so that its first point is as exact as every other.
    void settle(const vkm58wire::ModuleConfig &cfg, const int32_t codes[vkm58wire::DacChannels]);
    // One point of channel c playing code within its range lo..hi (range10: the 1:10 range):
    // the volts at the output.
    double play(int c, int32_t code, double lo, double hi, bool range10);
    // One point of channel c while it is off.
    double playOff(int c);

private:
    // What the output stage makes of an ideal DAC voltage: the hardware's gain and offset error.
    double hardwareVolts(int c, bool range10, double idealVolts) const;
    double rollOff(int c, double volts);

    const Vkm58Identity &m_id;
    double m_xPrev[vkm58wire::DacChannels] = {}; // the last point's ideal volts (correction)
    double m_yPrev[vkm58wire::DacChannels] = {}; // the last point's output volts (roll-off)
    double m_aHw[vkm58wire::DacChannels] = {};
    double m_gCorr[vkm58wire::DacChannels] = {};
};

} // namespace vkmd
