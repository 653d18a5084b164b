#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"

#include <memory>
#include <vector>

namespace Kvaro {

class AnalogSignalTimeSeqConfig;

// Plays each step's signal for its time: a step of T ms plays T × G / 1000 samples (step ends are
// compared as whole sample indices from the start of the sequence). A step's generator is rewound
// only at the start and at each restart of the sequence and advances only while its step plays. In
// one-shot mode the last sample holds after the sequence and the signal ends after
// ceil(total / dt) samples. A sequence shorter than one sample holds its last value.
class AnalogSignalTimeSeqGenerator final : public AnalogSignalGenerator
{
public:
    explicit AnalogSignalTimeSeqGenerator(const AnalogSignalTimeSeqConfig &cfg);
    ~AnalogSignalTimeSeqGenerator() override;

    void signalGenInit() override;
    qint64 totalGenPoints() const override;
    double signalGenNextPoint() override;

private:
    void restart();

    std::vector<std::unique_ptr<AnalogSignalGenerator>> m_generators; // per step, null if none
    std::vector<qint64> m_ends; // per step: sample index (from the sequence start) of its end
    qint64 m_total;             // samples of one pass
    bool m_periodic;
    qint64 m_s = 0; // sample index since the (re)start
    size_t m_n = 0; // current step; == step count after the last one
    double m_last = 0;
};

} // namespace Kvaro
