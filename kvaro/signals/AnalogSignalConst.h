#pragma once

#include "kvaro/signals/AnalogSignalType.h"

namespace Kvaro {

// The kind "Const" of the Analog class; display name "Constant".
class AnalogSignalConst : public AnalogSignalType
{
    Q_OBJECT

public:
    static const AnalogSignalConst *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<AnalogSignalGenerator>
    createAnalogGenerator(const SignalConfig &cfg) const override;

private:
    AnalogSignalConst() = default;
};

} // namespace Kvaro
