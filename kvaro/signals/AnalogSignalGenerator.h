#pragma once

#include "kvaro/signals/SignalGenerator.h"

namespace Kvaro {

class AnalogSignalGenerator : public SignalGenerator
{
public:
    // The next sample in the unit of the channel (volts for a DAC channel).
    virtual double signalGenNextPoint() = 0;
};

} // namespace Kvaro
