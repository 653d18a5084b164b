#pragma once

#include "kvaro/signals/AnalogSignalType.h"

namespace Kvaro {

// The kind "TimeSeq" of the Analog class; display name "Time sequence of signals".
class AnalogSignalTimeSeq : public AnalogSignalType
{
    Q_OBJECT

public:
    static const AnalogSignalTimeSeq *instance();

    QString typeName() const override;
    QString displayName() const override;
    std::unique_ptr<SignalConfig> createConfig() const override;
    std::unique_ptr<AnalogSignalGenerator>
    createAnalogGenerator(const SignalConfig &cfg) const override;

private:
    AnalogSignalTimeSeq() = default;
};

} // namespace Kvaro
