/*
 * Registers the periodic pulse as a discrete signal kind: one shared instance hands out empty
 * pulse parameter sets and builds a pulse generator from a parameter set of this kind.
 */
#include "kvaro/signals/DiscreteSignalPulse.h"

#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/DiscreteSignalPulseGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const DiscreteSignalPulse *DiscreteSignalPulse::instance()
{
    static const DiscreteSignalPulse type;
    return &type;
}

QString DiscreteSignalPulse::typeName() const
{
    return QStringLiteral("Pulse");
}

QString DiscreteSignalPulse::displayName() const
{
    return tr("Pulse");
}

std::unique_ptr<SignalConfig> DiscreteSignalPulse::createConfig() const
{
    return std::make_unique<DiscreteSignalPulseConfig>();
}

std::unique_ptr<DiscreteSignalGenerator>
DiscreteSignalPulse::createDiscreteGenerator(const SignalConfig &cfg) const
{
    // A parameter set of another kind is logged and gives null here, instead of reaching the
    // downcast below.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<DiscreteSignalPulseGenerator>(
        static_cast<const DiscreteSignalPulseConfig &>(cfg));
}

} // namespace Kvaro
