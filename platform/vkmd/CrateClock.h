#pragma once

#include <cstdint>

namespace vkmd {

// The clock all simulated modules of the server run from, as the modules of a crate run from the
// crate's clock: 18.432 MHz, counted in ticks of simulated time since the server started. Output
// points, input samples and the edges one module passes to another happen on ticks, so modules
// started by one event stay in step to the tick whatever the polling and the clock scale.
namespace CrateClock {

constexpr int64_t Hz = 18432000;

// The tick at or before a simulated time in ns (ns >= 0). Split so that it cannot overflow.
constexpr int64_t tickAt(int64_t ns)
{
    return ns / 1000000000 * Hz + ns % 1000000000 * Hz / 1000000000;
}

// The first simulated ns at or after a tick (tick >= 0); tickAt(nsAt(t)) == t.
constexpr int64_t nsAt(int64_t tick)
{
    return tick / Hz * 1000000000 + (tick % Hz * 1000000000 + Hz - 1) / Hz;
}

} // namespace CrateClock
} // namespace vkmd
