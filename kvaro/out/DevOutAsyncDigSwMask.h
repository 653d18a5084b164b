#pragma once

#include "kvaro/out/DevOutAsyncDig.h"

namespace Kvaro {

// For devices that can only write all digital lines at once: keeps the last written word and
// merges the kept lines into it in software.
class DevOutAsyncDigSwMask : public DevOutAsyncDig
{
public:
    explicit DevOutAsyncDigSwMask(unsigned initState = 0);

    unsigned outAsyncDigState() const { return m_state; }

protected:
    void protOutAsyncDig(unsigned value, unsigned keepMask, Error &err) override;
    // Writes the whole word to the lines.
    virtual void protOutAsyncDigAllLines(unsigned word, Error &err) = 0;

private:
    // The last word written (or the initial state); updated before the write, as the device
    // is asked for it whether or not the write succeeds.
    unsigned m_state;
};

} // namespace Kvaro
