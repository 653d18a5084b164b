#pragma once

#include "kvaro/signals/DiscreteSignalPulseTrainConfig.h"

namespace Kvaro {

// A periodic pulse train on a digital line (parameters, JSON and comparison in
// DiscreteSignalPulseTrainConfig).
class DiscreteSignalPulseConfig : public DiscreteSignalPulseTrainConfig
{
    Q_OBJECT

public:
    explicit DiscreteSignalPulseConfig(double freq = 0, double duty = 0, double phase = 0);
    DiscreteSignalPulseConfig(const DiscreteSignalPulseConfig &other);

    std::unique_ptr<SignalConfig> clone() const override;
};

} // namespace Kvaro
