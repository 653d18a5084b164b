#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"

#include <QList>

#include <vector>

namespace Kvaro {

// Draws the point curve at t = s × 1000 / G ms for sample s of the period: the segment ending at
// point n is evaluated while t is before that point's time, so the curve reaches each point at its
// time. In periodic mode the period is the last point's time (the curve restarts at 0 there); in
// one-shot mode the last value holds after it, and the signal ends after ceil(last time / dt)
// samples. Segment ends are compared as whole sample indices, so a period always has the same
// number of samples. A curve whose period is shorter than one sample holds its last value.
class AnalogSignalMultiPointGenerator final : public AnalogSignalGenerator
{
public:
    explicit AnalogSignalMultiPointGenerator(const AnalogSignalMultiPointConfig &cfg);

    void signalGenInit() override;
    qint64 totalGenPoints() const override;
    double signalGenNextPoint() override;

private:
    using Point = AnalogSignalMultiPointConfig::Point;

    void restart();
    double valueAt(double tMs) const;

    std::vector<Point> m_points;      // copies, connectors resolved (never null)
    std::vector<qint64> m_ends;       // per point: the sample index that reaches its time
    QList<const Point *> m_pointList; // into m_points, for connectors other than the two built in
    double m_dtMs;
    bool m_periodic;
    bool m_canRestart;      // periodic and the period is at least one sample
    qint64 m_s = 0;         // sample index since the (re)start
    int m_n = 0;            // the point the current segment ends at
    bool m_inCurve = false; // false after the last point (or without points)
};

} // namespace Kvaro
