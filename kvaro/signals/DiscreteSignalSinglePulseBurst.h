#pragma once

#include "kvaro/signals/DiscreteSignalType.h"

namespace Kvaro {

// The kind "SinglePulseBurst" of the Discrete class; display name "Pulse Burst".
class DiscreteSignalSinglePulseBurst : public DiscreteSignalType
{
    Q_OBJECT

public:
    static const DiscreteSignalSinglePulseBurst *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<DiscreteSignalGenerator>
    createDiscreteGenerator(const SignalConfig &cfg) const override;

private:
    DiscreteSignalSinglePulseBurst() = default;
};

} // namespace Kvaro
