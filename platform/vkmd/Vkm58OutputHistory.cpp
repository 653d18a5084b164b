/*
 * Records changes of a module's digital output word over the crate clock, so that another input
 * can read a line's level at past ticks. note() adds changes and trims them by count and age;
 * levelAt() searches them.
 */
#include "platform/vkmd/Vkm58OutputHistory.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace vkmd {

void Vkm58OutputHistory::note(int64_t tick, uint32_t word, int64_t maxAgeTicks)
{
    // A word equal to the last one noted adds nothing.
    if (word == m_last)
        return;
    m_last = word;
    if (!m_changes.empty() && m_changes.back().tick >= tick)
        m_changes.back().word = word;
    else
        m_changes.push_back(Change{tick, word});
    // Trimmed entries fold into m_before, the word in force before the oldest entry; the age rule
    // always leaves one entry.
    while (m_changes.size() > MaxChanges
           || (m_changes.size() > 1 && m_changes.front().tick < tick - maxAgeTicks)) {
        m_before = m_changes.front().word;
        m_changes.pop_front();
    }
}

int Vkm58OutputHistory::levelAt(uint32_t bit, int64_t tick, int64_t &nextChange) const
{
    nextChange = INT64_MAX;
    auto it = std::upper_bound(m_changes.begin(), m_changes.end(), tick,
                               [](int64_t t, const Change &c) { return t < c.tick; });
    // For a tick earlier than every entry, the level comes from m_before.
    const bool high = ((it == m_changes.begin() ? m_before : std::prev(it)->word) & bit) != 0;
    for (; it != m_changes.end(); ++it) {
        if (((it->word & bit) != 0) != high) {
            nextChange = it->tick;
            break;
        }
    }
    return high ? 1 : 0;
}

} // namespace vkmd
