#pragma once

#include <QVector>

namespace Kvaro {

class Error;

// The arithmetic of cycle mode, kept apart from signal objects so that it can be measured and
// checked on plain numbers: finds a cycle length (in frames) that holds a whole number of periods
// of every signal within the device limit, and the frequency each signal really gets in it.
class OutCycleFit
{
public:
    // What the fit needs to know of one signal (SignalConfig's point rules).
    struct Signal
    {
        double freqHz = -1;  // requested frequency; 0 or less means the signal has none
        int minPoints = 1;   // fewest samples one period (or repetition) may have
        bool strict = false; // a period must be a whole number of samples
    };

    // Relative frequency error accepted when a signal is fitted into the cycle.
    static constexpr double defaultFreqTolerance = 1e-6;
    // Nearest-integer continued fraction terms tried per signal.
    static constexpr int maxFractionTerms = 20;

    // genFreqHz is the generation rate, maxSize the largest allowed cycle in frames. On success
    // returns the cycle length and fills realFreqsHz (one per signal, -1 for sigs without
    // frequency); on failure reports OutSignalTooManyPoints and returns 0 with realFreqsHz
    // untouched.
    static int fit(const QVector<Signal> &sigs, double genFreqHz, int maxSize, double freqTolerance,
                   QVector<double> &realFreqsHz, Error &err);

    // Integer part of x + 0.5, the rounding used for sample counts.
    static qint64 nearest(double x);
    // The integer nearest to x, exact halves going toward zero (continued fraction terms).
    static double nearestHalfToZero(double x);

    // Approximates r by p/q (q > 0) with the nearest-integer continued fraction, stopping at the
    // first convergent within freqTolerance, before the first one whose q exceeds maxQ, or after
    // maxFractionTerms terms. Returns false when no convergent is usable (even the first one has
    // q above maxQ).
    static bool approximate(double r, qint64 maxQ, double freqTolerance, qint64 &p, qint64 &q);
};

} // namespace Kvaro
