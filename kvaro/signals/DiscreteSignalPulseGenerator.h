#pragma once

#include "kvaro/signals/DiscreteSignalGenerator.h"

namespace Kvaro {

class DiscreteSignalPulseConfig;

// High for samples D ≤ k < D + W of every period of N samples (k counts 0 to N − 1); a high time
// that would run past the period end is cut there. Endless.
class DiscreteSignalPulseGenerator final : public DiscreteSignalGenerator
{
public:
    explicit DiscreteSignalPulseGenerator(const DiscreteSignalPulseConfig &cfg);

    void signalGenInit() override;
    bool signalGenNextPoint() override;

private:
    quint32 m_periodPoints; // N
    quint32 m_delayPoints;  // D
    quint32 m_dutyPoints;   // W
    quint32 m_k = 0;
};

} // namespace Kvaro
