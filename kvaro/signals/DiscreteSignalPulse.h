#pragma once

#include "kvaro/signals/DiscreteSignalType.h"

namespace Kvaro {

// The kind "Pulse" of the Discrete class; display name "Pulse".
class DiscreteSignalPulse : public DiscreteSignalType
{
    Q_OBJECT

public:
    static const DiscreteSignalPulse *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<DiscreteSignalGenerator>
    createDiscreteGenerator(const SignalConfig &cfg) const override;

private:
    DiscreteSignalPulse() = default;
};

} // namespace Kvaro
