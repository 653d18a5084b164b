/*
 * Implements the two built-in connectors. Each is one function-local static object whose address
 * is its identity, because configs and the generator compare connector pointers.
 */
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"

#include "kvaro/signals/AnalogSignalMultiPointConnector.h"

namespace Kvaro {

namespace {

class StepConnector final : public AnalogSignalMultiPointConnector
{
public:
    QString id() const override { return QStringLiteral("con_step"); }
    QString displayName() const override { return AnalogSignalMultiPointConnectors::tr("Step"); }
    double calcPoint(double tMs, int idx, const QList<const Point *> &pts) const override
    {
        // At or after the point's time this gives the point's value; before it, the previous
        // point's value, or 0 for the first point.
        if (tMs >= pts.at(idx)->timeMs)
            return pts.at(idx)->value;
        return idx > 0 ? pts.at(idx - 1)->value : 0.0;
    }
};

class LinearConnector final : public AnalogSignalMultiPointConnector
{
public:
    QString id() const override { return QStringLiteral("con_linear"); }
    QString displayName() const override { return AnalogSignalMultiPointConnectors::tr("Linear"); }
    double calcPoint(double tMs, int idx, const QList<const Point *> &pts) const override
    {
        // Interpolates along the segment: previous point (10 ms, 2), point (20 ms, 6) and t = 15
        // ms give 2 + 4 / 10 × 5 = 4.
        const double tA = idx > 0 ? pts.at(idx - 1)->timeMs : 0.0;
        const double yA = idx > 0 ? pts.at(idx - 1)->value : 0.0;
        const double tB = pts.at(idx)->timeMs;
        const double yB = pts.at(idx)->value;
        return yA + (yB - yA) / (tB - tA) * (tMs - tA);
    }
};

} // namespace

const AnalogSignalMultiPointConnector *AnalogSignalMultiPointConnectors::step()
{
    // Built on the first call and kept until the process ends, so the returned pointer can be
    // stored and compared.
    static const StepConnector connector;
    return &connector;
}

const AnalogSignalMultiPointConnector *AnalogSignalMultiPointConnectors::linear()
{
    static const LinearConnector connector;
    return &connector;
}

} // namespace Kvaro
