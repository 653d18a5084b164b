/*
 * Holds the pulse train's five parameters, turns them into whole sample counts for the generator,
 * and reads, writes and compares them as JSON. The counts use the real frequencies set on the base
 * class, so they only mean something once those are set. Duty and delay are each rounded from the
 * already rounded period count, not from the exact ratio.
 */
#include "kvaro/signals/AnalogSignalPulseConfig.h"

#include "kvaro/signals/AnalogSignalPulse.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

namespace Kvaro {

AnalogSignalPulseConfig::AnalogSignalPulseConfig(double ampPulse, double ampPause, double freq,
                                                 double duty, double delay)
    : SignalConfig(AnalogSignalPulse::instance())
    , m_ampPulse(ampPulse)
    , m_ampPause(ampPause)
    , m_freq(freq)
    , m_duty(duty)
    , m_delay(delay)
{}

AnalogSignalPulseConfig::AnalogSignalPulseConfig(const AnalogSignalPulseConfig &other)
    : SignalConfig(other)
    , m_ampPulse(other.m_ampPulse)
    , m_ampPause(other.m_ampPause)
    , m_freq(other.m_freq)
    , m_duty(other.m_duty)
    , m_delay(other.m_delay)
{}

qint64 AnalogSignalPulseConfig::realPeriodPoints() const
{
    // Example: generating at 48000 for a 1000 Hz pulse gives 48 samples; at 44100 the ratio 44.1
    // rounds to 44.
    return SignalMath::nearest(static_cast<long double>(realGenFreq()) / realSignalFreq());
}

qint64 AnalogSignalPulseConfig::realDutyPoints() const
{
    // Starts from the rounded period: 44 points at duty 0.25 give 11 pulse samples.
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_duty);
}

qint64 AnalogSignalPulseConfig::realDelayPoints() const
{
    // Same rounding for the offset: 44 points at delay 0.5 leave 22 samples before the pulse
    // starts.
    return SignalMath::nearest(static_cast<long double>(realPeriodPoints()) * m_delay);
}

double AnalogSignalPulseConfig::realDutyCycle() const
{
    // Example: 48 points at duty 0.3 give nearest(14.4) = 14 pulse samples, so the produced duty
    // is 14 / 48, about 0.2917 rather than 0.3.
    return double(realDutyPoints()) / double(realPeriodPoints());
}

std::unique_ptr<SignalConfig> AnalogSignalPulseConfig::clone() const
{
    return std::make_unique<AnalogSignalPulseConfig>(*this);
}

double AnalogSignalPulseConfig::signalFreq() const
{
    return m_freq;
}

int AnalogSignalPulseConfig::signalMinPoints() const
{
    return 2;
}

bool AnalogSignalPulseConfig::signalStrictPoints() const
{
    return true;
}

void AnalogSignalPulseConfig::protLoad(const QJsonObject &json)
{
    m_ampPulse = SignalJson::readDouble(json, QStringLiteral("AmpPulse"));
    m_ampPause = SignalJson::readDouble(json, QStringLiteral("AmpPause"));
    m_freq = SignalJson::readDouble(json, QStringLiteral("Freq"));
    m_duty = SignalJson::readDouble(json, QStringLiteral("DutyPerc"));
    m_delay = SignalJson::readDouble(json, QStringLiteral("DelayPerc"));
}

void AnalogSignalPulseConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("AmpPulse"), m_ampPulse);
    json.insert(QStringLiteral("AmpPause"), m_ampPause);
    json.insert(QStringLiteral("Freq"), m_freq);
    json.insert(QStringLiteral("DutyPerc"), m_duty);
    json.insert(QStringLiteral("DelayPerc"), m_delay);
}

bool AnalogSignalPulseConfig::protIsEqual(const SignalConfig &other) const
{
    // The static_cast does not check, so other must be a pulse config.
    const auto &o = static_cast<const AnalogSignalPulseConfig &>(other);
    return m_ampPulse == o.m_ampPulse && m_ampPause == o.m_ampPause && m_freq == o.m_freq
           && m_duty == o.m_duty && m_delay == o.m_delay;
}

} // namespace Kvaro
