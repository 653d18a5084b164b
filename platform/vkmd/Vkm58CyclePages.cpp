#include "platform/vkmd/Vkm58CyclePages.h"

namespace vkmd {

using namespace vkm58wire;

size_t Vkm58CyclePages::load(const uint32_t *words, size_t n)
{
    // The run of whole data values at the front, and the points it ends.
    size_t end = 0;
    size_t points = 0;
    while (end < n) {
        const uint32_t w = words[end];
        if (!isDataKind(kindOf(w)))
            break;
        const size_t len = hasPayloadWord(w) ? 2 : 1;
        if (end + len > n)
            break;
        points += endOfPoint(w) ? 1 : 0;
        end += len;
    }
    PageWords &page = m_pages[1 - m_active];
    // Room for a whole page at once (in huge pages, see PageWords), so that a page is never
    // copied while it grows. Untouched room costs address space only.
    if (page.capacity() < kPageWordsMax)
        page.reserve(kPageWordsMax);
    if (page.size() + end <= kPageWordsMax) {
        page.insert(page.end(), words, words + end);
        m_loadPoints += points;
    } else {
        // The page fills up within this run: value by value, each as far as it fits.
        for (size_t j = 0; j < end;) {
            const size_t len = hasPayloadWord(words[j]) ? 2 : 1;
            if (page.size() + len > kPageWordsMax) {
                m_pageOverflow = true;
            } else {
                page.insert(page.end(), words + j, words + j + len);
                m_loadPoints += endOfPoint(words[j]) ? 1 : 0;
            }
            j += len;
        }
    }
    return end;
}

void Vkm58CyclePages::clear()
{
    for (PageWords &page : m_pages) {
        page.clear();
        page.shrink_to_fit();
    }
    m_pagePos = 0;
    m_pagePointPos = 0;
    m_pagePoints = 0;
    m_loadPoints = 0;
    m_pageOverflow = false;
    m_switchPending = false;
}

bool Vkm58CyclePages::takeOverflow()
{
    if (!m_pageOverflow)
        return false;
    m_pageOverflow = false;
    m_pages[1 - m_active].clear();
    m_loadPoints = 0;
    return true;
}

void Vkm58CyclePages::switchNow()
{
    m_active = 1 - m_active;
    m_pages[1 - m_active].clear();
    m_pagePos = 0;
    m_pagePointPos = 0;
    m_pagePoints = m_loadPoints;
    m_loadPoints = 0;
}

bool Vkm58CyclePages::cycleEnd(uint32_t &switchedSeq)
{
    m_pagePos = 0;
    m_pagePointPos = 0;
    if (!m_switchPending)
        return false;
    m_switchPending = false;
    m_active = 1 - m_active;
    m_pages[1 - m_active].clear();
    m_pagePoints = m_loadPoints;
    m_loadPoints = 0;
    switchedSeq = m_switchSeq;
    return true;
}

} // namespace vkmd
