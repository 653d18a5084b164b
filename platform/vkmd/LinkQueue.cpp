#include "platform/vkmd/LinkQueue.h"

#include <algorithm>
#include <cstring>

namespace vkmd {

namespace {
// A buffer this large is given back when the queue empties.
constexpr size_t kKeepBytes = 64 * 1024;
} // namespace

size_t LinkQueue::heldBytes() const
{
    return m_data.capacity() + m_entries.size() * sizeof(Entry);
}

void LinkQueue::push(Clock::time_point due, Clock::time_point wordsFrom,
                     const vkmwire::FrameHeader &h, const uint8_t *payload)
{
    // The frames already handed out go first, once they are the larger part: the buffer then
    // holds at most about twice what is queued.
    if (m_head > 0 && m_head >= m_data.size() / 2) {
        m_data.erase(m_data.begin(), m_data.begin() + long(m_head));
        m_head = 0;
    }
    const size_t at = m_data.size();
    m_data.resize(at + vkmwire::kHeaderSize + h.length);
    vkmwire::encodeHeader(h, m_data.data() + at);
    if (h.length > 0)
        std::memcpy(m_data.data() + at + vkmwire::kHeaderSize, payload, h.length);
    m_entries.push_back(Entry{due, wordsFrom});
    m_peakEntries = std::max(m_peakEntries, m_entries.size());
}

const uint8_t *LinkQueue::front(vkmwire::FrameHeader &h) const
{
    h = vkmwire::decodeHeader(m_data.data() + m_head);
    return m_data.data() + m_head + vkmwire::kHeaderSize;
}

void LinkQueue::popFront()
{
    const vkmwire::FrameHeader h = vkmwire::decodeHeader(m_data.data() + m_head);
    m_head += vkmwire::kHeaderSize + h.length;
    m_entries.pop_front();
    if (m_entries.empty()) {
        m_head = 0;
        if (m_data.capacity() > kKeepBytes)
            std::vector<uint8_t>().swap(m_data);
        else
            m_data.clear();
        // A deque keeps its blocks: those of a pile-up are given back.
        if (m_peakEntries > kKeepBytes / sizeof(Entry))
            std::deque<Entry>().swap(m_entries);
        m_peakEntries = 0;
    }
}

} // namespace vkmd
