/*
 * Provides one process-wide pulse kind that names itself and creates the default parameter set
 * and, for a config of this kind, the sample generator.
 */
#include "kvaro/signals/AnalogSignalPulse.h"

#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalPulseGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const AnalogSignalPulse *AnalogSignalPulse::instance()
{
    // A function-local static is built once, on first call, and its address is the identity that
    // configs carry as type().
    static const AnalogSignalPulse type;
    return &type;
}

QString AnalogSignalPulse::typeName() const
{
    return QStringLiteral("Pulse");
}

QString AnalogSignalPulse::displayName() const
{
    return tr("Pulse");
}

std::unique_ptr<SignalConfig> AnalogSignalPulse::createConfig() const
{
    return std::make_unique<AnalogSignalPulseConfig>();
}

std::unique_ptr<AnalogSignalGenerator>
AnalogSignalPulse::createAnalogGenerator(const SignalConfig &cfg) const
{
    // A config of any other kind fails here and yields null instead of being cast to the wrong
    // class.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<AnalogSignalPulseGenerator>(
        static_cast<const AnalogSignalPulseConfig &>(cfg));
}

} // namespace Kvaro
