/*
 * Stores one line level for the constant discrete kind, copies it on clone, and reads and writes
 * it under the JSON key "Value"; equality compares only that level.
 */
#include "kvaro/signals/DiscreteSignalConstConfig.h"

#include "kvaro/signals/DiscreteSignalConst.h"
#include "kvaro/signals/SignalJson.h"

namespace Kvaro {

DiscreteSignalConstConfig::DiscreteSignalConstConfig(bool value)
    : SignalConfig(DiscreteSignalConst::instance())
    , m_value(value)
{}

DiscreteSignalConstConfig::DiscreteSignalConstConfig(const DiscreteSignalConstConfig &other)
    : SignalConfig(other)
    , m_value(other.m_value)
{}

std::unique_ptr<SignalConfig> DiscreteSignalConstConfig::clone() const
{
    return std::make_unique<DiscreteSignalConstConfig>(*this);
}

double DiscreteSignalConstConfig::signalFreq() const
{
    // The level never changes, so there is no period to give a frequency for.
    return -1;
}

int DiscreteSignalConstConfig::signalMinPoints() const
{
    return 1;
}

bool DiscreteSignalConstConfig::signalStrictPoints() const
{
    return false;
}

void DiscreteSignalConstConfig::protLoad(const QJsonObject &json)
{
    m_value = SignalJson::readBool(json, QStringLiteral("Value"));
}

void DiscreteSignalConstConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("Value"), m_value);
}

bool DiscreteSignalConstConfig::protIsEqual(const SignalConfig &other) const
{
    // Two constant configs are equal exactly when their levels match; nothing else of this class
    // takes part.
    return m_value == static_cast<const DiscreteSignalConstConfig &>(other).m_value;
}

} // namespace Kvaro
