#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace Kvaro {
namespace SignalMath {

// 2π as the signal kinds use it in their point arithmetic.
constexpr double twoPi = 6.283185307179586;

// The integer part of x + 0.5 in extended precision (halves go up, truncation towards zero), the
// rounding of every real sample count. Saturates instead of overflowing; NaN gives 0.
inline qint64 nearest(long double x)
{
    const long double y = x + 0.5L;
    if (std::isnan(y))
        return 0;
    constexpr long double limit = 9223372036854775807.0L; // 2^63 - 1 rounds to 2^63
    if (y >= limit)
        return std::numeric_limits<qint64>::max();
    if (y <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(y);
}

// Equality under a relative tolerance of 1e-12 (Qt's fuzzy compare); values of magnitude at most
// 1e-12 all count as equal. NaN equals nothing.
inline bool fuzzyEqual(double a, double b)
{
    if (std::fabs(a) <= 1e-12 && std::fabs(b) <= 1e-12)
        return true;
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

// The sample count from the start at which a time of timeMs is reached at genFreqHz: the first
// sample index s with s × 1000 / genFreqHz ≥ timeMs. A product that lies within rounding error of a
// whole number counts as that number, so a step of T ms plays exactly T × G / 1000 samples
// whenever that is whole. Saturates; NaN gives 0.
inline qint64 samplesToReach(double timeMs, double genFreqHz)
{
    const long double x = static_cast<long double>(timeMs) * genFreqHz / 1000.0L;
    if (std::isnan(x))
        return 0;
    const long double r = std::nearbyint(x);
    const long double tol = 1e-9L * std::max(1.0L, std::fabs(x));
    const long double s = std::fabs(x - r) <= tol ? r : std::ceil(x);
    constexpr long double limit = 9223372036854775807.0L;
    if (s >= limit)
        return std::numeric_limits<qint64>::max();
    if (s <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(s);
}

} // namespace SignalMath
} // namespace Kvaro
