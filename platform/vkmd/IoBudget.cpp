#include "platform/vkmd/IoBudget.h"

#include <algorithm>

namespace vkmd {

void IoBudget::update(size_t &counted, size_t now)
{
    m_held = m_held - counted + now;
    counted = now;
    m_peak = std::max(m_peak, m_held);
    if (!m_tight && m_held >= m_limit) {
        m_tight = true;
    } else if (m_tight && m_held <= m_limit / 4 * 3) {
        // Some room before it tightens again: every held-back client is looked at when it
        // loosens, which should not happen at every reply.
        m_tight = false;
        m_loosened = true;
    }
}

bool IoBudget::takeLoosened()
{
    const bool was = m_loosened;
    m_loosened = false;
    return was;
}

} // namespace vkmd
