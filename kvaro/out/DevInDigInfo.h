#pragma once

namespace Kvaro {

// What a device's digital inputs are; implemented by the device's type information.
class DevInDigInfo
{
public:
    virtual ~DevInDigInfo();
    virtual int inDigChannelsCnt() const = 0;
    virtual bool inDigChAviable(int ch) const; // true unless a model lacks the line
};

} // namespace Kvaro
