#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"
#include "kvaro/signals/SignalType.h"

namespace Kvaro {

// A kind of signal with one real value per sample, for DAC channels.
class AnalogSignalType : public SignalType
{
    Q_OBJECT

public:
    static QString staticClassName(); // "Analog"

    QString className() const override;
    std::unique_ptr<SignalGenerator> createGenerator(const SignalConfig &cfg) const override;
    // Null when cfg is not of this kind.
    virtual std::unique_ptr<AnalogSignalGenerator>
    createAnalogGenerator(const SignalConfig &cfg) const = 0;
};

} // namespace Kvaro
