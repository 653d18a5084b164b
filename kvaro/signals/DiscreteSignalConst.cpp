/*
 * Provides the constant discrete kind as one static instance that makes constant configs and
 * builds constant generators from them.
 */
#include "kvaro/signals/DiscreteSignalConst.h"

#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalConstGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const DiscreteSignalConst *DiscreteSignalConst::instance()
{
    // Built on the first call; the private constructor keeps it the only instance, which the
    // address comparison of cfg.type() below relies on.
    static const DiscreteSignalConst type;
    return &type;
}

QString DiscreteSignalConst::typeName() const
{
    return QStringLiteral("Const");
}

QString DiscreteSignalConst::displayName() const
{
    return tr("Constant");
}

std::unique_ptr<SignalConfig> DiscreteSignalConst::createConfig() const
{
    return std::make_unique<DiscreteSignalConstConfig>();
}

std::unique_ptr<DiscreteSignalGenerator>
DiscreteSignalConst::createDiscreteGenerator(const SignalConfig &cfg) const
{
    // A config of another kind gives null, so the static_cast only ever sees constant configs.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<DiscreteSignalConstGenerator>(
        static_cast<const DiscreteSignalConstConfig &>(cfg));
}

} // namespace Kvaro
