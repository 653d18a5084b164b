/*
 * Common base of the discrete kinds: it reports the class name "Discrete" and routes the generic
 * generator request to each kind's typed createDiscreteGenerator.
 */
#include "kvaro/signals/DiscreteSignalType.h"

namespace Kvaro {

QString DiscreteSignalType::staticClassName()
{
    return QStringLiteral("Discrete");
}

QString DiscreteSignalType::className() const
{
    return staticClassName();
}

std::unique_ptr<SignalGenerator> DiscreteSignalType::createGenerator(const SignalConfig &cfg) const
{
    return createDiscreteGenerator(cfg);
}

} // namespace Kvaro
