#pragma once

namespace Kvaro {

class Device;
class Error;

// Sets one DAC channel at once. Threads: the thread that owns the device only.
class DevOutAsyncDac
{
public:
    explicit DevOutAsyncDac(Device *device);
    virtual ~DevOutAsyncDac();

    // value is in the channel's unit; the device's converter for ch, if any, is applied first.
    void outAsyncDac(int ch, double value, Error &err);

protected:
    virtual void protOutAsyncDac(int ch, double value, Error &err) = 0;

private:
    Device *m_device; // the implementing device, not owned
};

} // namespace Kvaro
