/*
 * Turns digital input levels into packed input words. sample() continues the run's sample ticks
 * from the saved index and reads a selected line's level only once the previous reading has
 * expired. It pushes a word to the stream every 24 bits, and restart() resets this state for a new
 * run.
 */
#include "platform/vkmd/Vkm58InputSampler.h"

#include "platform/vkm58api/vkm58wire.h"
#include "platform/vkmd/Vkm58DigitalInput.h"
#include "platform/vkmd/Vkm58InputStream.h"

#include <climits>

namespace vkmd {

void Vkm58InputSampler::restart()
{
    m_next = 0;
    m_bits = 0;
    m_count = 0;
    m_validUntil[0] = m_validUntil[1] = INT64_MIN;
}

bool Vkm58InputSampler::sample(int64_t runStart, int64_t limit, int64_t periodTicks,
                               uint32_t select, Vkm58DigitalInput din[2], Vkm58InputStream &out,
                               uint64_t maxSamples)
{
    const int perSample = select == 3 ? 2 : 1;
    // Counts the sample ticks below limit; e.g. runStart 0, limit 1000, period 300: samples at 0,
    // 300, 600 and 900, so due is 4.
    const uint64_t due = uint64_t((limit - 1 - runStart) / periodTicks) + 1;
    uint64_t last = due;
    bool all = true;
    if (last > m_next + maxSamples) {
        last = m_next + maxSamples;
        all = false;
    }
    for (uint64_t s = m_next; s < last; ++s) {
        const int64_t t = runStart + int64_t(s) * periodTicks;
        for (int line = 0; line < 2; ++line) {
            if (!(select & (1u << line)))
                continue;
            if (t >= m_validUntil[line])
                m_level[line] = din[line].levelAt(t, m_validUntil[line]);
            // With both lines selected, DI1's bit is packed before DI2's; with one line selected,
            // the count moves on after the line loop.
            m_bits |= uint32_t(m_level[line]) << m_count;
            m_count += perSample == 2 ? 1 : 0;
        }
        if (perSample == 1)
            ++m_count;
        if (m_count >= 24) {
            out.push(vkm58wire::dinWord(select, m_bits));
            m_bits = 0;
            m_count = 0;
        }
    }
    m_next = last;
    return all;
}

} // namespace vkmd
