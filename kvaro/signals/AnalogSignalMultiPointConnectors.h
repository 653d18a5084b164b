#pragma once

#include <QObject>

namespace Kvaro {

class AnalogSignalMultiPointConnector;

// The connectors of point curves; the class is also the translation context of their names.
class AnalogSignalMultiPointConnectors : public QObject
{
    Q_OBJECT

public:
    AnalogSignalMultiPointConnectors() = delete;

    // "con_step": the previous point's value (0 before the first point) until the point's time.
    static const AnalogSignalMultiPointConnector *step();
    // "con_linear": a straight line from the previous point (or from 0 at time 0).
    static const AnalogSignalMultiPointConnector *linear();
};

} // namespace Kvaro
