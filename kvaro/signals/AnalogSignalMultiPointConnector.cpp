/*
 * Gives the connector interface its out-of-line virtual destructor.
 */
#include "kvaro/signals/AnalogSignalMultiPointConnector.h"

namespace Kvaro {

AnalogSignalMultiPointConnector::~AnalogSignalMultiPointConnector() = default;

} // namespace Kvaro
