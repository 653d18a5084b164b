#pragma once

#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

// A rectangular pulse train: ampPulse during the pulse, ampPause elsewhere. duty and delay are
// fractions of a period (0 to 1) although their JSON keys say "Perc". JSON: "AmpPulse",
// "AmpPause", "Freq", "DutyPerc", "DelayPerc". Parameters compare exactly.
//
// The real...Points values are computed from realSignalFreq (F) and realGenFreq (G) with
// nearest(x) = integer part of x + 0.5 in extended precision (halves go up).
class AnalogSignalPulseConfig : public SignalConfig
{
    Q_OBJECT

public:
    explicit AnalogSignalPulseConfig(double ampPulse = 0, double ampPause = 0, double freq = 0,
                                     double duty = 0, double delay = 0);
    AnalogSignalPulseConfig(const AnalogSignalPulseConfig &other);

    double ampPulse() const { return m_ampPulse; }
    double ampPause() const { return m_ampPause; }
    double freq() const { return m_freq; }
    double duty() const { return m_duty; }
    double delay() const { return m_delay; }
    void setAmpPulse(double amp) { m_ampPulse = amp; }
    void setAmpPause(double amp) { m_ampPause = amp; }
    void setFreq(double freq) { m_freq = freq; }
    void setDuty(double duty) { m_duty = duty; }
    void setDelay(double delay) { m_delay = delay; }

    qint64 realPeriodPoints() const; // nearest(G / F), samples per period
    qint64 realDutyPoints() const;   // nearest(realPeriodPoints × duty)
    qint64 realDelayPoints() const;  // nearest(realPeriodPoints × delay)
    double realDutyCycle() const;    // realDutyPoints / realPeriodPoints: the duty produced

    std::unique_ptr<SignalConfig> clone() const override;
    double signalFreq() const override;       // freq
    int signalMinPoints() const override;     // 2
    bool signalStrictPoints() const override; // true

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    double m_ampPulse;
    double m_ampPause;
    double m_freq;
    double m_duty;
    double m_delay;
};

} // namespace Kvaro
