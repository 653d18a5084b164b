/*
 * Stores the sine's amplitude, offset, frequency and phase, and reads, writes and compares them as
 * JSON under short keys. Unlike the pulse and ramp configs, it computes no sample counts and
 * reports non-strict points. The generator works from the real frequencies directly.
 */
#include "kvaro/signals/AnalogSignalSinConfig.h"

#include "kvaro/signals/AnalogSignalSin.h"
#include "kvaro/signals/SignalJson.h"

namespace Kvaro {

AnalogSignalSinConfig::AnalogSignalSinConfig(double amplitude, double offset, double freq,
                                             double phase)
    : SignalConfig(AnalogSignalSin::instance())
    , m_amplitude(amplitude)
    , m_offset(offset)
    , m_freq(freq)
    , m_phase(phase)
{}

AnalogSignalSinConfig::AnalogSignalSinConfig(const AnalogSignalSinConfig &other)
    : SignalConfig(other)
    , m_amplitude(other.m_amplitude)
    , m_offset(other.m_offset)
    , m_freq(other.m_freq)
    , m_phase(other.m_phase)
{}

std::unique_ptr<SignalConfig> AnalogSignalSinConfig::clone() const
{
    return std::make_unique<AnalogSignalSinConfig>(*this);
}

double AnalogSignalSinConfig::signalFreq() const
{
    return m_freq;
}

int AnalogSignalSinConfig::signalMinPoints() const
{
    return 2;
}

bool AnalogSignalSinConfig::signalStrictPoints() const
{
    return false;
}

void AnalogSignalSinConfig::protLoad(const QJsonObject &json)
{
    m_amplitude = SignalJson::readDouble(json, QStringLiteral("Amp"));
    m_offset = SignalJson::readDouble(json, QStringLiteral("Offs"));
    m_freq = SignalJson::readDouble(json, QStringLiteral("Freq"));
    // The phase is kept as given, in radians and not reduced to one cycle; the generator does that
    // reduction when it turns the phase into its start.
    m_phase = SignalJson::readDouble(json, QStringLiteral("Pha"));
}

void AnalogSignalSinConfig::protSave(QJsonObject &json) const
{
    json.insert(QStringLiteral("Amp"), m_amplitude);
    json.insert(QStringLiteral("Offs"), m_offset);
    json.insert(QStringLiteral("Freq"), m_freq);
    json.insert(QStringLiteral("Pha"), m_phase);
}

bool AnalogSignalSinConfig::protIsEqual(const SignalConfig &other) const
{
    // The static_cast does not check, so other must be a sine config.
    const auto &o = static_cast<const AnalogSignalSinConfig &>(other);
    return m_amplitude == o.m_amplitude && m_offset == o.m_offset && m_freq == o.m_freq
           && m_phase == o.m_phase;
}

} // namespace Kvaro
