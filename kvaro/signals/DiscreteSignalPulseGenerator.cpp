/*
 * Turns a pulse parameter set into an endless boolean stream: the sample counts are copied once,
 * and then each call advances a counter that wraps every period.
 */
#include "kvaro/signals/DiscreteSignalPulseGenerator.h"

#include "kvaro/signals/DiscreteSignalPulseConfig.h"

namespace Kvaro {

DiscreteSignalPulseGenerator::DiscreteSignalPulseGenerator(const DiscreteSignalPulseConfig &cfg)
    : m_periodPoints(quint32(cfg.realPeriodPoints()))
    , m_delayPoints(quint32(cfg.realDelayPoints()))
    , m_dutyPoints(quint32(cfg.realDutyPoints()))
{}

void DiscreteSignalPulseGenerator::signalGenInit()
{
    m_k = 0;
}

bool DiscreteSignalPulseGenerator::signalGenNextPoint()
{
    const quint32 k = m_k;
    if (++m_k == m_periodPoints)
        m_k = 0;
    // With N = 10, D = 2 and W = 3, samples 2 to 4 of each period are high.
    return k >= m_delayPoints && k < quint32(m_delayPoints + m_dutyPoints);
}

} // namespace Kvaro
