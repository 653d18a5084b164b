/*
 * Provides the "Const" signal kind as one process-wide instance that makes default configs and
 * builds constant generators from them.
 */
#include "kvaro/signals/AnalogSignalConst.h"

#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalConstGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const AnalogSignalConst *AnalogSignalConst::instance()
{
    static const AnalogSignalConst type;
    return &type;
}

QString AnalogSignalConst::typeName() const
{
    return QStringLiteral("Const");
}

QString AnalogSignalConst::displayName() const
{
    return tr("Constant");
}

std::unique_ptr<SignalConfig> AnalogSignalConst::createConfig() const
{
    return std::make_unique<AnalogSignalConstConfig>();
}

std::unique_ptr<AnalogSignalGenerator>
AnalogSignalConst::createAnalogGenerator(const SignalConfig &cfg) const
{
    // A config of another kind yields null instead of going through a wrong static_cast.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<AnalogSignalConstGenerator>(
        static_cast<const AnalogSignalConstConfig &>(cfg));
}

} // namespace Kvaro
