#pragma once

#include "kvaro/signals/AnalogSignalMultiPointConfig.h"

#include <QList>
#include <QString>

namespace Kvaro {

// How the segment of a point curve that ends at a point is drawn. The connectors are
// process-lifetime objects of AnalogSignalMultiPointConnectors, compared by identity; read-only,
// so any thread may use them.
class AnalogSignalMultiPointConnector
{
public:
    using Point = AnalogSignalMultiPointConfig::Point;

    AnalogSignalMultiPointConnector() = default;
    AnalogSignalMultiPointConnector(const AnalogSignalMultiPointConnector &) = delete;
    AnalogSignalMultiPointConnector &operator=(const AnalogSignalMultiPointConnector &) = delete;

    virtual QString id() const = 0; // stable key stored in JSON
    virtual QString displayName() const = 0;
    virtual ~AnalogSignalMultiPointConnector();
    // The value at tMs (ms, at most the time of pts[idx]) on the segment that ends at pts[idx];
    // the segment starts at pts[idx - 1], or at (0 ms, 0) for idx 0.
    virtual double calcPoint(double tMs, int idx, const QList<const Point *> &pts) const = 0;
};

} // namespace Kvaro
