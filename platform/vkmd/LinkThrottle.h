#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vkmd {

// One client connection seen as a network link of finite speed (the server's link_rate and
// link_latency settings): bytes cross it one after the other at bytesPerSec in each direction,
// and each byte arrives latency after it was sent. Inactive (every time is "now") when both are
// 0. The connection asks when a request's bytes arrive and when a reply reaches the client, and
// acts then, so that a slow link pushes back on cycle loads and streams as a real network does.
//
// Thread rule: the server's loop thread only (one object per connection).
class LinkThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    LinkThrottle(uint64_t bytesPerSec, uint32_t latencyMs);

    bool active() const { return m_bytesPerSec > 0 || m_latency.count() > 0; }
    // Words of 4 bytes a second, 0 when unlimited.
    double wordsPerSec() const { return double(m_bytesPerSec) / 4.0; }

    // A request of `bytes` bytes was read from the socket at now: when its byte number `lead`
    // arrives (the first data word of a send) and when its last byte does.
    struct Arrival
    {
        Clock::time_point lead;
        Clock::time_point end;
    };
    Arrival inbound(size_t bytes, size_t lead, Clock::time_point now);
    // The client took back `bytes` of a request (words a send did not deliver before its time was
    // up): the link is free that much earlier, but not before now.
    void unsent(size_t bytes, Clock::time_point now);
    // A reply of `bytes` bytes queued at now: when it has reached the client.
    Clock::time_point outbound(size_t bytes, Clock::time_point now);

private:
    Clock::duration transfer(size_t bytes) const;

    uint64_t m_bytesPerSec;
    Clock::duration m_latency;
    Clock::time_point m_inFree{};  // the inbound direction is busy until then
    Clock::time_point m_outFree{}; // the outbound direction is busy until then
};

} // namespace vkmd
