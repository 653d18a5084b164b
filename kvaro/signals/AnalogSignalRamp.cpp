/*
 * Provides one process-wide ramp kind that names itself and creates the default parameter set and,
 * for a config of this kind, the sample generator.
 */
#include "kvaro/signals/AnalogSignalRamp.h"

#include "kvaro/signals/AnalogSignalRampConfig.h"
#include "kvaro/signals/AnalogSignalRampGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const AnalogSignalRamp *AnalogSignalRamp::instance()
{
    // Built once on first call; its address is what configs of this kind return from type().
    static const AnalogSignalRamp type;
    return &type;
}

QString AnalogSignalRamp::typeName() const
{
    return QStringLiteral("Ramp");
}

QString AnalogSignalRamp::displayName() const
{
    return tr("Ramp");
}

std::unique_ptr<SignalConfig> AnalogSignalRamp::createConfig() const
{
    return std::make_unique<AnalogSignalRampConfig>();
}

std::unique_ptr<AnalogSignalGenerator>
AnalogSignalRamp::createAnalogGenerator(const SignalConfig &cfg) const
{
    // A config of another kind yields null rather than being cast to the wrong class.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<AnalogSignalRampGenerator>(
        static_cast<const AnalogSignalRampConfig &>(cfg));
}

} // namespace Kvaro
