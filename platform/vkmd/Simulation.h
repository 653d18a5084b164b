#pragma once

#include "platform/vkmd/RateLimitedLog.h"
#include "platform/vkmd/ServerConfig.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vkmd {

class SimCrate;
class StatusFacts;

// Everything the server simulates: the crates with their slots, the server-wide settings and
// the simulated clock. Built from the configuration at start-up; crates and slots keep their
// addresses for the server's life.
//
// Thread rule: loop thread only, except wakeLoop() (any thread).
class Simulation
{
public:
    using Clock = std::chrono::steady_clock;

    Simulation();
    ~Simulation();

    // Builds crates and module simulations; false with a message on a configuration error.
    bool build(const ServerConfig &cfg, std::string &error);

    uint32_t version() const { return m_version; }
    // Servers before 2.0.0.0 offer no "Ex" enumeration, descriptions or statistics.
    bool hasExtendedQueries() const { return m_version >= 0x02000000; }
    const ServerSettings &settings() const { return m_settings; }

    // Server parameter 512 or 513; 0 or a VKM_ERR_* code (VKM_ERR_RESOURCES beyond the buffer
    // budget or when the buffers cannot be allocated; the sizes in force then stay).
    int setParam(uint32_t id, const uint8_t *value, uint32_t size);
    // Bytes of module buffers with these sizes and this many held module channels.
    uint64_t bufferBytes(uint32_t sendWords, uint32_t recvWords, size_t heldChannels) const;
    // Whether one more module channel fits into the buffer budget.
    bool roomForChannel() const;

    const std::vector<std::unique_ptr<SimCrate>> &crates() const { return m_crates; }
    SimCrate *crate(const std::string &serial) const;
    // By serial and link (0 = any link).
    SimCrate *crate(const std::string &serial, uint8_t iface) const;

    bool refuseOpens() const { return m_refuseOpens; }
    void setRefuseOpens(bool refuse) { m_refuseOpens = refuse; }

    int64_t simNowNs() const;
    // The real time at which the simulated time is simNs.
    Clock::time_point realTimeAt(int64_t simNs) const;
    // While a module follows wired lines (another module's outputs, a crate's start-mark line),
    // every module is ticked finely, so that lines are known as they are played and marks made
    // in order; else lazily ticked modules only when something depends on them.
    bool linesFollowed() const { return m_linesFollowed; }
    // Brings every lazily ticked module up to now (before showing their state).
    void catchUp();
    int64_t uptimeSeconds() const;

    void setWakeLoop(std::function<void()> wake) { m_wake = std::move(wake); }
    void wakeLoop() const;

    // Ticks modules, serves pending requests, makes periodic marks.
    void poll();
    Clock::time_point nextEvent() const;

    std::string statusText() const;
    // The same as facts (StatusFacts): the server's, under "server", and each crate's, under
    // "crate.SERIAL".
    void serverFacts(StatusFacts &server) const;
    void crateFacts(StatusFacts &facts) const;

private:
    size_t heldChannels() const;
    // Buffer sizes refused (a client may ask again and again): one line a second.
    RateLimitedLog m_sizeRefusals{LogLevel::Warning};
    size_t slotCount() const;
    void applyToSlots();

    uint32_t m_version = 0x02010000;
    ServerSettings m_settings;
    std::vector<std::unique_ptr<SimCrate>> m_crates;
    bool m_refuseOpens = false;
    Clock::time_point m_start;
    std::function<void()> m_wake; // set before any module thread starts, then only read
    bool m_linesFollowed = false;
};

} // namespace vkmd
