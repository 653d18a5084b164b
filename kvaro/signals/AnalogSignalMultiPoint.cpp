/*
 * Provides the "MultiPoint" signal kind as one process-wide instance that makes empty point-curve
 * configs and builds point-curve generators from them.
 */
#include "kvaro/signals/AnalogSignalMultiPoint.h"

#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const AnalogSignalMultiPoint *AnalogSignalMultiPoint::instance()
{
    // A function-local static built once on first use; its address identifies the kind, since
    // createAnalogGenerator compares cfg.type() with this.
    static const AnalogSignalMultiPoint type;
    return &type;
}

QString AnalogSignalMultiPoint::typeName() const
{
    return QStringLiteral("MultiPoint");
}

QString AnalogSignalMultiPoint::displayName() const
{
    return tr("Multiple Point Based");
}

std::unique_ptr<SignalConfig> AnalogSignalMultiPoint::createConfig() const
{
    return std::make_unique<AnalogSignalMultiPointConfig>();
}

std::unique_ptr<AnalogSignalGenerator>
AnalogSignalMultiPoint::createAnalogGenerator(const SignalConfig &cfg) const
{
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<AnalogSignalMultiPointGenerator>(
        static_cast<const AnalogSignalMultiPointConfig &>(cfg));
}

} // namespace Kvaro
