#pragma once

#include "kvaro/signals/DiscreteSignalGenerator.h"

namespace Kvaro {

class DiscreteSignalSinglePulseBurstConfig;

// The pulse train of DiscreteSignalPulseGenerator for Q periods, then low for ever; the signal
// ends after N × Q samples (a 64-bit product). A negative count counts as 0.
class DiscreteSignalSinglePulseBurstGenerator final : public DiscreteSignalGenerator
{
public:
    explicit DiscreteSignalSinglePulseBurstGenerator(
        const DiscreteSignalSinglePulseBurstConfig &cfg);

    void signalGenInit() override;
    qint64 totalGenPoints() const override;
    bool signalGenNextPoint() override;

private:
    quint32 m_periodPoints; // N
    quint32 m_delayPoints;  // D
    quint32 m_dutyPoints;   // W
    quint32 m_pulsesCount;  // Q
    quint32 m_j = 0;        // periods done
    quint32 m_k = 0;
};

} // namespace Kvaro
