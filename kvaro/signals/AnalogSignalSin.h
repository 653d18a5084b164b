#pragma once

#include "kvaro/signals/AnalogSignalType.h"

namespace Kvaro {

// The kind "Sinus" of the Analog class; display name "Sinus".
class AnalogSignalSin : public AnalogSignalType
{
    Q_OBJECT

public:
    static const AnalogSignalSin *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<AnalogSignalGenerator>
    createAnalogGenerator(const SignalConfig &cfg) const override;

private:
    AnalogSignalSin() = default;
};

} // namespace Kvaro
