#pragma once

#include "kvaro/signals/AnalogSignalType.h"

namespace Kvaro {

// The kind "Pulse" of the Analog class; display name "Pulse".
class AnalogSignalPulse : public AnalogSignalType
{
    Q_OBJECT

public:
    static const AnalogSignalPulse *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<AnalogSignalGenerator>
    createAnalogGenerator(const SignalConfig &cfg) const override;

private:
    AnalogSignalPulse() = default;
};

} // namespace Kvaro
