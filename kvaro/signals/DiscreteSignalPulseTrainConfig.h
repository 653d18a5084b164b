#pragma once

#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

// The pulse train parameters shared by the periodic pulse and the pulse burst. duty is the high
// time as a fraction of the period (JSON "DutyPerc" despite the name); phase is the start of the
// high time as an angle, 2π being one period. JSON: "Freq", "DutyPerc", "Pha". Parameters compare
// exactly.
//
// The real...Points values are computed from realSignalFreq (F) and realGenFreq (G) with
// nearest(x) = integer part of x + 0.5 in extended precision (halves go up).
class DiscreteSignalPulseTrainConfig : public SignalConfig
{
    Q_OBJECT

public:
    double freq() const { return m_freq; }
    double duty() const { return m_duty; }
    double phase() const { return m_phase; }
    void setFreq(double freq) { m_freq = freq; }
    void setDuty(double duty) { m_duty = duty; }
    void setPhase(double phase) { m_phase = phase; }

    qint64 realPeriodPoints() const; // N = nearest(G / F)
    qint64 realDutyPoints() const;   // W = nearest(N × duty)
    qint64 realDelayPoints() const;  // D = nearest(N × phase / 2π)
    double realDutyCycle() const;    // W / N
    double realDelayCycle() const;   // D / N

    double signalFreq() const override;       // freq
    int signalMinPoints() const override;     // 2
    bool signalStrictPoints() const override; // true

protected:
    DiscreteSignalPulseTrainConfig(const SignalType *type, double freq, double duty, double phase);
    DiscreteSignalPulseTrainConfig(const DiscreteSignalPulseTrainConfig &other);

    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    double m_freq;
    double m_duty;
    double m_phase;
};

} // namespace Kvaro
