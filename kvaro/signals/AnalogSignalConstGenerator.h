#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"

namespace Kvaro {

class AnalogSignalConstConfig;

// Every sample is the level; complete after one sample, so constant channels form a one-sample
// signal for the engine.
class AnalogSignalConstGenerator final : public AnalogSignalGenerator
{
public:
    explicit AnalogSignalConstGenerator(const AnalogSignalConstConfig &cfg);

    void signalGenInit() override;
    qint64 totalGenPoints() const override; // 1
    double signalGenNextPoint() override;

private:
    double m_amplitude;
};

} // namespace Kvaro
