#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace vkmd {

// The digital output word of a simulated VKM58 as it was played, for modules wired to it: the
// changes in tick order (ticks of the crate clock), the word in force before the first of them
// and the last word noted. It keeps at most MaxChanges changes and drops those older than the
// age note() is given (a follower looks at least once a second).
//
// Thread rule: the server's loop thread (its Vkm58Sim's, and the followers' asking through it).
class Vkm58OutputHistory
{
public:
    static constexpr size_t MaxChanges = 65536;

    // The word in force from tick on (not before the last tick noted); changes older than
    // maxAgeTicks before tick are forgotten.
    void note(int64_t tick, uint32_t word, int64_t maxAgeTicks);
    // Level (0/1) of the output bit at tick; nextChange receives the tick of its next change
    // after tick when one is known, else INT64_MAX.
    int levelAt(uint32_t bit, int64_t tick, int64_t &nextChange) const;

private:
    struct Change
    {
        int64_t tick;
        uint32_t word;
    };
    std::deque<Change> m_changes;
    uint32_t m_before = 0;
    uint32_t m_last = 0;
};

} // namespace vkmd
