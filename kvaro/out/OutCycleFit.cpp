#include "kvaro/out/OutCycleFit.h"

#include "kvaro/core/Error.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/signals/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace Kvaro {

qint64 OutCycleFit::nearest(double x)
{
    return SignalMath::nearest(x);
}

double OutCycleFit::nearestHalfToZero(double x)
{
    const double fl = std::floor(x);
    const double frac = x - fl;
    if (frac > 0.5)
        return fl + 1;
    if (frac < 0.5)
        return fl;
    return x > 0 ? fl : fl + 1;
}

bool OutCycleFit::approximate(double r, qint64 maxQ, double freqTolerance, qint64 &p, qint64 &q)
{
    // Convergents h(k)/k(k) by the usual recurrence; (pPrev, qPrev) starts as the virtual
    // convergent 1/0 and (pPrev2, qPrev2) as 0/1.
    qint64 pPrev = 1, qPrev = 0, pPrev2 = 0, qPrev2 = 1;
    bool have = false; // whether (p, q) holds a usable convergent
    double x = r;
    for (int k = 0; k < maxFractionTerms; ++k) {
        const double a = nearestHalfToZero(x);
        // Magnitudes are checked in long double before the exact integer step so that a huge
        // term (x - a nearly 0) cannot overflow: such a denominator is over the limit anyway.
        const long double qApprox = static_cast<long double>(a) * qPrev + qPrev2;
        if (std::fabs(qApprox) > static_cast<long double>(maxQ))
            return have;
        // a is whole already; only the first term (r itself) escapes the check above, and the
        // caller keeps r within the cycle, but a stray value must not make the cast undefined.
        const qint64 ai = std::fabs(a) < 9.2e18 ? static_cast<qint64>(a)
                          : a > 0               ? std::numeric_limits<qint64>::max()
                                                : std::numeric_limits<qint64>::min();
        qint64 pk = ai * pPrev + pPrev2;
        qint64 qk = ai * qPrev + qPrev2;
        pPrev2 = pPrev;
        qPrev2 = qPrev;
        pPrev = pk;
        qPrev = qk;
        if (qk < 0) {
            pk = -pk;
            qk = -qk;
        }
        p = pk;
        q = qk;
        have = true;
        if (std::fabs((static_cast<double>(p) / static_cast<double>(q)) / r - 1.0) <= freqTolerance)
            return true;
        const double rest = x - a;
        if (rest == 0.0)
            return true; // exact: nothing better exists
        x = 1.0 / rest;
    }
    return have;
}

int OutCycleFit::fit(const QVector<Signal> &sigs, double genFreqHz, int maxSize,
                     double freqTolerance, QVector<double> &realFreqsHz, Error &err)
{
    const double g = genFreqHz;
    // A rate of 0 would make the first convergent's denominator 0 and the cycle 0 frames (the next
    // signal then divides by it); NaN or infinity gives no defined cycle either.
    if (!(g > 0) || !std::isfinite(g)) {
        err = StdErrors::DeviceUnsupportedConfig();
        return 0;
    }
    qint64 cycle = 1;
    for (const Signal &s : sigs) {
        const double f = s.freqHz;
        const int minPoints = std::max(s.minPoints, 1);
        if (f > 0) {
            if (!std::isfinite(f)) {
                err = StdErrors::OutSignalTooManyPoints();
                return 0;
            }
            double f1 = f;
            if (minPoints * f1 > g)
                f1 = g / minPoints;
            if (s.strict)
                f1 = g / static_cast<double>(std::max<qint64>(nearest(g / f1), 1));
            const double r = f1 / (g / static_cast<double>(cycle));
            qint64 p = 0, q = 0;
            const qint64 maxQ = maxSize > 0 ? maxSize / cycle : 0;
            if (!approximate(r, maxQ, freqTolerance, p, q) || p == 0) {
                err = StdErrors::OutSignalTooManyPoints();
                return 0;
            }
            cycle *= q; // q cycles of the old length hold p whole periods
        } else {
            const qint64 h = s.minPoints;
            if (maxSize != 0 && h > 0 && h * (cycle / std::gcd(cycle, h)) > maxSize) {
                err = StdErrors::OutSignalTooManyPoints();
                return 0;
            }
        }
    }

    QVector<double> real;
    real.reserve(sigs.size());
    for (const Signal &s : sigs) {
        const double f = s.freqHz;
        if (f <= 0) {
            real.append(-1);
        } else if (s.strict) {
            // A period of 0 samples (a request above twice the rate) would divide by zero;
            // one sample is the shortest period the cycle can express.
            const qint64 periodPts = std::max<qint64>(nearest(g / f), 1);
            const qint64 n = std::max<qint64>(
                nearest(static_cast<double>(cycle) / static_cast<double>(periodPts)), 1);
            real.append(g / static_cast<double>(cycle / n));
        } else {
            const qint64 n = std::max<qint64>(nearest(f * static_cast<double>(cycle) / g), 1);
            real.append(g * static_cast<double>(n) / static_cast<double>(cycle));
        }
    }
    realFreqsHz = real;
    return static_cast<int>(cycle);
}

} // namespace Kvaro
