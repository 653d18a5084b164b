#pragma once

#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

// A sine: amplitude × sin(2π × F × t + phase) + offset. JSON: "Amp", "Offs", "Freq", "Pha".
// Parameters compare exactly (a NaN makes two sets unequal).
class AnalogSignalSinConfig : public SignalConfig
{
    Q_OBJECT

public:
    // amplitude: peak, channel unit; freq: Hz; phase: radians of the first sample.
    explicit AnalogSignalSinConfig(double amplitude = 0, double offset = 0, double freq = 0,
                                   double phase = 0);
    AnalogSignalSinConfig(const AnalogSignalSinConfig &other);

    double amplitude() const { return m_amplitude; }
    double offset() const { return m_offset; }
    double freq() const { return m_freq; }
    double phase() const { return m_phase; }
    void setAmplitude(double amplitude) { m_amplitude = amplitude; }
    void setOffset(double offset) { m_offset = offset; }
    void setFreq(double freq) { m_freq = freq; }
    void setPhase(double phase) { m_phase = phase; }

    std::unique_ptr<SignalConfig> clone() const override;
    double signalFreq() const override;       // freq
    int signalMinPoints() const override;     // 2
    bool signalStrictPoints() const override; // false

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    double m_amplitude;
    double m_offset;
    double m_freq;
    double m_phase;
};

} // namespace Kvaro
