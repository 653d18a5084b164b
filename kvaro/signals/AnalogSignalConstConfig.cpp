/*
 * Holds the single level of a constant signal, loads and saves it under the JSON key "Amp", and
 * reports no frequency, a one-sample minimum and no strict point count.
 */
#include "kvaro/signals/AnalogSignalConstConfig.h"

#include "kvaro/signals/AnalogSignalConst.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

namespace Kvaro {

AnalogSignalConstConfig::AnalogSignalConstConfig(double amplitude)
    : SignalConfig(AnalogSignalConst::instance())
    , m_amplitude(amplitude)
{}

AnalogSignalConstConfig::AnalogSignalConstConfig(const AnalogSignalConstConfig &other)
    : SignalConfig(other)
    , m_amplitude(other.m_amplitude)
{}

std::unique_ptr<SignalConfig> AnalogSignalConstConfig::clone() const
{
    return std::make_unique<AnalogSignalConstConfig>(*this);
}

double AnalogSignalConstConfig::signalFreq() const
{
    return -1;
}

int AnalogSignalConstConfig::signalMinPoints() const
{
    return 1;
}

bool AnalogSignalConstConfig::signalStrictPoints() const
{
    return false;
}

void AnalogSignalConstConfig::protLoad(const QJsonObject &json)
{
    m_amplitude = SignalJson::readDouble(json, QStringLiteral("Amp"));
}

void AnalogSignalConstConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("Amp"), m_amplitude);
}

bool AnalogSignalConstConfig::protIsEqual(const SignalConfig &other) const
{
    // Only the level is compared; the cast assumes other is an AnalogSignalConstConfig.
    const auto &o = static_cast<const AnalogSignalConstConfig &>(other);
    return SignalMath::fuzzyEqual(m_amplitude, o.m_amplitude);
}

} // namespace Kvaro
