/*
 * Extends the pulse-train parameters with a pulse count for the burst kind. Loading, saving and
 * comparison each run the base step first and then handle the count, so one JSON object carries
 * both the train keys and "PulsesCount".
 */
#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"

#include "kvaro/signals/DiscreteSignalSinglePulseBurst.h"
#include "kvaro/signals/SignalJson.h"

namespace Kvaro {

DiscreteSignalSinglePulseBurstConfig::DiscreteSignalSinglePulseBurstConfig(double freq, double duty,
                                                                           double phase,
                                                                           int pulsesCount)
    : DiscreteSignalPulseTrainConfig(DiscreteSignalSinglePulseBurst::instance(), freq, duty, phase)
    , m_pulsesCount(pulsesCount)
{}

DiscreteSignalSinglePulseBurstConfig::DiscreteSignalSinglePulseBurstConfig(
    const DiscreteSignalSinglePulseBurstConfig &other)
    : DiscreteSignalPulseTrainConfig(other)
    , m_pulsesCount(other.m_pulsesCount)
{}

std::unique_ptr<SignalConfig> DiscreteSignalSinglePulseBurstConfig::clone() const
{
    return std::make_unique<DiscreteSignalSinglePulseBurstConfig>(*this);
}

void DiscreteSignalSinglePulseBurstConfig::protLoad(const QJsonObject &json)
{
    DiscreteSignalPulseTrainConfig::protLoad(json);
    // readInt gives 0 for a count that is missing, fractional or outside the int range; for
    // example, 2.5 reads as 0.
    m_pulsesCount = SignalJson::readInt(json, QStringLiteral("PulsesCount"));
}

void DiscreteSignalSinglePulseBurstConfig::protSave(QJsonObject &json) const
{
    DiscreteSignalPulseTrainConfig::protSave(json);
    json.insert(QStringLiteral("PulsesCount"), m_pulsesCount);
}

bool DiscreteSignalSinglePulseBurstConfig::protIsEqual(const SignalConfig &other) const
{
    const auto &o = static_cast<const DiscreteSignalSinglePulseBurstConfig &>(other);
    // The result is equal only when the three train parameters and the count all match exactly;
    // the downcast relies on isEqual having checked the kind.
    return DiscreteSignalPulseTrainConfig::protIsEqual(other) && m_pulsesCount == o.m_pulsesCount;
}

} // namespace Kvaro
