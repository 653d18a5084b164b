/*
 * Defaults for the optional parts of an output description: every DAC and digital channel is
 * available, and DAC values are in volts.
 */
#include "kvaro/out/DevOutInfo.h"

#include "kvaro/units/Voltage.h"
#include "kvaro/units/VoltageUnit.h"

namespace Kvaro {

DevOutInfo::~DevOutInfo() = default;

bool DevOutInfo::outDacChAvailable(int ch) const
{
    Q_UNUSED(ch)
    return true;
}

bool DevOutInfo::outDigChAvailable(int ch) const
{
    Q_UNUSED(ch)
    return true;
}

const Unit *DevOutInfo::outDacChUnit(int ch) const
{
    // Channels are in volts unless a device type overrides this.
    Q_UNUSED(ch)
    return Units::Voltage::V();
}

} // namespace Kvaro
