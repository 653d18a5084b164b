/*
 * Holds the frequency, duty and phase shared by the pulse kinds and, once the real rates are
 * fixed, derives from them the sample counts that their generators copy. The period count is
 * computed first; the duty and delay counts are scaled from the rounded period, so they are whole
 * numbers of samples within it. JSON loading, saving and exact comparison here cover only these
 * three parameters, while the base class handles the kind keys.
 */
#include "kvaro/signals/DiscreteSignalPulseTrainConfig.h"

#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

namespace Kvaro {

DiscreteSignalPulseTrainConfig::DiscreteSignalPulseTrainConfig(const SignalType *type, double freq,
                                                               double duty, double phase)
    : SignalConfig(type)
    , m_freq(freq)
    , m_duty(duty)
    , m_phase(phase)
{}

DiscreteSignalPulseTrainConfig::DiscreteSignalPulseTrainConfig(
    const DiscreteSignalPulseTrainConfig &other)
    : SignalConfig(other)
    , m_freq(other.m_freq)
    , m_duty(other.m_duty)
    , m_phase(other.m_phase)
{}

qint64 DiscreteSignalPulseTrainConfig::realPeriodPoints() const
{
    // With G = 1000 Hz and F = 3 Hz the ratio is 333.33, so N = 333; before setRealParams both
    // rates are -1, and N = nearest(1) = 1.
    return SignalMath::nearest(static_cast<long double>(realGenFreq()) / realSignalFreq());
}

qint64 DiscreteSignalPulseTrainConfig::realDutyPoints() const
{
    // This uses the rounded N, not G / F: with N = 333 and duty 0.5, 166.5 rounds up to W = 167.
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_duty);
}

qint64 DiscreteSignalPulseTrainConfig::realDelayPoints() const
{
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_phase
                               / SignalMath::twoPi);
}

double DiscreteSignalPulseTrainConfig::realDutyCycle() const
{
    return double(realDutyPoints()) / double(realPeriodPoints());
}

double DiscreteSignalPulseTrainConfig::realDelayCycle() const
{
    return double(realDelayPoints()) / double(realPeriodPoints());
}

double DiscreteSignalPulseTrainConfig::signalFreq() const
{
    return m_freq;
}

int DiscreteSignalPulseTrainConfig::signalMinPoints() const
{
    return 2;
}

bool DiscreteSignalPulseTrainConfig::signalStrictPoints() const
{
    return true;
}

void DiscreteSignalPulseTrainConfig::protLoad(const QJsonObject &json)
{
    m_freq = SignalJson::readDouble(json, QStringLiteral("Freq"));
    m_duty = SignalJson::readDouble(json, QStringLiteral("DutyPerc"));
    m_phase = SignalJson::readDouble(json, QStringLiteral("Pha"));
}

void DiscreteSignalPulseTrainConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("Freq"), m_freq);
    json.insert(QStringLiteral("DutyPerc"), m_duty);
    json.insert(QStringLiteral("Pha"), m_phase);
}

bool DiscreteSignalPulseTrainConfig::protIsEqual(const SignalConfig &other) const
{
    const auto &o = static_cast<const DiscreteSignalPulseTrainConfig &>(other);
    // This is an exact double comparison; the downcast relies on isEqual having already checked
    // the kind.
    return m_freq == o.m_freq && m_duty == o.m_duty && m_phase == o.m_phase;
}

} // namespace Kvaro
