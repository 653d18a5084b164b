/*
 * Copies the curve at construction and precomputes, for each point, the sample index where its
 * segment ends. signalGenNextPoint advances the segment index past every end the sample counter
 * has reached and evaluates the current segment at the sample's time. In periodic mode it wraps
 * both counters to 0 at the end of the last segment. The two built-in connectors are evaluated
 * inline; any other goes through its calcPoint with the copied point list.
 */
#include "kvaro/signals/AnalogSignalMultiPointGenerator.h"

#include "kvaro/signals/AnalogSignalMultiPointConnector.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/SignalMath.h"

#include <algorithm>

namespace Kvaro {

AnalogSignalMultiPointGenerator::AnalogSignalMultiPointGenerator(
    const AnalogSignalMultiPointConfig &cfg)
    : m_dtMs(1000.0 / cfg.realGenFreq())
    , m_periodic(cfg.periodicMode())
{
    const int count = cfg.pointsCount();
    m_points.reserve(size_t(count));
    m_ends.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Point pt = *cfg.point(i);
        if (!pt.connector)
            pt.connector = AnalogSignalMultiPointConnectors::step();
        m_points.push_back(pt);
        m_ends.push_back(SignalMath::samplesToReach(pt.timeMs, cfg.realGenFreq()));
    }
    // m_points no longer grows, so these pointers stay valid.
    for (const Point &pt : m_points)
        m_pointList.append(&pt);
    // A period of no samples would restart for ever without producing one.
    m_canRestart = m_periodic && !m_ends.empty() && m_ends.back() > 0;
    restart();
}

void AnalogSignalMultiPointGenerator::restart()
{
    m_s = 0;
    m_n = 0;
    // With no points m_inCurve is false, so signalGenNextPoint never indexes the empty m_ends.
    m_inCurve = !m_points.empty();
}

void AnalogSignalMultiPointGenerator::signalGenInit()
{
    restart();
}

qint64 AnalogSignalMultiPointGenerator::totalGenPoints() const
{
    // Periodic curves count as endless even when shorter than one sample, in which case they hold
    // the last value.
    if (m_periodic)
        return -1;
    // A curve without length (or without points) is complete after one sample, like a constant.
    return m_ends.empty() ? 1 : std::max<qint64>(1, m_ends.back());
}

double AnalogSignalMultiPointGenerator::valueAt(double tMs) const
{
    const Point &pt = m_points[size_t(m_n)];
    const bool first = m_n == 0;
    // Same formulas as the built-in connectors' calcPoint, without the virtual call.
    if (pt.connector == AnalogSignalMultiPointConnectors::step()) {
        if (tMs >= pt.timeMs)
            return pt.value;
        return first ? 0.0 : m_points[size_t(m_n - 1)].value;
    }
    if (pt.connector == AnalogSignalMultiPointConnectors::linear()) {
        const double tA = first ? 0.0 : m_points[size_t(m_n - 1)].timeMs;
        const double yA = first ? 0.0 : m_points[size_t(m_n - 1)].value;
        return yA + (pt.value - yA) / (pt.timeMs - tA) * (tMs - tA);
    }
    return pt.connector->calcPoint(tMs, m_n, m_pointList);
}

double AnalogSignalMultiPointGenerator::signalGenNextPoint()
{
    const int count = int(m_points.size());
    // With ends {2, 5}, samples 0 and 1 use segment 0 and at sample 2 the index moves to 1. At
    // sample 5 it passes the last point: a periodic curve wraps to sample 0, any other curve ends.
    // Points that share an end are skipped in one call.
    while (m_inCurve && m_s >= m_ends[size_t(m_n)]) {
        if (++m_n < count)
            continue;
        if (m_canRestart) {
            m_s = 0;
            m_n = 0;
        } else {
            m_inCurve = false;
        }
    }
    double v;
    if (m_inCurve)
        v = valueAt(double(m_s) * m_dtMs);
    else
        v = m_points.empty() ? 0.0 : m_points.back().value;
    ++m_s;
    return v;
}

} // namespace Kvaro
