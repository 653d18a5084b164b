/*
 * Stands in for a module that has no simulation: feed() accepts and counts every word offered,
 * tick() always reports idle, settings are ignored, and the status shows the count.
 */
#include "platform/vkmd/NullModule.h"

#include "platform/vkmd/StatusFacts.h"

namespace vkmd {

NullModule::NullModule(uint16_t moduleId)
    : m_moduleId(moduleId)
{}

size_t NullModule::feed(const uint32_t *words, size_t n)
{
    (void)words;
    m_taken += n;
    return n;
}

int64_t NullModule::tick(int64_t simNowNs)
{
    (void)simNowNs;
    return kTickIdle;
}

void NullModule::applySettings(const ServerSettings &settings)
{
    (void)settings;
}

std::string NullModule::statusText() const
{
    return "simulation: none (words are discarded)\nwords taken: " + std::to_string(m_taken);
}

void NullModule::statusFacts(StatusFacts &facts) const
{
    facts.add("simulation", "none");
    facts.add("words_taken", m_taken);
}

} // namespace vkmd
