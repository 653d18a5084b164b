#pragma once

#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

// A sawtooth: each period runs from ampInit (first sample) to ampEnd (last sample) in
// realPeriodPoints() samples, then jumps back. JSON: "AmpInit", "AmpEnd", "Freq". Parameters
// compare exactly.
class AnalogSignalRampConfig : public SignalConfig
{
    Q_OBJECT

public:
    explicit AnalogSignalRampConfig(double ampInit = 0, double ampEnd = 0, double freq = 0);
    AnalogSignalRampConfig(const AnalogSignalRampConfig &other);

    double ampInit() const { return m_ampInit; }
    double ampEnd() const { return m_ampEnd; }
    double freq() const { return m_freq; }
    void setAmpInit(double amp) { m_ampInit = amp; }
    void setAmpEnd(double amp) { m_ampEnd = amp; }
    void setFreq(double freq) { m_freq = freq; }

    qint64 realPeriodPoints() const; // nearest(realGenFreq / realSignalFreq)

    std::unique_ptr<SignalConfig> clone() const override;
    double signalFreq() const override;       // freq
    int signalMinPoints() const override;     // 2
    bool signalStrictPoints() const override; // true

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    double m_ampInit;
    double m_ampEnd;
    double m_freq;
};

} // namespace Kvaro
