#pragma once

#include "kvaro/signals/DiscreteSignalType.h"

namespace Kvaro {

// The kind "Const" of the Discrete class; display name "Constant".
class DiscreteSignalConst : public DiscreteSignalType
{
    Q_OBJECT

public:
    static const DiscreteSignalConst *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<DiscreteSignalGenerator>
    createDiscreteGenerator(const SignalConfig &cfg) const override;

private:
    DiscreteSignalConst() = default;
};

} // namespace Kvaro
