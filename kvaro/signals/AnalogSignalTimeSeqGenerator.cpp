#include "kvaro/signals/AnalogSignalTimeSeqGenerator.h"

#include "kvaro/signals/AnalogSignalTimeSeqConfig.h"
#include "kvaro/signals/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace Kvaro {

AnalogSignalTimeSeqGenerator::AnalogSignalTimeSeqGenerator(const AnalogSignalTimeSeqConfig &cfg)
    : m_periodic(cfg.periodicMode())
{
    const int count = cfg.stepsCount();
    m_generators.reserve(size_t(count));
    m_ends.reserve(size_t(count));
    // The ends are cumulative from the sequence start, so rounding never builds up over steps.
    long double endMs = 0;
    for (int i = 0; i < count; ++i) {
        const AnalogSignalTimeSeqConfig::Step *step = cfg.step(i);
        m_generators.push_back(step->signal().createAnalogGenerator());
        const double timeMs = step->timeMs();
        // A step without a positive, finite time does not play.
        if (std::isfinite(timeMs) && timeMs > 0)
            endMs += timeMs;
        m_ends.push_back(SignalMath::samplesToReach(double(endMs), cfg.realGenFreq()));
    }
    m_total = m_ends.empty() ? 0 : m_ends.back();
    restart();
}

AnalogSignalTimeSeqGenerator::~AnalogSignalTimeSeqGenerator() = default;

void AnalogSignalTimeSeqGenerator::restart()
{
    m_s = 0;
    m_n = 0;
    for (const auto &gen : m_generators) {
        if (gen)
            gen->signalGenInit();
    }
}

void AnalogSignalTimeSeqGenerator::signalGenInit()
{
    restart();
    m_last = 0;
}

qint64 AnalogSignalTimeSeqGenerator::totalGenPoints() const
{
    if (m_periodic)
        return -1;
    // A sequence without length is complete after one sample, like a constant.
    return std::max<qint64>(1, m_total);
}

double AnalogSignalTimeSeqGenerator::signalGenNextPoint()
{
    const size_t count = m_generators.size();
    while (m_n < count && m_s >= m_ends[m_n]) {
        // A pass of no samples would restart for ever without producing one.
        if (++m_n == count && m_periodic && m_total > 0)
            restart();
    }
    if (m_n < count && m_generators[m_n])
        m_last = m_generators[m_n]->signalGenNextPoint();
    ++m_s;
    return m_last;
}

} // namespace Kvaro
