#pragma once

#include "platform/vkmd/SimModule.h"

#include <memory>
#include <string>
#include <vector>

namespace vkmd {

class ModuleHost;
struct SimModuleContext;

// Test module (id 0x1001, "LOOPBACK"): returns every word it is sent, in order, to the client.
// Its intake is a FIFO bounded by the module send buffer size (server parameter 512); words leave
// it for the client's receive buffer as fast as they fit ("rate" = 0) or at "rate" words per
// simulated second. A client that sends without receiving therefore fills the receive buffer,
// then the FIFO, and then its sends block: backpressure end to end.
// Two digital inputs: each level change from the control CLI sends the word
// kDigitalInputWord | line << 8 | level.
// Control commands: "clear" (empties the FIFO).
// Thread rule: the loop thread only (see SimModule).
class LoopbackModule : public SimModule
{
public:
    static constexpr uint16_t kModuleId = 0x1001;
    static constexpr uint32_t kDigitalInputWord = 0xD1000000u;

    static std::unique_ptr<SimModule> create(const SimModuleContext &ctx, std::string &error);

    LoopbackModule(ModuleHost &host, double wordsPerSecond);

    uint16_t moduleId() const override { return kModuleId; }
    std::string typeName() const override { return "LOOPBACK"; }
    void clientClosed() override;
    size_t feed(const uint32_t *words, size_t n) override;
    int64_t tick(int64_t simNowNs) override;
    void applySettings(const ServerSettings &settings) override;
    bool setDigitalInput(int line, DigitalInputAction action, std::string &error) override;
    bool control(const std::vector<std::string> &args, std::string &reply) override;
    std::string statusText() const override;
    void statusFacts(StatusFacts &facts) const override;

private:
    size_t fifoSize() const { return m_count; }
    // Moves up to limit words from the FIFO to the client; returns the count moved.
    size_t drain(size_t limit);
    void setLevel(int line, int level);

    ModuleHost &m_host;
    double m_wordsPerSecond;      // 0 = unlimited
    std::vector<uint32_t> m_ring; // FIFO storage; capacity = send buffer size
    size_t m_head = 0;            // index of the oldest word
    size_t m_count = 0;
    int64_t m_lastTickNs = -1;
    double m_budget = 0; // words the rate allows but the client had no room for, < 1 s worth
    uint64_t m_taken = 0;
    uint64_t m_returned = 0;
    int m_levels[2] = {0, 0};
};

} // namespace vkmd
