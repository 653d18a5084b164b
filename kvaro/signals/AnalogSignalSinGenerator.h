#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"

namespace Kvaro {

class AnalogSignalSinConfig;

// amplitude × sin(phase + 2π × k × F / G) + offset for sample k, endless.
//
// The phase is a 64-bit fixed-point fraction of a cycle that advances by the same fixed step every
// sample and wraps by itself, so it never grows: the cost of a sample stays the same however long
// the run, and the phase after n samples equals phase + n × step exactly in modular arithmetic.
// The only drift is the step's rounding (below 2^-65 cycle a sample, about 1e-9 rad after a day at
// 96 kHz). The sine itself comes from a table of 1024 exact values refined by short series, within
// a few units in the last place of std::sin.
class AnalogSignalSinGenerator final : public AnalogSignalGenerator
{
public:
    explicit AnalogSignalSinGenerator(const AnalogSignalSinConfig &cfg);

    void signalGenInit() override;
    double signalGenNextPoint() override;

    // Moves on by count samples at once, exactly as count calls of signalGenNextPoint would.
    void advance(quint64 count);
    // The phase of the next sample, radians in [0, 2π).
    double currentPhase() const;

private:
    double m_amplitude;
    double m_offset;
    quint64 m_startPhase; // fraction of a cycle, 2^-64 units
    quint64 m_step;       // cycles per sample, 2^-64 units
    quint64 m_phase;
    const double *m_sinTable; // SineTable, process-lifetime
    const double *m_cosTable;
};

} // namespace Kvaro
