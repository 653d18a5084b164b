#pragma once

#include "kvaro/signals/DiscreteSignalGenerator.h"

#include <vector>

namespace Kvaro {

class DiscreteSignalMultiPointConfig;

// Low before the first point; each point's level holds from its sample position
// (nearest(G × time / 1000)) until the next point. The last point marks the period end: in
// periodic mode the signal restarts there (its own level is not output), otherwise its level holds
// for ever and the signal ends after its position + 1 samples. A period of no samples holds.
class DiscreteSignalMultiPointGenerator final : public DiscreteSignalGenerator
{
public:
    explicit DiscreteSignalMultiPointGenerator(const DiscreteSignalMultiPointConfig &cfg);

    void signalGenInit() override;
    qint64 totalGenPoints() const override;
    bool signalGenNextPoint() override;

private:
    void restart();

    std::vector<qint64> m_positions;
    std::vector<bool> m_values;
    bool m_periodic;
    bool m_canRestart; // periodic and the period is at least one sample
    qint64 m_s = 0;
    size_t m_n = 0;
    bool m_v = false;
};

} // namespace Kvaro
