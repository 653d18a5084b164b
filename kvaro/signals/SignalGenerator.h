#pragma once

#include <QtGlobal>

namespace Kvaro {

// Produces one sample per call at the generation rate fixed in its parameter set. A generator
// copies everything it needs when it is built, so the parameter set may change or go away
// afterwards. Used by one thread at a time; the per-sample call never allocates and never locks.
class SignalGenerator
{
public:
    SignalGenerator() = default;
    SignalGenerator(const SignalGenerator &) = delete;
    SignalGenerator &operator=(const SignalGenerator &) = delete;
    virtual ~SignalGenerator();

    // Rewinds to sample 0; called once before the first sample of every generation run.
    virtual void signalGenInit() = 0;
    // Samples after which the signal has ended; -1 (any negative value) means endless.
    virtual qint64 totalGenPoints() const;
};

} // namespace Kvaro
