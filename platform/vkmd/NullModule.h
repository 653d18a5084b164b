#pragma once

#include "platform/vkmd/SimModule.h"

namespace vkmd {

// Module of an id the server has no simulation for: present in the crate's module list, takes
// every word it is sent and sends nothing back.
// Thread rule: the loop thread only (see SimModule).
class NullModule : public SimModule
{
public:
    explicit NullModule(uint16_t moduleId);

    uint16_t moduleId() const override { return m_moduleId; }
    std::string typeName() const override { return "UNSIMULATED"; }
    size_t feed(const uint32_t *words, size_t n) override;
    int64_t tick(int64_t simNowNs) override;
    void applySettings(const ServerSettings &settings) override;
    std::string statusText() const override;
    void statusFacts(StatusFacts &facts) const override;

private:
    uint16_t m_moduleId;
    uint64_t m_taken = 0;
};

} // namespace vkmd
