/*
 * Yields the config's level for every sample from a copy taken at construction, so later edits to
 * the config do not reach the generator.
 */
#include "kvaro/signals/AnalogSignalConstGenerator.h"

#include "kvaro/signals/AnalogSignalConstConfig.h"

namespace Kvaro {

AnalogSignalConstGenerator::AnalogSignalConstGenerator(const AnalogSignalConstConfig &cfg)
    : m_amplitude(cfg.amplitude())
{}

void AnalogSignalConstGenerator::signalGenInit() {}

qint64 AnalogSignalConstGenerator::totalGenPoints() const
{
    return 1;
}

double AnalogSignalConstGenerator::signalGenNextPoint()
{
    return m_amplitude;
}

} // namespace Kvaro
