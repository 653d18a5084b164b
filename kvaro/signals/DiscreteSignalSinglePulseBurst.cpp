/*
 * Registers the pulse burst as a discrete signal kind: its one shared instance creates empty burst
 * parameter sets and turns a parameter set of this kind into a burst generator.
 */
#include "kvaro/signals/DiscreteSignalSinglePulseBurst.h"

#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurstGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const DiscreteSignalSinglePulseBurst *DiscreteSignalSinglePulseBurst::instance()
{
    // This is a function-local static built on the first call, so every parameter set of this kind
    // holds the same pointer, which SignalConfig::isEqual compares by address.
    static const DiscreteSignalSinglePulseBurst type;
    return &type;
}

QString DiscreteSignalSinglePulseBurst::typeName() const
{
    return QStringLiteral("SinglePulseBurst");
}

QString DiscreteSignalSinglePulseBurst::displayName() const
{
    return tr("Pulse Burst");
}

std::unique_ptr<SignalConfig> DiscreteSignalSinglePulseBurst::createConfig() const
{
    return std::make_unique<DiscreteSignalSinglePulseBurstConfig>();
}

std::unique_ptr<DiscreteSignalGenerator>
DiscreteSignalSinglePulseBurst::createDiscreteGenerator(const SignalConfig &cfg) const
{
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<DiscreteSignalSinglePulseBurstGenerator>(
        static_cast<const DiscreteSignalSinglePulseBurstConfig &>(cfg));
}

} // namespace Kvaro
