/*
 * Returns the stored level on every call. It keeps no position, so initialisation has nothing to
 * reset, and one sample is the whole signal.
 */
#include "kvaro/signals/DiscreteSignalConstGenerator.h"

#include "kvaro/signals/DiscreteSignalConstConfig.h"

namespace Kvaro {

DiscreteSignalConstGenerator::DiscreteSignalConstGenerator(const DiscreteSignalConstConfig &cfg)
    : m_value(cfg.value())
{}

void DiscreteSignalConstGenerator::signalGenInit() {}

qint64 DiscreteSignalConstGenerator::totalGenPoints() const
{
    return 1;
}

bool DiscreteSignalConstGenerator::signalGenNextPoint()
{
    return m_value;
}

} // namespace Kvaro
