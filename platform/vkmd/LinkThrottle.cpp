/*
 * Models one client link's rate and latency in each direction. A transfer starts once its
 * direction is free, occupies it for bytes divided by the rate, and arrives one latency later.
 * m_inFree and m_outFree keep when each direction frees up, so successive calls queue behind one
 * another.
 */
#include "platform/vkmd/LinkThrottle.h"

#include <algorithm>

namespace vkmd {

LinkThrottle::LinkThrottle(uint64_t bytesPerSec, uint32_t latencyMs)
    : m_bytesPerSec(bytesPerSec)
    , m_latency(std::chrono::milliseconds(latencyMs))
{}

LinkThrottle::Clock::duration LinkThrottle::transfer(size_t bytes) const
{
    // A rate of 0 means no bandwidth limit, leaving only the latency.
    if (m_bytesPerSec == 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) / double(m_bytesPerSec)));
}

// Returns when the first lead bytes arrive and when the whole frame arrives. Example: now 0 on a
// free link at 1000 B/s with 5 ms latency, 100 bytes with lead 10, gives 15 ms and 105 ms.
LinkThrottle::Arrival LinkThrottle::inbound(size_t bytes, size_t lead, Clock::time_point now)
{
    const Clock::time_point start = std::max(now, m_inFree);
    m_inFree = start + transfer(bytes);
    return Arrival{start + transfer(lead) + m_latency, m_inFree + m_latency};
}

void LinkThrottle::unsent(size_t bytes, Clock::time_point now)
{
    // Gives back the link time of bytes that were never sent, but never earlier than now.
    m_inFree = std::max(now, m_inFree - transfer(bytes));
}

LinkThrottle::Clock::time_point LinkThrottle::outbound(size_t bytes, Clock::time_point now)
{
    // Returns when the last byte of the reply reaches the client.
    const Clock::time_point start = std::max(now, m_outFree);
    m_outFree = start + transfer(bytes);
    return m_outFree + m_latency;
}

} // namespace vkmd
