/*
 * Converts the points to sample positions once, then walks them with a sample counter, changing
 * the level as each position is reached. In periodic mode the walk rewinds itself after passing
 * the last point.
 */
#include "kvaro/signals/DiscreteSignalMultiPointGenerator.h"

#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"
#include "kvaro/signals/SignalMath.h"

#include <algorithm>
#include <limits>

namespace Kvaro {

DiscreteSignalMultiPointGenerator::DiscreteSignalMultiPointGenerator(
    const DiscreteSignalMultiPointConfig &cfg)
    : m_periodic(cfg.periodicMode())
{
    const int count = cfg.pointsCount();
    m_positions.reserve(size_t(count));
    m_values.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const DiscreteSignalMultiPointConfig::Point *pt = cfg.point(i);
        // Each position is rounded from the absolute time, not from the gap to the previous point,
        // so rounding errors never add up; 10 ms at 48000 Hz is sample 480.
        m_positions.push_back(SignalMath::nearest(static_cast<long double>(cfg.realGenFreq())
                                                  * pt->timeMs / 1000.0L));
        m_values.push_back(pt->value);
    }
    // A period of no samples would restart for ever without producing one.
    m_canRestart = m_periodic && !m_positions.empty() && m_positions.back() > 0;
    restart();
}

void DiscreteSignalMultiPointGenerator::restart()
{
    m_s = 0;
    m_n = 0;
    m_v = false;
}

void DiscreteSignalMultiPointGenerator::signalGenInit()
{
    restart();
}

qint64 DiscreteSignalMultiPointGenerator::totalGenPoints() const
{
    if (m_periodic)
        return -1;
    // Without points the line is constantly low: complete after one sample.
    if (m_positions.empty())
        return 1;
    const qint64 last = m_positions.back();
    // The signal ends one sample after the last position so its level is output once; the max test
    // keeps the +1 from overflowing.
    return last < 1 ? 1 : (last == std::numeric_limits<qint64>::max() ? last : last + 1);
}

bool DiscreteSignalMultiPointGenerator::signalGenNextPoint()
{
    const size_t count = m_positions.size();
    // A loop, not a single test: points sharing a position are all passed in one call, and the
    // last one's level wins.
    while (m_n < count && m_s >= m_positions[m_n]) {
        m_v = m_values[m_n];
        if (++m_n == count && m_canRestart)
            restart();
    }
    ++m_s;
    return m_v;
}

} // namespace Kvaro
