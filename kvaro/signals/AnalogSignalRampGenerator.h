#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"

namespace Kvaro {

class AnalogSignalRampConfig;

// Each period of N samples runs from ampInit to ampEnd inclusive, then jumps back; with N < 2
// every sample is ampInit. Endless. Sample k of a period is computed as ampInit + k × step, so
// rounding does not build up along a long period.
class AnalogSignalRampGenerator final : public AnalogSignalGenerator
{
public:
    explicit AnalogSignalRampGenerator(const AnalogSignalRampConfig &cfg);

    void signalGenInit() override;
    double signalGenNextPoint() override;

private:
    quint32 m_periodPoints; // N
    double m_start;
    double m_step;
    quint32 m_k = 0;
};

} // namespace Kvaro
