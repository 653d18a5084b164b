/*
 * Binds the shared pulse-train parameters to the periodic pulse kind; all parameter handling is
 * inherited, and this file adds only construction and cloning.
 */
#include "kvaro/signals/DiscreteSignalPulseConfig.h"

#include "kvaro/signals/DiscreteSignalPulse.h"

namespace Kvaro {

DiscreteSignalPulseConfig::DiscreteSignalPulseConfig(double freq, double duty, double phase)
    : DiscreteSignalPulseTrainConfig(DiscreteSignalPulse::instance(), freq, duty, phase)
{}

DiscreteSignalPulseConfig::DiscreteSignalPulseConfig(const DiscreteSignalPulseConfig &other)
    : DiscreteSignalPulseTrainConfig(other)
{}

std::unique_ptr<SignalConfig> DiscreteSignalPulseConfig::clone() const
{
    return std::make_unique<DiscreteSignalPulseConfig>(*this);
}

} // namespace Kvaro
