/*
 * Writes a line at once when none was written yet or the interval has passed since the last;
 * otherwise it only counts it.
 */
#include "platform/vkmd/RateLimitedLog.h"

namespace vkmd {

RateLimitedLog::RateLimitedLog(LogLevel level, Clock::duration interval)
    : m_level(level)
    , m_interval(interval)
{}

void RateLimitedLog::write(const std::string &text, Clock::time_point now)
{
    // The first line always passes, because m_last means nothing until m_written is set.
    if (m_written && now - m_last < m_interval) {
        ++m_leftOut;
        return;
    }
    ServerLog::write(m_level, m_leftOut == 0
                                  ? text
                                  : text + " (and " + std::to_string(m_leftOut) + " more like it)");
    m_written = true;
    m_last = now;
    m_leftOut = 0;
}

} // namespace vkmd
