#pragma once

#include "kvaro/signals/AnalogSignalType.h"

namespace Kvaro {

// The kind "Ramp" of the Analog class; display name "Ramp".
class AnalogSignalRamp : public AnalogSignalType
{
    Q_OBJECT

public:
    static const AnalogSignalRamp *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<AnalogSignalGenerator>
    createAnalogGenerator(const SignalConfig &cfg) const override;

private:
    AnalogSignalRamp() = default;
};

} // namespace Kvaro
