#pragma once

namespace Kvaro {

class Error;

// Generation of synchronization marks by a device (a crate controller), reached through
// Device::devSyncMarksGen(). Which marks each operation makes is the device's configuration.
class DevSyncMarksGen
{
public:
    virtual ~DevSyncMarksGen() = default;

    virtual void syncMarksGenStartMaster(Error &err) = 0; // marks made by the device itself
    virtual void syncMarksGenStartSlave(Error &err) = 0;  // marks made on external input edges
    virtual void syncMarksGenStop(Error &err) = 0;
    virtual void syncMarksGenManual(Error &err) = 0; // one start mark on request
};

} // namespace Kvaro
