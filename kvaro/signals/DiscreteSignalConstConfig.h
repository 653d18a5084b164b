#pragma once

#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

// A constant line level. JSON: "Value" (bool). No frequency; one sample is a whole repetition.
class DiscreteSignalConstConfig : public SignalConfig
{
    Q_OBJECT

public:
    explicit DiscreteSignalConstConfig(bool value = false);
    DiscreteSignalConstConfig(const DiscreteSignalConstConfig &other);

    bool value() const { return m_value; }
    void setValue(bool value) { m_value = value; }

    std::unique_ptr<SignalConfig> clone() const override;
    double signalFreq() const override;       // -1
    int signalMinPoints() const override;     // 1
    bool signalStrictPoints() const override; // false

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    bool m_value;
};

} // namespace Kvaro
