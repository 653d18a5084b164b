/*
 * Produces the pulse train one sample at a time from three counts and two levels copied out of the
 * config at construction, so later edits to that config do not reach an existing generator.
 * signalGenInit restarts at the first sample of a period.
 */
#include "kvaro/signals/AnalogSignalPulseGenerator.h"

#include "kvaro/signals/AnalogSignalPulseConfig.h"

namespace Kvaro {

AnalogSignalPulseGenerator::AnalogSignalPulseGenerator(const AnalogSignalPulseConfig &cfg)
    : m_periodPoints(quint32(cfg.realPeriodPoints()))
    , m_delayPoints(quint32(cfg.realDelayPoints()))
    , m_dutyPoints(quint32(cfg.realDutyPoints()))
    , m_ampPulse(cfg.ampPulse())
    , m_ampPause(cfg.ampPause())
{}

void AnalogSignalPulseGenerator::signalGenInit()
{
    m_k = 0;
}

double AnalogSignalPulseGenerator::signalGenNextPoint()
{
    const quint32 k = m_k;
    // The counter wraps after N samples: with N 48, D 22 and W 11, samples 22 to 32 of each period
    // are ampPulse.
    if (++m_k == m_periodPoints)
        m_k = 0;
    // Unsigned, like the counter: D + W past the period end cuts the pulse there.
    return k >= m_delayPoints && k < quint32(m_delayPoints + m_dutyPoints) ? m_ampPulse
                                                                           : m_ampPause;
}

} // namespace Kvaro
