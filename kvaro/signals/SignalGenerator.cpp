/*
 * The default totalGenPoints returns -1, so a generator that does not override it is endless.
 */
#include "kvaro/signals/SignalGenerator.h"

namespace Kvaro {

SignalGenerator::~SignalGenerator() = default;

qint64 SignalGenerator::totalGenPoints() const
{
    return -1;
}

} // namespace Kvaro
