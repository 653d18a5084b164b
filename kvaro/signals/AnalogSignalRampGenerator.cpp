/*
 * Emits the ramp from a start level and a per-sample step, both fixed at construction, with a
 * counter that restarts every period. signalGenInit resets it to the first sample.
 */
#include "kvaro/signals/AnalogSignalRampGenerator.h"

#include "kvaro/signals/AnalogSignalRampConfig.h"

namespace Kvaro {

AnalogSignalRampGenerator::AnalogSignalRampGenerator(const AnalogSignalRampConfig &cfg)
    : m_periodPoints(quint32(cfg.realPeriodPoints()))
    , m_start(cfg.ampInit())
    , m_step(m_periodPoints >= 2 ? (cfg.ampEnd() - cfg.ampInit()) / double(m_periodPoints - 1)
                                 : 0.0)
{}

void AnalogSignalRampGenerator::signalGenInit()
{
    m_k = 0;
}

double AnalogSignalRampGenerator::signalGenNextPoint()
{
    const double v = m_start + double(m_k) * m_step;
    if (++m_k == m_periodPoints)
        m_k = 0;
    return v;
}

} // namespace Kvaro
