#pragma once

#include "kvaro/signals/DiscreteSignalPulseTrainConfig.h"

namespace Kvaro {

// A burst of pulsesCount pulses of a pulse train (see DiscreteSignalPulseTrainConfig for freq,
// duty and phase), after which the line stays low. JSON: "Freq", "PulsesCount", "DutyPerc", "Pha".
// Parameters compare exactly.
class DiscreteSignalSinglePulseBurstConfig : public DiscreteSignalPulseTrainConfig
{
    Q_OBJECT

public:
    explicit DiscreteSignalSinglePulseBurstConfig(double freq = 0, double duty = 0,
                                                  double phase = 0, int pulsesCount = 0);
    DiscreteSignalSinglePulseBurstConfig(const DiscreteSignalSinglePulseBurstConfig &other);

    int pulsesCount() const { return m_pulsesCount; }
    void setPulsesCount(int count) { m_pulsesCount = count; }

    std::unique_ptr<SignalConfig> clone() const override;

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    int m_pulsesCount;
};

} // namespace Kvaro
