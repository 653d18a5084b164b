/*
 * Plays the pulse train for Q periods and then only low samples: a period counter steps up each
 * time the in-period counter wraps.
 */
#include "kvaro/signals/DiscreteSignalSinglePulseBurstGenerator.h"

#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"

#include <algorithm>

namespace Kvaro {

DiscreteSignalSinglePulseBurstGenerator::DiscreteSignalSinglePulseBurstGenerator(
    const DiscreteSignalSinglePulseBurstConfig &cfg)
    : m_periodPoints(quint32(cfg.realPeriodPoints()))
    , m_delayPoints(quint32(cfg.realDelayPoints()))
    , m_dutyPoints(quint32(cfg.realDutyPoints()))
    , m_pulsesCount(quint32(std::max(0, cfg.pulsesCount())))
{}

void DiscreteSignalSinglePulseBurstGenerator::signalGenInit()
{
    m_j = 0;
    m_k = 0;
}

qint64 DiscreteSignalSinglePulseBurstGenerator::totalGenPoints() const
{
    // 64-bit: a long burst of long periods does not wrap round to a short signal.
    return qint64(m_periodPoints) * qint64(m_pulsesCount);
}

bool DiscreteSignalSinglePulseBurstGenerator::signalGenNextPoint()
{
    // Once Q periods are done, every call returns false without advancing; with Q = 0 this holds
    // from the first sample.
    if (m_j >= m_pulsesCount)
        return false;
    const quint32 k = m_k;
    if (++m_k == m_periodPoints) {
        m_k = 0;
        ++m_j;
    }
    return k >= m_delayPoints && k < quint32(m_delayPoints + m_dutyPoints);
}

} // namespace Kvaro
