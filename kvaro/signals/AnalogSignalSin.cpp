/*
 * Provides one process-wide sine kind that names itself and creates the default parameter set and,
 * for a config of this kind, the sample generator.
 */
#include "kvaro/signals/AnalogSignalSin.h"

#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/AnalogSignalSinGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const AnalogSignalSin *AnalogSignalSin::instance()
{
    // Built once on first call; configs of this kind return this address from type().
    static const AnalogSignalSin type;
    return &type;
}

QString AnalogSignalSin::typeName() const
{
    return QStringLiteral("Sinus");
}

QString AnalogSignalSin::displayName() const
{
    return tr("Sinus");
}

std::unique_ptr<SignalConfig> AnalogSignalSin::createConfig() const
{
    return std::make_unique<AnalogSignalSinConfig>();
}

std::unique_ptr<AnalogSignalGenerator>
AnalogSignalSin::createAnalogGenerator(const SignalConfig &cfg) const
{
    // A config of another kind yields null rather than being cast to the wrong class.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<AnalogSignalSinGenerator>(
        static_cast<const AnalogSignalSinConfig &>(cfg));
}

} // namespace Kvaro
