#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"

#include "kvaro/signals/DiscreteSignalSinglePulseBurst.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

namespace Kvaro {

DiscreteSignalSinglePulseBurstConfig::DiscreteSignalSinglePulseBurstConfig(double freq, double duty,
                                                                           double phase,
                                                                           int pulsesCount)
    : SignalConfig(DiscreteSignalSinglePulseBurst::instance())
    , m_freq(freq)
    , m_pulsesCount(pulsesCount)
    , m_duty(duty)
    , m_phase(phase)
{}

DiscreteSignalSinglePulseBurstConfig::DiscreteSignalSinglePulseBurstConfig(
    const DiscreteSignalSinglePulseBurstConfig &other)
    : SignalConfig(other)
    , m_freq(other.m_freq)
    , m_pulsesCount(other.m_pulsesCount)
    , m_duty(other.m_duty)
    , m_phase(other.m_phase)
{}

qint64 DiscreteSignalSinglePulseBurstConfig::realPeriodPoints() const
{
    return SignalMath::nearest(static_cast<long double>(realGenFreq()) / realSignalFreq());
}

qint64 DiscreteSignalSinglePulseBurstConfig::realDutyPoints() const
{
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_duty);
}

qint64 DiscreteSignalSinglePulseBurstConfig::realDelayPoints() const
{
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_phase
                               / SignalMath::twoPi);
}

double DiscreteSignalSinglePulseBurstConfig::realDutyCycle() const
{
    return double(realDutyPoints()) / double(realPeriodPoints());
}

double DiscreteSignalSinglePulseBurstConfig::realDelayCycle() const
{
    return double(realDelayPoints()) / double(realPeriodPoints());
}

std::unique_ptr<SignalConfig> DiscreteSignalSinglePulseBurstConfig::clone() const
{
    return std::make_unique<DiscreteSignalSinglePulseBurstConfig>(*this);
}

double DiscreteSignalSinglePulseBurstConfig::signalFreq() const
{
    return m_freq;
}

int DiscreteSignalSinglePulseBurstConfig::signalMinPoints() const
{
    return 2;
}

bool DiscreteSignalSinglePulseBurstConfig::signalStrictPoints() const
{
    return true;
}

void DiscreteSignalSinglePulseBurstConfig::protLoad(const QJsonObject &json)
{
    m_freq = SignalJson::readDouble(json, QStringLiteral("Freq"));
    m_pulsesCount = SignalJson::readInt(json, QStringLiteral("PulsesCount"));
    m_duty = SignalJson::readDouble(json, QStringLiteral("DutyPerc"));
    m_phase = SignalJson::readDouble(json, QStringLiteral("Pha"));
}

void DiscreteSignalSinglePulseBurstConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("Freq"), m_freq);
    json.insert(QStringLiteral("PulsesCount"), m_pulsesCount);
    json.insert(QStringLiteral("DutyPerc"), m_duty);
    json.insert(QStringLiteral("Pha"), m_phase);
}

bool DiscreteSignalSinglePulseBurstConfig::protIsEqual(const SignalConfig &other) const
{
    const auto &o = static_cast<const DiscreteSignalSinglePulseBurstConfig &>(other);
    return m_freq == o.m_freq && m_pulsesCount == o.m_pulsesCount && m_duty == o.m_duty
           && m_phase == o.m_phase;
}

} // namespace Kvaro
