#pragma once

#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

// A constant level. JSON: "Amp". No frequency; one sample is a whole repetition. Two levels are
// equal under a relative tolerance of 1e-12 (both at most 1e-12 in magnitude counts as equal).
class AnalogSignalConstConfig : public SignalConfig
{
    Q_OBJECT

public:
    explicit AnalogSignalConstConfig(double amplitude = 0);
    AnalogSignalConstConfig(const AnalogSignalConstConfig &other);

    double amplitude() const { return m_amplitude; }
    void setAmplitude(double amplitude) { m_amplitude = amplitude; }

    std::unique_ptr<SignalConfig> clone() const override;
    double signalFreq() const override;       // -1
    int signalMinPoints() const override;     // 1
    bool signalStrictPoints() const override; // false

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    double m_amplitude;
};

} // namespace Kvaro
