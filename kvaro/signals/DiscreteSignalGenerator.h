#pragma once

#include "kvaro/signals/SignalGenerator.h"

namespace Kvaro {

class DiscreteSignalGenerator : public SignalGenerator
{
public:
    // The next sample: true when the line is high.
    virtual bool signalGenNextPoint() = 0;
};

} // namespace Kvaro
