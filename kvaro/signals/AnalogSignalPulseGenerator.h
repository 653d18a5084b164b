#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"

namespace Kvaro {

class AnalogSignalPulseConfig;

// ampPulse for samples D ≤ k < D + W of every period of N samples (k counts 0 to N − 1), ampPause
// otherwise; a pulse that would run past the period end is cut there. Endless.
class AnalogSignalPulseGenerator final : public AnalogSignalGenerator
{
public:
    explicit AnalogSignalPulseGenerator(const AnalogSignalPulseConfig &cfg);

    void signalGenInit() override;
    double signalGenNextPoint() override;

private:
    quint32 m_periodPoints; // N
    quint32 m_delayPoints;  // D
    quint32 m_dutyPoints;   // W
    double m_ampPulse;
    double m_ampPause;
    quint32 m_k = 0;
};

} // namespace Kvaro
