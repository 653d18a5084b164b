/*
 * Provides one process-wide kind for time sequences that names itself and creates an empty
 * sequence config and, for a config of this kind, the generator that plays it.
 */
#include "kvaro/signals/AnalogSignalTimeSeq.h"

#include "kvaro/signals/AnalogSignalTimeSeqConfig.h"
#include "kvaro/signals/AnalogSignalTimeSeqGenerator.h"
#include "kvaro/signals/SignalCheck.h"

namespace Kvaro {

const AnalogSignalTimeSeq *AnalogSignalTimeSeq::instance()
{
    // Built once on first call; sequence configs return this address from type(), and protLoad
    // compares against its names.
    static const AnalogSignalTimeSeq type;
    return &type;
}

QString AnalogSignalTimeSeq::typeName() const
{
    return QStringLiteral("TimeSeq");
}

QString AnalogSignalTimeSeq::displayName() const
{
    return tr("Time sequence of signals");
}

std::unique_ptr<SignalConfig> AnalogSignalTimeSeq::createConfig() const
{
    return std::make_unique<AnalogSignalTimeSeqConfig>();
}

std::unique_ptr<AnalogSignalGenerator>
AnalogSignalTimeSeq::createAnalogGenerator(const SignalConfig &cfg) const
{
    // A config of another kind yields null rather than being cast.
    SIGNAL_CHECK(cfg.type() == this, return nullptr);
    return std::make_unique<AnalogSignalTimeSeqGenerator>(
        static_cast<const AnalogSignalTimeSeqConfig &>(cfg));
}

} // namespace Kvaro
