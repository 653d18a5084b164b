/*
 * Returns the Analog class name and hands the generic generator request to the analog factory each
 * kind overrides.
 */
#include "kvaro/signals/AnalogSignalType.h"

namespace Kvaro {

QString AnalogSignalType::staticClassName()
{
    return QStringLiteral("Analog");
}

QString AnalogSignalType::className() const
{
    return staticClassName();
}

std::unique_ptr<SignalGenerator> AnalogSignalType::createGenerator(const SignalConfig &cfg) const
{
    return createAnalogGenerator(cfg);
}

} // namespace Kvaro
