#pragma once

#include "kvaro/signals/SignalConfig.h"
#include "kvaro/signals/SignalMath.h"

#include <QVector>

#include <cmath>

// Test helpers: draw samples the way the output engine does (fresh generator, signalGenInit, one
// call per sample) and fix real parameters the way stream mode does.
namespace SignalSamples {

inline QVector<double> analog(const Kvaro::SignalConfig &cfg, int count)
{
    QVector<double> out;
    auto gen = cfg.createAnalogGenerator();
    if (!gen)
        return out;
    gen->signalGenInit();
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(gen->signalGenNextPoint());
    return out;
}

inline QVector<bool> discrete(const Kvaro::SignalConfig &cfg, int count)
{
    QVector<bool> out;
    auto gen = cfg.createDiscreteGenerator();
    if (!gen)
        return out;
    gen->signalGenInit();
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(gen->signalGenNextPoint());
    return out;
}

// Real parameters as stream mode fixes them: strict signals get a whole number of samples.
inline void fixRealParams(Kvaro::SignalConfig &cfg, double genFreq)
{
    const double f = cfg.signalFreq();
    if (!(f > 0)) {
        cfg.setRealParams(-1, genFreq);
    } else if (cfg.signalStrictPoints()) {
        qint64 p = Kvaro::SignalMath::nearest(static_cast<long double>(genFreq) / f);
        if (p < cfg.signalMinPoints())
            p = cfg.signalMinPoints();
        cfg.setRealParams(genFreq / double(p), genFreq);
    } else {
        cfg.setRealParams(f, genFreq);
    }
}

// The index of the first pair further apart than tol, or -1 when none is (sizes must agree).
inline int firstMismatch(const QVector<double> &actual, const QVector<double> &expected,
                         double tol = 1e-12)
{
    if (actual.size() != expected.size())
        return 0;
    for (int i = 0; i < actual.size(); ++i) {
        if (!(std::fabs(actual[i] - expected[i]) <= tol))
            return i;
    }
    return -1;
}

} // namespace SignalSamples
