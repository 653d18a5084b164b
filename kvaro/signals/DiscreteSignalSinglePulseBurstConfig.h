#pragma once

#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

// A burst of pulsesCount pulses of a pulse train (see DiscreteSignalPulseConfig for freq, duty
// and phase), after which the line stays low. JSON: "Freq", "PulsesCount", "DutyPerc", "Pha".
// Parameters compare exactly.
class DiscreteSignalSinglePulseBurstConfig : public SignalConfig
{
    Q_OBJECT

public:
    explicit DiscreteSignalSinglePulseBurstConfig(double freq = 0, double duty = 0,
                                                  double phase = 0, int pulsesCount = 0);
    DiscreteSignalSinglePulseBurstConfig(const DiscreteSignalSinglePulseBurstConfig &other);

    double freq() const { return m_freq; }
    int pulsesCount() const { return m_pulsesCount; }
    double duty() const { return m_duty; }
    double phase() const { return m_phase; }
    void setFreq(double freq) { m_freq = freq; }
    void setPulsesCount(int count) { m_pulsesCount = count; }
    void setDuty(double duty) { m_duty = duty; }
    void setPhase(double phase) { m_phase = phase; }

    qint64 realPeriodPoints() const; // N = nearest(G / F)
    qint64 realDutyPoints() const;   // W = nearest(N × duty)
    qint64 realDelayPoints() const;  // D = nearest(N × phase / 2π)
    double realDutyCycle() const;    // W / N
    double realDelayCycle() const;   // D / N

    std::unique_ptr<SignalConfig> clone() const override;
    double signalFreq() const override;       // freq
    int signalMinPoints() const override;     // 2
    bool signalStrictPoints() const override; // true

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    double m_freq;
    int m_pulsesCount;
    double m_duty;
    double m_phase;
};

} // namespace Kvaro
