#pragma once

#include "kvaro/signals/DiscreteSignalGenerator.h"
#include "kvaro/signals/SignalType.h"

namespace Kvaro {

// A kind of signal with one boolean per sample, for digital output lines.
class DiscreteSignalType : public SignalType
{
    Q_OBJECT

public:
    static QString staticClassName(); // "Discrete"

    QString className() const override;
    std::unique_ptr<SignalGenerator> createGenerator(const SignalConfig &cfg) const override;
    // Null when cfg is not of this kind.
    virtual std::unique_ptr<DiscreteSignalGenerator>
    createDiscreteGenerator(const SignalConfig &cfg) const = 0;
};

} // namespace Kvaro
