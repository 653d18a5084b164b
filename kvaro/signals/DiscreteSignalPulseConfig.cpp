#include "kvaro/signals/DiscreteSignalPulseConfig.h"

#include "kvaro/signals/DiscreteSignalPulse.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

namespace Kvaro {

DiscreteSignalPulseConfig::DiscreteSignalPulseConfig(double freq, double duty, double phase)
    : SignalConfig(DiscreteSignalPulse::instance())
    , m_freq(freq)
    , m_duty(duty)
    , m_phase(phase)
{}

DiscreteSignalPulseConfig::DiscreteSignalPulseConfig(const DiscreteSignalPulseConfig &other)
    : SignalConfig(other)
    , m_freq(other.m_freq)
    , m_duty(other.m_duty)
    , m_phase(other.m_phase)
{}

qint64 DiscreteSignalPulseConfig::realPeriodPoints() const
{
    return SignalMath::nearest(static_cast<long double>(realGenFreq()) / realSignalFreq());
}

qint64 DiscreteSignalPulseConfig::realDutyPoints() const
{
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_duty);
}

qint64 DiscreteSignalPulseConfig::realDelayPoints() const
{
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_phase
                               / SignalMath::twoPi);
}

double DiscreteSignalPulseConfig::realDutyCycle() const
{
    return double(realDutyPoints()) / double(realPeriodPoints());
}

double DiscreteSignalPulseConfig::realDelayCycle() const
{
    return double(realDelayPoints()) / double(realPeriodPoints());
}

std::unique_ptr<SignalConfig> DiscreteSignalPulseConfig::clone() const
{
    return std::make_unique<DiscreteSignalPulseConfig>(*this);
}

double DiscreteSignalPulseConfig::signalFreq() const
{
    return m_freq;
}

int DiscreteSignalPulseConfig::signalMinPoints() const
{
    return 2;
}

bool DiscreteSignalPulseConfig::signalStrictPoints() const
{
    return true;
}

void DiscreteSignalPulseConfig::protLoad(const QJsonObject &json)
{
    m_freq = SignalJson::readDouble(json, QStringLiteral("Freq"));
    m_duty = SignalJson::readDouble(json, QStringLiteral("DutyPerc"));
    m_phase = SignalJson::readDouble(json, QStringLiteral("Pha"));
}

void DiscreteSignalPulseConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("Freq"), m_freq);
    json.insert(QStringLiteral("DutyPerc"), m_duty);
    json.insert(QStringLiteral("Pha"), m_phase);
}

bool DiscreteSignalPulseConfig::protIsEqual(const SignalConfig &other) const
{
    const auto &o = static_cast<const DiscreteSignalPulseConfig &>(other);
    return m_freq == o.m_freq && m_duty == o.m_duty && m_phase == o.m_phase;
}

} // namespace Kvaro
