#pragma once

namespace Kvaro {

class Error;

// Reads the digital input lines on request; bit k is line k. Threads: the thread that owns the
// device only.
class DevInAsyncDig
{
public:
    virtual ~DevInAsyncDig();
    void inAsyncDig(unsigned &value, Error &err);

protected:
    virtual void protInAsyncDig(unsigned &value, Error &err) = 0;
};

} // namespace Kvaro
