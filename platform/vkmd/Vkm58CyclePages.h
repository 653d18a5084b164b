#pragma once

#include "platform/vkm58api/vkm58wire.h"
#include "platform/vkmd/HugePageAllocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vkmd {

// The cycle memory of a simulated VKM58: two pages of up to kPageWordsMax words. A cycle load
// goes into the loading page at intake speed; a switch makes it the active page at once (the
// module stopped) or with the last point of the active page's cycle (running), so that a new
// cycle follows the old one seamlessly. Each page counts its points (values that end one).
//
// Thread rule: the server's loop thread (its Vkm58Sim's).
class Vkm58CyclePages
{
public:
    static constexpr uint32_t kPageWordsMax = 4194304;

    // Appends the run of whole data values at the front of words to the loading page; returns
    // the words taken, 0 when the first value's second word has not come yet. Values beyond a
    // full page are dropped, and the next switch fails (takeOverflow()).
    size_t load(const uint32_t *words, size_t n);
    // Empties both pages and gives their memory back (a new configuration).
    void clear();
    // True, once, when the load overflowed a page: the loading page is emptied.
    bool takeOverflow();
    // The loaded page becomes the active one now, played from its start (the module is
    // stopped).
    void switchNow();
    // The switch happens at the end of the cycle that plays; seq is told then (playPoint()).
    void switchAtCycleEnd(uint32_t seq)
    {
        m_switchPending = true;
        m_switchSeq = seq;
    }
    bool switchPending() const { return m_switchPending; }
    void cancelSwitch() { m_switchPending = false; }

    // Plays the next point of the active page: apply(word, payload) for each of its values, in
    // order. True when a pending switch took place at the cycle's end, its seq in switchedSeq.
    // A page without points (hardware generators only, or settings alone): its words apply
    // once, and every point is a cycle end.
    template<typename Apply>
    bool playPoint(Apply &&apply, uint32_t &switchedSeq);

    size_t activeWords() const { return m_pages[m_active].size(); }
    size_t activePoints() const { return m_pagePoints; }
    size_t loadingWords() const { return m_pages[1 - m_active].size(); }
    // Points of the active page still to play in this cycle (at least 1).
    uint64_t pointsLeftInCycle() const
    {
        return m_pagePoints > m_pagePointPos ? m_pagePoints - m_pagePointPos : 1;
    }

private:
    // A page: up to kPageWordsMax words, filled at intake speed.
    using PageWords = std::vector<uint32_t, HugePageAllocator<uint32_t>>;

    // The end of the active page's cycle: the next point is its first again, or the loaded
    // page's after a pending switch (true, its seq in switchedSeq).
    bool cycleEnd(uint32_t &switchedSeq);

    PageWords m_pages[2];
    int m_active = 0;
    size_t m_pagePos = 0;
    size_t m_pagePointPos = 0; // points of the active page played in this cycle
    size_t m_pagePoints = 0;   // end-of-point words in the active page
    size_t m_loadPoints = 0;   // end-of-point words in the loading page
    bool m_pageOverflow = false;
    bool m_switchPending = false;
    uint32_t m_switchSeq = 0;
};

template<typename Apply>
bool Vkm58CyclePages::playPoint(Apply &&apply, uint32_t &switchedSeq)
{
    using namespace vkm58wire;
    bool switched = false;
    const PageWords *page = &m_pages[m_active];
    if (m_pagePoints == 0) {
        for (size_t i = 0; i < page->size(); i += hasPayloadWord((*page)[i]) ? 2 : 1)
            apply((*page)[i], i + 1 < page->size() ? (*page)[i + 1] : 0);
        return cycleEnd(switchedSeq);
    }
    for (;;) {
        if (m_pagePos >= page->size()) {
            switched = cycleEnd(switchedSeq) || switched;
            page = &m_pages[m_active];
            if (m_pagePoints == 0)
                return switched;
        }
        const uint32_t w = (*page)[m_pagePos++];
        uint32_t payload = 0;
        if (hasPayloadWord(w) && m_pagePos < page->size())
            payload = (*page)[m_pagePos++];
        apply(w, payload);
        if (endOfPoint(w)) {
            ++m_pagePointPos;
            if (m_pagePos >= page->size())
                switched = cycleEnd(switchedSeq) || switched;
            return switched;
        }
    }
}

} // namespace vkmd
