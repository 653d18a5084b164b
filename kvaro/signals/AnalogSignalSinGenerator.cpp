#include "kvaro/signals/AnalogSignalSinGenerator.h"

#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/SineTable.h"

#include <cmath>

namespace Kvaro {

namespace {

constexpr long double twoToThe64 = 18446744073709551616.0L;
constexpr long double twoPiL = 6.283185307179586476925286766559L;
constexpr int fractionBits = 64 - SineTable::bits;
constexpr quint64 fractionMask = (quint64(1) << fractionBits) - 1;
// Radians per unit of the 64-bit phase.
constexpr double radPerUnit = 6.283185307179586 / 18446744073709551616.0;

// cycles modulo one cycle as a 64-bit phase, rounded to the nearest unit; non-finite input gives
// 0. Scaling a value below 1 by 2^64 is exact in long double (64-bit mantissa), so the only
// rounding is the final one to a whole unit; negative fractions wrap in unsigned arithmetic.
quint64 fractionToPhase(long double cycles)
{
    if (!std::isfinite(cycles))
        return 0;
    const long double frac = std::fmod(cycles, 1.0L); // (-1, 1), exact
    const long double units = std::nearbyint(std::fabs(frac) * twoToThe64);
    const quint64 u = units < twoToThe64 ? quint64(units) : 0; // a whole cycle is 0
    return frac < 0 ? quint64(0) - u : u;
}

// F / G cycles a sample, with F reduced modulo G first (exactly) so the division rounds only a
// value below one cycle.
quint64 stepPhase(double f, double g)
{
    if (!std::isfinite(f) || !std::isfinite(g) || g == 0)
        return 0;
    const long double rest = std::fmod(static_cast<long double>(f), static_cast<long double>(g));
    return fractionToPhase(rest / g);
}

} // namespace

AnalogSignalSinGenerator::AnalogSignalSinGenerator(const AnalogSignalSinConfig &cfg)
    : m_amplitude(cfg.amplitude())
    , m_offset(cfg.offset())
    , m_startPhase(fractionToPhase(static_cast<long double>(cfg.phase()) / twoPiL))
    , m_step(stepPhase(cfg.realSignalFreq(), cfg.realGenFreq()))
    , m_phase(m_startPhase)
    , m_sinTable(SineTable::instance().sinValues())
    , m_cosTable(SineTable::instance().cosValues())
{}

void AnalogSignalSinGenerator::signalGenInit()
{
    m_phase = m_startPhase;
}

double AnalogSignalSinGenerator::signalGenNextPoint()
{
    // sin(a + b) with a = 2π × i / 1024 from the table and b < 2π / 1024 from short series whose
    // truncation errors (b^7 / 5040 and b^8 / 40320) stay below 1e-19.
    const quint64 phase = m_phase;
    m_phase += m_step; // wraps modulo one cycle
    const unsigned i = unsigned(phase >> fractionBits);
    const double b = double(phase & fractionMask) * radPerUnit;
    const double b2 = b * b;
    const double sinB = b * (1.0 - b2 * (1.0 / 6 - b2 * (1.0 / 120)));
    const double cosB = 1.0 - b2 * (0.5 - b2 * (1.0 / 24 - b2 * (1.0 / 720)));
    return m_amplitude * (m_sinTable[i] * cosB + m_cosTable[i] * sinB) + m_offset;
}

void AnalogSignalSinGenerator::advance(quint64 count)
{
    m_phase += count * m_step; // exact modulo 2^64, like count single steps
}

double AnalogSignalSinGenerator::currentPhase() const
{
    return double(static_cast<long double>(m_phase) / twoToThe64 * twoPiL);
}

} // namespace Kvaro
