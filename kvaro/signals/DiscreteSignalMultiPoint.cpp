/*
 * Provides the multi-point discrete kind as one static instance that creates empty point configs
 * and builds point-based generators from them.
 */
#include "kvaro/signals/DiscreteSignalMultiPoint.h"

#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"
#include "kvaro/signals/DiscreteSignalMultiPointGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const DiscreteSignalMultiPoint *DiscreteSignalMultiPoint::instance()
{
    // Created on the first call; the private constructor keeps it the only instance, which the
    // type check below relies on.
    static const DiscreteSignalMultiPoint type;
    return &type;
}

QString DiscreteSignalMultiPoint::typeName() const
{
    return QStringLiteral("MultiPoint");
}

QString DiscreteSignalMultiPoint::displayName() const
{
    return tr("Multiple Point Based");
}

std::unique_ptr<SignalConfig> DiscreteSignalMultiPoint::createConfig() const
{
    return std::make_unique<DiscreteSignalMultiPointConfig>();
}

std::unique_ptr<DiscreteSignalGenerator>
DiscreteSignalMultiPoint::createDiscreteGenerator(const SignalConfig &cfg) const
{
    // A config of another kind gives null, so the static_cast only sees multi-point configs.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<DiscreteSignalMultiPointGenerator>(
        static_cast<const DiscreteSignalMultiPointConfig &>(cfg));
}

} // namespace Kvaro
