#pragma once

#include "platform/vkmd/ServerLog.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace vkmd {

// One kind of log line that a peer can provoke at will (a refused newcomer, a request that found
// no memory): written at most once per interval, and the next line written says how many were
// left out meanwhile, so that a flood of them cannot flood the log.
//
// Thread rule: one thread (the server's loop).
class RateLimitedLog
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimitedLog(LogLevel level, Clock::duration interval = std::chrono::seconds(1));

    // Writes text (with the count of lines left out since the last one) or counts it.
    void write(const std::string &text, Clock::time_point now = Clock::now());
    // Lines left out since the last one written.
    size_t leftOut() const { return m_leftOut; }

private:
    const LogLevel m_level;
    const Clock::duration m_interval;
    bool m_written = false;
    Clock::time_point m_last{};
    size_t m_leftOut = 0;
};

} // namespace vkmd
