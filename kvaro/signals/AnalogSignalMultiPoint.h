#pragma once

#include "kvaro/signals/AnalogSignalType.h"

namespace Kvaro {

// The kind "MultiPoint" of the Analog class; display name "Multiple Point Based".
class AnalogSignalMultiPoint : public AnalogSignalType
{
    Q_OBJECT

public:
    static const AnalogSignalMultiPoint *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<AnalogSignalGenerator>
    createAnalogGenerator(const SignalConfig &cfg) const override;

private:
    AnalogSignalMultiPoint() = default;
};

} // namespace Kvaro
