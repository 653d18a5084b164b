#pragma once

namespace Kvaro {

class Error;

// Sets digital output lines at once; bit k of a word is line k. Threads: the thread that owns
// the device only.
class DevOutAsyncDig
{
public:
    virtual ~DevOutAsyncDig();

    void outAsyncDigAll(unsigned value, Error &err);
    // Lines whose bit is set in keepMask keep their state; the others take their bit of value.
    void outAsyncDigAll(unsigned value, unsigned keepMask, Error &err);

protected:
    virtual void protOutAsyncDig(unsigned value, unsigned keepMask, Error &err) = 0;
};

} // namespace Kvaro
