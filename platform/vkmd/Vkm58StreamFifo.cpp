/*
 * clear() empties the ring but keeps its memory; grow() and setCapacity() copy the queued words,
 * oldest first, into a new ring that starts at index 0.
 */
#include "platform/vkmd/Vkm58StreamFifo.h"

#include <algorithm>

namespace vkmd {

void Vkm58StreamFifo::clear()
{
    m_head = 0;
    m_count = 0;
    m_points = 0;
}

void Vkm58StreamFifo::grow(size_t need)
{
    const size_t size = m_ring.size();
    if (need <= size)
        return;
    // The ring doubles, to at least 4096 words and never beyond the capacity: an empty ring with
    // capacity 10000 and need 2 gets 4096 words.
    std::vector<uint32_t> ring(std::min(m_capacity, std::max({need, 2 * size, size_t(4096)})));
    for (size_t i = 0; i < m_count; ++i)
        ring[i] = m_ring[(m_head + i) % size];
    m_ring.swap(ring);
    m_head = 0;
}

size_t Vkm58StreamFifo::setCapacity(size_t capacity)
{
    if (capacity == m_capacity)
        return 0;
    m_capacity = capacity;
    std::vector<uint32_t> ring(std::min(m_count, capacity));
    size_t kept = 0;
    while (kept < m_count && kept < capacity) {
        ring[kept] = m_ring[(m_head + kept) % m_ring.size()];
        ++kept;
    }
    const size_t dropped = m_count - kept;
    m_ring.swap(ring);
    m_head = 0;
    m_count = kept;
    m_points = 0;
    // The walk skips each payload word, so a payload is never read as a first word.
    for (size_t i = 0; i < kept; i += vkm58wire::hasPayloadWord(m_ring[i]) ? 2 : 1)
        m_points += vkm58wire::endOfPoint(m_ring[i]) ? 1 : 0;
    return dropped;
}

} // namespace vkmd
