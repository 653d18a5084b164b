#pragma once

#include "kvaro/signals/DiscreteSignalType.h"

namespace Kvaro {

// The kind "MultiPoint" of the Discrete class; display name "Multiple Point Based".
class DiscreteSignalMultiPoint : public DiscreteSignalType
{
    Q_OBJECT

public:
    static const DiscreteSignalMultiPoint *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<DiscreteSignalGenerator>
    createDiscreteGenerator(const SignalConfig &cfg) const override;

private:
    DiscreteSignalMultiPoint() = default;
};

} // namespace Kvaro
