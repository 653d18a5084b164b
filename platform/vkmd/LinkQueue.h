#pragma once

#include "platform/wire/WireFormat.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vkmd {

// Requests read from a client but still crossing its throttled link (LinkThrottle), in order.
// The frames lie one after the other in one buffer and each has a small entry with its times,
// so that a pile of tiny requests costs about its own size, not an allocation each.
//
// Thread rule: the server's loop thread only (one object per connection).
class LinkQueue
{
public:
    using Clock = std::chrono::steady_clock;

    bool empty() const { return m_entries.empty(); }
    // Bytes of the frames queued (the connection's bound on what it reads ahead).
    size_t frameBytes() const { return m_data.size() - m_head; }
    // Bytes the queue really holds: its buffer and its entries.
    size_t heldBytes() const;

    // due: when the request has crossed the link; wordsFrom: when a send's first word has.
    void push(Clock::time_point due, Clock::time_point wordsFrom, const vkmwire::FrameHeader &h,
              const uint8_t *payload);
    Clock::time_point frontDue() const { return m_entries.front().due; }
    Clock::time_point frontWordsFrom() const { return m_entries.front().wordsFrom; }
    // The front request; payload stays valid until popFront().
    const uint8_t *front(vkmwire::FrameHeader &h) const;
    void popFront();

private:
    struct Entry
    {
        Clock::time_point due;
        Clock::time_point wordsFrom;
    };
    std::vector<uint8_t> m_data; // frames, header and payload
    size_t m_head = 0;           // start of the front frame in m_data
    std::deque<Entry> m_entries;
    size_t m_peakEntries = 0; // since the queue was last empty
};

} // namespace vkmd
