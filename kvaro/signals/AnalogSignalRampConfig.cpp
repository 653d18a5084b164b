/*
 * Stores the sawtooth's start level, end level and frequency, and derives the samples per period
 * from the real frequencies set on the base class. It reads, writes and compares the three values
 * as JSON. A generator copies realPeriodPoints() when it is built, so the real frequencies must be
 * set before that.
 */
#include "kvaro/signals/AnalogSignalRampConfig.h"

#include "kvaro/signals/AnalogSignalRamp.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

namespace Kvaro {

AnalogSignalRampConfig::AnalogSignalRampConfig(double ampInit, double ampEnd, double freq)
    : SignalConfig(AnalogSignalRamp::instance())
    , m_ampInit(ampInit)
    , m_ampEnd(ampEnd)
    , m_freq(freq)
{}

AnalogSignalRampConfig::AnalogSignalRampConfig(const AnalogSignalRampConfig &other)
    : SignalConfig(other)
    , m_ampInit(other.m_ampInit)
    , m_ampEnd(other.m_ampEnd)
    , m_freq(other.m_freq)
{}

qint64 AnalogSignalRampConfig::realPeriodPoints() const
{
    // Example: generating at 48000 for a 100 Hz ramp gives 480 samples per period, and the
    // generator then spreads the span over 479 steps.
    return SignalMath::nearest(static_cast<long double>(realGenFreq()) / realSignalFreq());
}

std::unique_ptr<SignalConfig> AnalogSignalRampConfig::clone() const
{
    return std::make_unique<AnalogSignalRampConfig>(*this);
}

double AnalogSignalRampConfig::signalFreq() const
{
    return m_freq;
}

int AnalogSignalRampConfig::signalMinPoints() const
{
    return 2;
}

bool AnalogSignalRampConfig::signalStrictPoints() const
{
    return true;
}

void AnalogSignalRampConfig::protLoad(const QJsonObject &json)
{
    m_ampInit = SignalJson::readDouble(json, QStringLiteral("AmpInit"));
    m_ampEnd = SignalJson::readDouble(json, QStringLiteral("AmpEnd"));
    m_freq = SignalJson::readDouble(json, QStringLiteral("Freq"));
}

void AnalogSignalRampConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("AmpInit"), m_ampInit);
    json.insert(QStringLiteral("AmpEnd"), m_ampEnd);
    json.insert(QStringLiteral("Freq"), m_freq);
}

bool AnalogSignalRampConfig::protIsEqual(const SignalConfig &other) const
{
    // The static_cast does not check, so other must be a ramp config; all three values must match
    // exactly.
    const auto &o = static_cast<const AnalogSignalRampConfig &>(other);
    return m_ampInit == o.m_ampInit && m_ampEnd == o.m_ampEnd && m_freq == o.m_freq;
}

} // namespace Kvaro
