#pragma once

#include "platform/vkm58api/vkm58wire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vkmd {

// The stream FIFO of a simulated VKM58: data values (one word, or two when the first says a
// payload word follows) in the order they came, at most capacity() words (the server's module
// send buffer size), counted in whole points (values that end a point) as well. A ring grown as
// words come: a module that never streams never touches that memory.
//
// Thread rule: the server's loop thread (its Vkm58Sim's).
class Vkm58StreamFifo
{
public:
    size_t count() const { return m_count; }
    size_t capacity() const { return m_capacity; }
    size_t free() const { return m_capacity - m_count; }
    size_t points() const { return m_points; }

    // Takes one value of len words (its first word first) if it fits; false when full.
    bool push(const uint32_t *value, size_t len)
    {
        if (free() < len)
            return false;
        if (m_count + len > m_ring.size())
            grow(m_count + len);
        for (size_t k = 0; k < len; ++k) {
            size_t at = m_head + m_count++;
            if (at >= m_ring.size())
                at -= m_ring.size();
            m_ring[at] = value[k];
        }
        m_points += vkm58wire::endOfPoint(value[0]) ? 1 : 0;
        return true;
    }
    // The next value: its first word, and its payload word (0 when it has none, or when it has
    // not come: a FIFO too small for a whole point plays what it holds). count() > 0.
    void pop(uint32_t &word, uint32_t &payload)
    {
        word = popWord();
        payload = (vkm58wire::hasPayloadWord(word) && m_count > 0) ? popWord() : 0;
        if (vkm58wire::endOfPoint(word))
            --m_points;
    }
    void clear();
    // A new capacity, keeping the oldest words that fit; returns the words dropped.
    size_t setCapacity(size_t capacity);

private:
    uint32_t popWord()
    {
        const uint32_t w = m_ring[m_head];
        if (++m_head == m_ring.size())
            m_head = 0;
        --m_count;
        return w;
    }
    // Makes the ring hold at least need words (at most the capacity), keeping the queued ones.
    void grow(size_t need);

    std::vector<uint32_t> m_ring;
    size_t m_capacity = 0;
    size_t m_head = 0;
    size_t m_count = 0;
    size_t m_points = 0;
};

} // namespace vkmd
